// The viewer's screen texts of viewer/viewer_texts.def, checked for what can break (the
// Shift-JIS the build wrote, the program's reading of it, the field each is drawn in).
#include "support/text_table.h"
#include "viewer/text_rows.h"
#include "viewer/viewer_texts.h"

#include <gtest/gtest.h>

namespace {
const TableText TEXTS[] = {
#define TEXT TABLE_TEXT
#include "viewer/viewer_texts.def"
#undef TEXT
};

TEST(ViewerTexts, EveryTextIsShiftJisOfItsWordsThatFitsItsField) {
    for (const TableText& t : TEXTS)
        EXPECT_EQ(text_fault(t), "");
}
} // namespace
