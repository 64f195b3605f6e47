// Terminal test probe: draws the header box of the main screen with its title and command
// labels, a few cells that a hostile file name could hold, presents, and waits for keys:
// "c" stores one more cell ("X" at (2, 12)), "s" leaves the screen to a shell command that
// prints "in the shell" and reads a line, any other key ends the program (with the
// argument "abort" it crashes instead, with "overflow" it runs out of stack, with "linger"
// it gives the terminal back, prints "closed" and waits a second before it ends).
#include "console/frame.h"
#include "console/screen.h"
#include "core/texts.h"
#include "platform/pc98/vram.h"
#include "platform/term/term.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
const char* const LABELS[11] = {LABEL_DRIVE, LABEL_COPY,  LABEL_DELETE, LABEL_RENAME,
                                LABEL_MKDIR, LABEL_BLANK, LABEL_BLANK,  LABEL_BLANK,
                                LABEL_BLANK, LABEL_SHELL, LABEL_QUIT};

void draw_header() {
    clear_screen();
    set_frame_color(20);
    draw_box(0, 0, 79, 5, 1);
    draw_line(0, 2, 79, 2);
    put_text(24, 0, TEXT_TITLE, 80);
    for (int i = 0; i < 11; ++i)
        put_text(static_cast<int16_t>(2 + 7 * i), 23, LABELS[i], 112);
}

// Row 8 from column 2: the codes of "ESC [2J", of an OSC title and of a bell, stored as they
// would be if a file name carried them. Row 9: text in a cell whose "shown" bit is clear.
void draw_hostile_cells() {
    const uint16_t codes[] = {0x1B, '[', '2',  'J',  0x1B, ']', '0',
                              ';',  'X', 0x07, 0x9B, '3',  '1', 'm'};
    int at = 8 * VRAM_COLUMNS + 2;
    for (uint16_t c : codes) {
        vram_store_code(at, c);
        vram_store_attr(at, 0xE1);
        ++at;
    }
    put_text(2, 9, "HIDDEN", 7);
    for (int x = 2; x < 8; ++x)
        vram_store_attr(9 * VRAM_COLUMNS + x, 0xE0);
    put_text(2, 10, "after", 7);
}

// Row 14: a rule of the PC-9801's double-byte ruled-line pieces (Shift-JIS row 12) as PC-9801
// documents hold them; row 15: NEC row 13 characters, ① and ㍉, then "|".
void draw_double_byte_pieces() {
    put_text(2, 14, "\x86\xAE\x86\xA2\x86\xA2\x86\xB2|", 7);
    put_text(2, 15, "\x87\x40\x87\x5F|", 7);
}

// Presents and sleeps until a byte arrives, handling resizes meanwhile.
int wait_key() {
    for (;;) {
        term_present();
        pollfd fds[2] = {{term_input_fd(), POLLIN, 0}, {term_signal_fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN)
            term_service();
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            unsigned char byte = 0;
            return read(term_input_fd(), &byte, 1) == 1 ? byte : -1;
        }
    }
}

// Recurses until the stack runs out (the depth is never reached).
int dive(long depth, long limit) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == limit)
        return 0;
    return dive(depth + 1, limit) + frame[0];
}

void run_shell() {
    term_suspend();
    int status = std::system("echo 'in the shell'; read line");
    (void)status;
    term_resume();
}
} // namespace

int main(int argc, char** argv) {
    const char* crash = argc > 1 ? argv[1] : "";
    if (term_open() != 0)
        return 2;
    draw_header();
    draw_hostile_cells();
    draw_double_byte_pieces();
    for (;;) {
        int key = wait_key();
        if (key == 'c') {
            put_text(2, 12, "X", 7);
        } else if (key == 's') {
            run_shell();
        } else {
            break;
        }
    }
    if (std::strcmp(crash, "abort") == 0)
        std::abort();
    if (std::strcmp(crash, "overflow") == 0)
        return dive(0, -1);
    term_close();
    if (std::strcmp(crash, "linger") == 0) {
        std::puts("closed");
        std::fflush(stdout);
        poll(nullptr, 0, 1000);
    }
    return 0;
}
