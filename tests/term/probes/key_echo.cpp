// Probe for the terminal tests: reads keys through the emulated keyboard and shows each
// code in hex on the emulated screen, so a test can see what a host key became. Row 0
// counts the keys; rows 1-24 hold their codes, 16 a row, in the order read (after 384
// codes the rows start over). Two "q" in a row end it with status 0.
#include "console/keys.h"
#include "console/screen.h"
#include "platform/pc98/keyboard.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <cstdio>

namespace {
constexpr int PER_ROW = 16;
constexpr int ROWS = 24;

void show(int count, KeyCode code) {
    int slot = (count - 1) % (PER_ROW * ROWS);
    if (slot == 0)
        clear_screen();
    char text[16];
    std::snprintf(text, sizeof text, "keys %d", count);
    put_text(0, 0, text, 7);
    std::snprintf(text, sizeof text, "%04X", code);
    put_text(static_cast<int16_t>(slot % PER_ROW * 5), static_cast<int16_t>(1 + slot / PER_ROW),
             text, 7);
}
} // namespace

int main() {
    if (term_open() != 0) {
        std::fputs("key_echo: no terminal\n", stderr);
        return 3;
    }
    key_set_input_source(term_read_keys);
    clear_screen();
    put_text(0, 0, "keys 0", 7);
    KeyCode last = 0;
    for (int count = 1;; ++count) {
        KeyCode code = read_key();
        show(count, code);
        if (code == 'q' && last == 'q')
            break;
        last = code;
    }
    term_close();
    return 0;
}
