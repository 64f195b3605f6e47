// The screen texts of core/texts.def, checked for what can break (the Shift-JIS the build
// wrote, the program's reading of it, the field each is drawn in) rather than restated.
#include "core/texts.h"
#include "support/text_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
const TableText TEXTS[] = {
#define TEXT TABLE_TEXT
#include "core/texts.def"
#undef TEXT
};

bool has_prefix(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

TEST(Texts, EveryTextIsShiftJisOfItsWordsThatFitsItsField) {
    for (const TableText& t : TEXTS)
        EXPECT_EQ(text_fault(t), "");
}

// The command labels stand side by side in reverse, and the bar of the overwrite window's
// selection moves over its options: each group keeps one width.
TEST(Texts, TheLabelsAndTheOptionsAreOfOneWidth) {
    for (const char* group : {"LABEL_", "OPT_"}) {
        int width = -1;
        for (const TableText& t : TEXTS) {
            if (!has_prefix(t.name, group))
                continue;
            if (width < 0)
                width = text_cells(t.sjis);
            EXPECT_EQ(text_cells(t.sjis), width) << t.name;
        }
        EXPECT_GT(width, 0) << group;
    }
}

// The checks find what would break a text: a half character, bytes read as other words,
// a stray conversion, one the formats do not use, a text wider than its field.
TEST(Texts, TheChecksFindWhatWouldBreakAText) {
    const TableText faulty[] = {
        {"MSG_HALF", "\x95\\\x8E", "表", 80},             // the second byte of 示 missing
        {"MSG_UNASSIGNED", "\x85\x40", "", 80},           // a pair code page 932 leaves empty
        {"MSG_CONTROL", "ESC\x1B", "ESC\x1B", 80},        // would end put_text early
        {"MSG_OTHER", "\x8E\xA6", "表", 80},              // the bytes of 示
        {"MSG_PERCENT", "100%", "100%", 80},              // a conversion in no format
        {"FMT_WRITES", "%n", "%n", 80},                   // a conversion no format uses
        {"LABEL_WIDE", "L:\x91\x95\x92u ", "L:装置 ", 6}, // 7 cells in 6
        {"FMT_WIDE", "[%-13s]", "[%-13s]", 14},           // the padded name counts
    };
    for (const TableText& t : faulty)
        EXPECT_NE(text_fault(t), "") << t.name;
    EXPECT_EQ(text_fault({"FMT_FITS", "[%-13s]", "[%-13s]", 15}), "");
}
} // namespace
