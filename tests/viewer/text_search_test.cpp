// Searching the viewed text: whole characters only, in every encoding.
#include "viewer/text_search.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {
struct SearchCase {
    const char* what;
    TextCode code;
    std::string text;
    std::string needle; // Shift-JIS, as typed
    uint64_t from;
    int64_t hit; // -1: not found
};

TEST(FindText, MatchesWholeCharactersOnly) {
    const std::string SO = "\x83\x5C";     // ソ, whose second byte is the backslash
    const std::string HYO = "\x95\x5C";    // 表
    const std::string A_KANA = "\x83\x41"; // ア, whose second byte is "A"
    const SearchCase cases[] = {
        {"ASCII", CODE_SHIFT_JIS, "one two three", "two", 0, 4},
        {"from the start on", CODE_SHIFT_JIS, "ab ab", "ab", 1, 3},
        {"not there", CODE_SHIFT_JIS, "one two", "three", 0, -1},
        {"not the second byte of ソ", CODE_SHIFT_JIS, SO + "\\", "\\", 0, 2},
        {"ソ is not found in 表", CODE_SHIFT_JIS, HYO + "x", SO, 0, -1},
        {"ソ found after 表", CODE_SHIFT_JIS, HYO + SO, SO, 0, 2},
        {"not the second byte of ア", CODE_SHIFT_JIS, A_KANA + "A", "A", 0, 2},
        {"ア not across two characters", CODE_SHIFT_JIS, "\x82\x83\x41\x83\x41", A_KANA, 0, 3},
        {"half-width katakana", CODE_SHIFT_JIS, "\x81\xB1\xB1", "\xB1", 0, 2},
        {"across a wrapped row", CODE_SHIFT_JIS, std::string(79, 'x') + "ab", "xab", 0, 78},
        {"not across a line end", CODE_SHIFT_JIS, "a\r\nb", "ab", 0, -1},
        {"a TAB", CODE_SHIFT_JIS, "a\tb", "\tb", 0, 1},
        {"the end of the text", CODE_SHIFT_JIS, "abc", "c", 0, 2},
        {"past the end of the text", CODE_SHIFT_JIS, "abc", "cd", 0, -1},
        {"UTF-8", CODE_UTF8, "x\xE3\x81\x82\xE3\x81\x84", "\x82\xA2", 0, 4},
        {"UTF-8 after its byte-order mark", CODE_UTF8,
         "\xEF\xBB\xBF"
         "ab",
         "a", 3, 3},
        {"EUC-JP", CODE_EUC_JP, "x\xA4\xA2\xA4\xA4", "\x82\xA0\x82\xA2", 0, 1},
        {"EUC-JP not across two characters", CODE_EUC_JP, "\xB0\xA4\xA2\xB0", "\x82\xA0", 0, -1},
        {"ISO-2022-JP", CODE_ISO_2022_JP, "a\x1B$B$\"$$\x1B(B", "\x82\xA2", 0, 6},
        // The hit is where reading the character begins: at the escape sequence before it.
        {"ISO-2022-JP ASCII is not the double-byte set", CODE_ISO_2022_JP, "\x1B$B$\"\x1B(B$\"",
         "$\"", 0, 5},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestText text(c.text, c.code);
        uint64_t hit = 0;
        int found = find_text(text.t, {c.from, 0}, c.needle.c_str(), &hit);
        EXPECT_EQ(found, c.hit >= 0 ? 1 : 0);
        if (found) {
            EXPECT_EQ(static_cast<int64_t>(hit), c.hit);
        }
    }
}

TEST(FindText, AnEmptyTextIsNeverFound) {
    TestText text("abc");
    uint64_t hit;
    EXPECT_EQ(find_text(text.t, {0, 0}, "", &hit), 0);
}
} // namespace
