// The terminal's sequences as read from its terminfo entry.
#include "platform/term/term_caps.h"
#include "support/terminfo_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// Loads the entry of `term` in a child process, so that no other test meets it; the child
// exits 0 when no sequence holds a padding mark, 1 when one does.
void expect_no_padding(const char* term) {
    EXPECT_EXIT(
        {
            setenv("TERM", term, 1);
            int fd = open("/dev/null", O_WRONLY);
            term_caps_load(fd);
            bool padded = false;
            for (int cap = 0; cap < CAP_COUNT; ++cap)
                padded = padded || std::strstr(term_cap(static_cast<TermCap>(cap)), "$<");
            char move[64];
            int n = term_cap_move(3, 2, move, sizeof move);
            padded = padded || n == 0 || std::strstr(move, "$<");
            std::exit(padded ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << term;
}

TEST(TermCapsDeathTest, PaddingMarksNeverReachTheTerminal) {
    // vt100's entry asks for delays ("$<50>" after clear, "$<2>" after the attributes).
    for (const char* term : {"vt100", "vt220", "tmux-256color"}) {
        // Without the entry there is nothing to check: say so rather than pass.
        if (!has_terminfo_entry(term))
            GTEST_SKIP() << "no terminfo entry for " << term << " on this machine";
        expect_no_padding(term);
    }
}
} // namespace
