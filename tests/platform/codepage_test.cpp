// The one UTF-8 decoder: what it takes and what it refuses.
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
} // namespace
