#include "viewer/viewer_texts.h"
#include "platform/codepage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string utf8(const char* sjis) {
    char buf[256];
    int n = cp932_to_utf8(sjis, std::strlen(sjis), buf, sizeof buf);
    return n < 0 ? "<invalid>" : std::string(buf, static_cast<size_t>(n));
}

TEST(ViewerTexts, EveryScreenTextIsTheShiftJisOfItsWords) {
    const std::pair<const char*, const char*> table[] = {
        {TEXT_EOF_MARK, "[EOF]"},
        {TEXT_ELLIPSIS, "…"},
        {MSG_SEARCH, "検索する文字列を入力して下さい"},
        {MSG_NOT_FOUND, "文字列が見つかりません"},
    };
    for (auto [bytes, words] : table)
        EXPECT_EQ(utf8(bytes), words);
}
} // namespace
