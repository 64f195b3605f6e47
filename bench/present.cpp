// Benchmark of the presenter: what a present costs when nothing changed, when the throttle
// is not due, when the cursor bar moves (2 x 37 cells recolored) and when every cell of
// the screen changes, on a pseudo-terminal of 80 x 25 whose output is read and counted.
//
// bench_present forks itself onto the pseudo-terminal; the child presents and reports its
// timings through a pipe, the parent drains the terminal and adds the bytes it carried.
#include "console/frame.h"
#include "console/screen.h"
#include "platform/term/term.h"

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

double ns_per(Clock::time_point start, long count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

// A screen of kanji in white under a framed header, as a full list page looks.
void fill_screen(int variant) {
    set_frame_color(20);
    draw_box(0, 0, 79, 5, 1);
    draw_line(0, 2, 79, 2);
    const char* row =
        variant % 2 ? "\x88\x9F\x88\xA0\x88\xA1\x88\xA2 FILENAME.TXT" : "\x8A\xBF\x8E\x9A abc.def";
    for (int16_t y = 6; y < 23; ++y)
        for (int16_t x = 0; x < 80; x += 20)
            put_text(x, y, row, 7);
}

void run_child(FILE* report) {
    if (term_open() != 0)
        return;
    clear_screen();
    fill_screen(0);
    term_present();

    const long calls = 1000000;
    auto start = Clock::now();
    for (long i = 0; i < calls; ++i)
        term_present();
    std::fprintf(report, "present, nothing changed: %.1f ns\n", ns_per(start, calls));

    start = Clock::now();
    for (long i = 0; i < calls; ++i)
        term_present_throttled();
    std::fprintf(report, "present_throttled, not due: %.1f ns\n", ns_per(start, calls));

    const long moves = 2000;
    start = Clock::now();
    for (long i = 0; i < moves; ++i) {
        int16_t from = static_cast<int16_t>(6 + i % 17);
        int16_t to = static_cast<int16_t>(6 + (i + 1) % 17);
        paint_attr(2, from, 37, 23);
        paint_attr(2, to, 37, 96);
        term_present();
    }
    std::fprintf(report, "cursor bar moved and presented: %.1f us\n", ns_per(start, moves) / 1000);

    const long pages = 500;
    start = Clock::now();
    for (long i = 0; i < pages; ++i) {
        fill_screen(static_cast<int>(i) + 1);
        term_present();
    }
    std::fprintf(report, "whole list rewritten and presented: %.1f us\n",
                 ns_per(start, pages) / 1000);
    term_close();
}
} // namespace

int main() {
    int report[2];
    if (pipe(report) != 0)
        return 1;
    winsize ws = {25, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return 1;
    if (pid == 0) {
        close(report[0]);
        FILE* out = fdopen(report[1], "w");
        run_child(out);
        std::fclose(out);
        _exit(0);
    }
    close(report[1]);
    long bytes = 0;
    char buf[65536];
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        bytes += n;
    }
    waitpid(pid, nullptr, 0);
    ssize_t n = read(report[0], buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = '\0';
    std::printf("%sterminal output in all: %ld bytes\n", buf, bytes);
    return 0;
}
