// The PC-9801 attribute byte as terminal attributes.
#include "platform/term/look.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct LookCase {
    uint8_t attr;
    uint8_t color; // ANSI
    uint8_t flags;
};

TEST(Look, AttributeBytes) {
    const LookCase cases[] = {
        {0xE1, 7, 0},                         // ColorCode 7 and 23: white
        {0x81, 2, 0},                         // 20: green frames
        {0x85, 2, LOOK_REVERSE},              // 64: reverse green
        {0xA5, 6, LOOK_REVERSE},              // 80: reverse cyan
        {0xC5, 3, LOOK_REVERSE},              // 96: reverse yellow
        {0xE5, 7, LOOK_REVERSE},              // 112: reverse white
        {0x25, 4, LOOK_REVERSE},              // 0x11: reverse blue
        {0x41, 1, 0},                         // red
        {0x61, 5, 0},                         // magenta
        {0x01, 0, 0},                         // black
        {0x07, 0, LOOK_REVERSE | LOOK_BLINK}, // the frame attribute before any color is set
        {0x09, 0, LOOK_UNDERLINE},
        {0x11, 0, 0},           // the vertical-line bit draws nothing
        {0xE0, 7, LOOK_HIDDEN}, // "shown" clear: blank, whatever else is set
        {0xEE, 7, LOOK_HIDDEN},
    };
    for (const LookCase& c : cases) {
        Look l = look_of(c.attr);
        EXPECT_EQ(l.color, c.color) << std::hex << int(c.attr);
        EXPECT_EQ(l.flags, c.flags) << std::hex << int(c.attr);
    }
}

struct SequenceCase {
    uint8_t attr;
    bool color;
    const char* sequence;
};

// Without a terminfo entry loaded the ANSI sequences serve, so the result is fixed.
TEST(Look, SequencesSetColorOnBlackAndReverseVideoWithoutColor) {
    const SequenceCase cases[] = {
        {0xE1, true, "\033[m\033[37m\033[40m"},
        {0xA5, true, "\033[m\033[7m\033[36m\033[40m"},
        {0x0B, true, "\033[m\033[4m\033[5m\033[30m\033[40m"},
        {0xE0, true, "\033[m\033[37m\033[40m"},
        {0xA5, false, "\033[m\033[7m"},
        {0x81, false, "\033[m"},
    };
    for (const SequenceCase& c : cases) {
        char out[64];
        int n = look_sequence(look_of(c.attr), c.color, out, sizeof out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.sequence) << std::hex << int(c.attr);
    }
}

TEST(Look, SequenceThatDoesNotFitIsDropped) {
    char out[8];
    EXPECT_EQ(look_sequence(look_of(0xA5), true, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
} // namespace
