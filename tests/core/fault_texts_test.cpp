// The words of the failure reports (core/fault_texts.def), checked for what can break, and a
// report puts the entry and the reason of the DOS failure on the message row.
#include "console/message.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/report.h"
#include "platform/dos/dos_error.h"
#include "support/screen_text.h"
#include "support/text_table.h"

#include <gtest/gtest.h>
#include <string>

namespace {
const TableText TEXTS[] = {
#define TEXT TABLE_TEXT
#include "core/fault_texts.def"
#undef TEXT
};

TEST(FaultTexts, EveryTextIsShiftJisOfItsWordsThatFitsItsField) {
    for (const TableText& t : TEXTS)
        EXPECT_EQ(text_fault(t), "");
}

// Whatever the reason, the report of an 8.3 name shows whole: its closing parenthesis is on
// the message row. Every format of a name and a reason (and of two counts before them) is
// tried with every code the DOS services give, through the real reports.
TEST(FaultTexts, AReportOfAnyReasonShowsWholeOnTheMessageRow) {
    int formats = 0;
    for (const TableText& f : TEXTS) {
        const std::string kind = conversions(f.sjis);
        const bool reason_last = std::string(f.sjis).ends_with("(%s)");
        if (!reason_last || (kind != "ss" && kind != "ssss"))
            continue;
        ++formats;
        for (int code = 0; code <= DOS_ERR_INSIDE_SOURCE; ++code) {
            clear_screen();
            if (kind == "ss")
                report_failure(f.sjis, "FILENAME.EXT", code);
            else
                report_counts(f.sjis, 9999, 9999, "FILENAME.EXT", code);
            const std::string row = message_row_text();
            EXPECT_EQ(row.back(), ')') << f.name << " " << code << ": " << row;
            dismiss_message();
        }
    }
    EXPECT_GT(formats, 0);
}

TEST(Report, TheEntryAndTheReasonOnTheMessageRow) {
    clear_screen();
    report_failure(FMT_CANNOT_COPY, "MEMO.TXT", DOS_ERR_DISK_FULL);
    EXPECT_EQ(screen_text(0, 24, 45), "複写できません: MEMO.TXT (ディスクが一杯です)");
    report_counts(FMT_COPY_COUNTS, 12, 3, "MEMO.TXT", DOS_ERR_READ_ONLY);
    EXPECT_EQ(screen_text(0, 24, 44), "12 個複写, 3 個失敗: MEMO.TXT (読み出し専用)");
    // A code without words of its own gets the general reason.
    EXPECT_STREQ(reason_text(0x7777), REASON_GENERAL);
    EXPECT_STREQ(reason_text(dos_error_of_errno(ENOSPC)), REASON_DISK_FULL);
    dismiss_message();
}
} // namespace
