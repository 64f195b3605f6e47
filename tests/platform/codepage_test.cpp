// The one UTF-8 decoder: what it takes and what it refuses; conversions of single characters
// into code page 932.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(DecodeUtf8, TakesWholeScalarsAndRefusesEveryMalformedForm) {
    struct Case {
        std::string bytes;
        int length; // 0: refused
        char32_t scalar;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9", 2, U'é'},
        {"\xE6\x97\xA5!", 3, U'日'},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"\x80", 0, 0},             // a continuation byte alone
        {"\xC0\x80", 0, 0},         // overlong NUL
        {"\xE0\x80\xAF", 0, 0},     // overlong slash
        {"\xED\xA0\x80", 0, 0},     // a surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // beyond U+10FFFF
        {"\xE6\x97", 0, 0},         // cut short
        {"\xE6\x41\xA5", 0, 0},     // a bad continuation byte
        {"\xFF", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t got = 0;
        EXPECT_EQ(decode_utf8(c.bytes.data(), c.bytes.size(), &got), c.length) << c.bytes;
        if (c.length > 0) {
            EXPECT_EQ(got, c.scalar) << c.bytes;
        }
    }
}

struct EucCase {
    const char* what;
    std::string euc;
    std::string cp932; // empty: no code page 932 form
    bool x0213;
};

TEST(Codepage, EucJpCharactersToCodePage932) {
    const EucCase cases[] = {
        {"hiragana", "\xA4\xA2", "\x82\xA0", false},
        {"kanji", "\xB4\xC1", "\x8A\xBF", false},
        {"NEC row 13: circled one", "\xAD\xA1", "\x87\x40", false},
        {"wave dash as code page 932 has it", "\xA1\xC1", "\x81\x60", false},
        {"minus sign", "\xA1\xDD", "\x81\x7C", false},
        {"half-width katakana after 0x8E", "\x8E\xB1", "\xB1", false},
        {"JIS X 0212 kanji without a code page 932 form", "\x8F\xB0\xA1", "", false},
        {"an unassigned pair", "\xA9\xA1", "", false},
        {"a lone first byte", "\xA4", "", false},
        {"JIS X 0213: the full-width hyphen-minus", "\xA2\xB1", "\x81\x7C", true},
        {"JIS X 0213: hiragana as in JIS X 0208", "\xA4\xA2", "\x82\xA0", true},
        {"JIS X 0213 plane 2 kanji without a code page 932 form", "\x8F\xA1\xA1", "", true},
    };
    for (const EucCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[2] = {0, 0};
        int n = euc_jp_to_cp932(reinterpret_cast<const uint8_t*>(c.euc.data()),
                                static_cast<int>(c.euc.size()), c.x0213, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.cp932);
    }
}

TEST(Codepage, UnicodeToCodePage932GivesTheIbmCodes) {
    uint8_t out[2];
    ASSERT_EQ(unicode_to_cp932(U'髙', out), 2);
    EXPECT_EQ(out[0], 0xFB);
    EXPECT_EQ(out[1], 0xFC);
    EXPECT_EQ(unicode_to_cp932(U'😀', out), 0);
}
} // namespace
