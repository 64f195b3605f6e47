#include "support/screen_text.h"
#include "viewer/viewer_texts.h"

#include <gtest/gtest.h>
#include <string>

namespace {
TEST(ViewerTexts, EveryScreenTextIsTheShiftJisOfItsWords) {
    const std::pair<const char*, const char*> table[] = {
        {TEXT_EOF_MARK, "[EOF]"},
        {TEXT_ELLIPSIS, "…"},
        {MSG_SEARCH, "検索する文字列を入力して下さい"},
        {MSG_SEARCH_BACK, "後方検索する文字列を入力して下さい"},
        {MSG_NOT_FOUND, "文字列が見つかりません"},
        {MSG_READ_STALLED, "読み込みが進みません"},
    };
    for (auto [bytes, words] : table)
        EXPECT_EQ(utf8(bytes), words);
}
} // namespace
