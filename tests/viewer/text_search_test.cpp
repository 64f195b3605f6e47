// Searching the viewed text: whole characters only, in every encoding, letters without regard
// to case when asked (but never a second byte), forward and back.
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

const std::string SO = "\x83\x5C";       // ソ, whose second byte is the backslash
const std::string HYO = "\x95\x5C";      // 表
const std::string A_KANA = "\x83\x41";   // ア, whose second byte is "A"
const std::string SMALL_YA = "\x83\x61"; // ャ, whose second byte is "a"

TEST(FindText, MatchesWholeCharactersOnly) {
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
        {"case as typed", CODE_SHIFT_JIS, "AOZORA aozora", "aozora", 0, 7},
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
        TextHit hit = {};
        int found = find_text(text.t, {c.from, 0}, c.needle.c_str(), false, &hit);
        EXPECT_EQ(found, c.hit >= 0 ? 1 : 0);
        if (found) {
            EXPECT_EQ(static_cast<int64_t>(hit.start.offset), c.hit);
        }
    }
}

TEST(FindText, LettersWithoutRegardToCaseButNeverASecondByte) {
    const SearchCase cases[] = {
        {"the other case", CODE_SHIFT_JIS, "from AOZORA bunko", "aozora", 0, 5},
        {"mixed", CODE_SHIFT_JIS, "AoZoRa", "aozora", 0, 0},
        {"the second byte of ア is no A", CODE_SHIFT_JIS, A_KANA + "a", "a", 0, 2},
        {"ャ is not ア", CODE_SHIFT_JIS, SMALL_YA, A_KANA, 0, -1},
        {"ア is not ャ", CODE_SHIFT_JIS, A_KANA, SMALL_YA, 0, -1},
        {"a letter after ア", CODE_SHIFT_JIS, A_KANA + "B", A_KANA + "b", 0, 0},
        {"half-width katakana are no letters", CODE_SHIFT_JIS, "\xC1", "\xE1", 0, -1},
        {"UTF-8", CODE_UTF8,
         "x\xE3\x81\x82"
         "ABC",
         "\x82\xA0"
         "abc",
         0, 1},
        {"EUC-JP", CODE_EUC_JP, "\xA4\xA2Zz", "zZ", 0, 2},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestText text(c.text, c.code);
        TextHit hit = {};
        int found = find_text(text.t, {c.from, 0}, c.needle.c_str(), true, &hit);
        EXPECT_EQ(found, c.hit >= 0 ? 1 : 0);
        if (found) {
            EXPECT_EQ(static_cast<int64_t>(hit.start.offset), c.hit);
        }
    }
}

TEST(FindText, TheTextTypedTellsWhetherCaseCounts) {
    const std::pair<std::string, bool> cases[] = {
        {"aozora", true},     {"Aozora", false},     {"aozora bunko 1", true}, {A_KANA, true},
        {A_KANA + "b", true}, {A_KANA + "B", false}, {"\x82\x60", true}, // Ａ, full-width: no
                                                                         // single-byte letter
    };
    for (const auto& [needle, folds] : cases)
        EXPECT_EQ(search_folds_case(needle.c_str()), folds) << needle;
}

TEST(FindText, TheHitEndsPastItsLastCharacter) {
    TestText text("x" + SO + "y");
    TextHit hit = {};
    ASSERT_EQ(find_text(text.t, {0, 0}, (SO + "Y").c_str(), true, &hit), 1);
    EXPECT_EQ(hit.start.offset, 1u);
    EXPECT_EQ(hit.end, 4u);
}

struct BackCase {
    const char* what;
    TextCode code;
    std::string text;
    std::string needle;
    uint64_t before;
    int64_t hit; // -1: not found
};

TEST(FindTextBefore, TheLastPlaceBeforeAnOffset) {
    const std::string far = std::string(200000, 'x') + "\r\n";
    const BackCase cases[] = {
        {"the last one", CODE_SHIFT_JIS, "ab ab ab", "ab", 8, 6},
        {"before a place found", CODE_SHIFT_JIS, "ab ab ab", "ab", 6, 3},
        {"one that goes on past the offset", CODE_SHIFT_JIS, "ab ab ab", "ab", 4, 3},
        {"none before the start", CODE_SHIFT_JIS, "ab ab ab", "ab", 0, -1},
        {"case as asked", CODE_SHIFT_JIS, "AB ab", "ab", 5, 3},
        {"not the second byte of ア", CODE_SHIFT_JIS, "A" + A_KANA, "A", 3, 0},
        {"windows back over many lines", CODE_SHIFT_JIS, "needle\r\n" + far + far, "needle", 406012,
         0},
        {"back through one long line", CODE_SHIFT_JIS, "needle" + std::string(300000, 'x'),
         "needle", 300006, 0},
        {"EUC-JP", CODE_EUC_JP, "\xA4\xA2x\xA4\xA2", "\x82\xA0", 5, 3},
        {"ISO-2022-JP", CODE_ISO_2022_JP, "\x1B$B$\"\x1B(Ba\x1B$B$\"\x1B(B", "\x82\xA0", 20, 9},
    };
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestText text(c.text, c.code);
        TextHit hit = {};
        int found = find_text_before(text.t, c.before, c.needle.c_str(), true, &hit);
        EXPECT_EQ(found, c.hit >= 0 ? 1 : 0);
        if (found) {
            EXPECT_EQ(static_cast<int64_t>(hit.start.offset), c.hit);
        }
    }
}

TEST(FindText, AnEmptyTextIsNeverFound) {
    TestText text("abc");
    TextHit hit;
    EXPECT_EQ(find_text(text.t, {0, 0}, "", false, &hit), 0);
    EXPECT_EQ(find_text_before(text.t, 3, "", false, &hit), 0);
}
} // namespace
