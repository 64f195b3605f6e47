// The words of the failure reports: every text is the Shift-JIS of its words, and a report
// puts the entry and the reason of the DOS failure on the message row.
#include "console/message.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/report.h"
#include "platform/codepage.h"
#include "platform/dos/dos_error.h"
#include "support/screen_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string utf8(const char* sjis) {
    char buf[256];
    int n = cp932_to_utf8(sjis, std::strlen(sjis), buf, sizeof buf);
    return n < 0 ? "<invalid>" : std::string(buf, static_cast<size_t>(n));
}

TEST(FaultTexts, EveryTextIsTheShiftJisOfItsWords) {
    const std::pair<const char*, const char*> table[] = {
        {FMT_CANNOT_COPY, "複写できません: %s (%s)"},
        {FMT_CANNOT_DELETE, "削除できません: %s (%s)"},
        {FMT_CANNOT_RENAME, "改名できません: %s (%s)"},
        {FMT_CANNOT_MAKE, "作成できません: %s (%s)"},
        {FMT_CANNOT_CHANGE, "変更できません: %s (%s)"},
        {FMT_CANNOT_VIEW, "表示できません: %s (%s)"},
        {FMT_CANNOT_OPEN, "開けません: %s (%s)"},
        {FMT_DRIVE_NOT_READY, "ドライブ %c: の準備ができていません"},
        {FMT_COPY_COUNTS, "%s 個複写, %s 個失敗: %s (%s)"},
        {FMT_DELETE_COUNTS, "%s 個削除, %s 個失敗: %s (%s)"},
        {FMT_COPY_STOPPED, "%s 個複写, 中止しました"},
        {FMT_COPY_STOPPED_FAILED, "%s 個複写, %s 個失敗, 中止しました"},
        {FMT_DELETE_STOPPED, "%s 個削除, 中止しました"},
        {REASON_FILE_NOT_FOUND, "ファイルが見つかりません"},
        {REASON_PATH_NOT_FOUND, "パスが見つかりません"},
        {REASON_ACCESS_DENIED, "アクセスできません"},
        {REASON_NO_MEMORY, "メモリが足りません"},
        {REASON_CURRENT_DIR, "現在のディレクトリです"},
        {REASON_NOT_SAME_DEVICE, "別のドライブです"},
        {REASON_WRITE_PROTECT, "書き込み禁止です"},
        {REASON_NOT_READY, "準備ができていません"},
        {REASON_WRITE_FAULT, "書き込みエラーです"},
        {REASON_READ_FAULT, "読み込みエラーです"},
        {REASON_GENERAL, "エラーが起きました"},
        {REASON_SHARING, "使用中です"},
        {REASON_DISK_FULL, "ディスクが一杯です"},
        {REASON_FILE_EXISTS, "同じ名前があります"},
        {REASON_READ_ONLY, "読み出し専用"},
        {REASON_NOT_EMPTY, "ディレクトリが空ではありません"},
        {REASON_NOT_REGULAR, "通常のファイルではありません"},
        {REASON_IS_DIRECTORY, "ディレクトリです"},
        {REASON_BAD_NAME, "名前に使えない文字があります"},
        {REASON_OUTSIDE, "ドライブの外を指すリンクです"},
        {REASON_SAME_FILE, "複写元と同じファイルです"},
        {REASON_INSIDE_SOURCE, "複写元の中です"},
        {REASON_TOO_LARGE, "ファイルが大きすぎます"},
        {REASON_TOO_DEEP, "パスが長すぎます"},
        {REASON_CHANGED, "一覧の表示の後に変わりました"},
        {REASON_CRC, "CRC が合いません"},
        {REASON_DAMAGED, "壊れています"},
        {REASON_ENCRYPTED, "暗号化されています"},
        {REASON_NO_LIBRARY, "書庫を読むライブラリがありません"},
    };
    for (auto [bytes, words] : table)
        EXPECT_EQ(utf8(bytes), words);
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
