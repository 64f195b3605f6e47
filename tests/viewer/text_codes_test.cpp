// Telling the encoding of a text from its first bytes.
#include "support/screen_text.h"
#include "viewer/text_codes.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {
TextCode detect(const std::string& bytes) {
    uint32_t n =
        bytes.size() < CODE_SAMPLE_BYTES ? static_cast<uint32_t>(bytes.size()) : CODE_SAMPLE_BYTES;
    return detect_code(reinterpret_cast<const uint8_t*>(bytes.data()), n, n == bytes.size());
}

const char* const REAL_FILES[] = {"sjis/aozora_1684_kakinotane.txt", "sjis/vz157_README.DOC",
                                  "sjis/vz157_SAMPLE2.TXT", "sjis/vz157_KEISEN.DEF"};

TEST(DetectCode, RealShiftJisFiles) {
    for (const char* name : REAL_FILES)
        EXPECT_EQ(detect(data_file(name)), CODE_SHIFT_JIS) << name;
}

// The real files that iconv can convert, made in every other encoding.
TEST(DetectCode, RealFilesMadeInEveryEncoding) {
    const std::pair<const char*, TextCode> codes[] = {
        {"UTF-8", CODE_UTF8}, {"EUC-JP-MS", CODE_EUC_JP}, {"ISO-2022-JP-3", CODE_ISO_2022_JP}};
    for (const char* name : {REAL_FILES[0], REAL_FILES[1]}) {
        std::string bytes = data_file(name);
        for (auto [charset, code] : codes) {
            std::string made = iconv_text(bytes, charset, "CP932");
            EXPECT_EQ(detect(made), code) << name << " in " << charset;
        }
        EXPECT_EQ(detect("\xEF\xBB\xBF" + iconv_text(bytes, "UTF-8", "CP932")), CODE_UTF8) << name;
    }
}

struct ShortCase {
    const char* what;
    std::string utf8;
    bool jis = true; // ISO-2022-JP (JIS X 0213) holds it too
};

// Short texts, one line or a few, as users keep them.
TEST(DetectCode, ShortTextsMadeInEveryEncoding) {
    const ShortCase cases[] = {
        {"a sentence", "日本語のテキストです。\n"},
        {"kanji only", "漢字"},
        {"katakana words", "ファイル マネージャ\r\n"},
        {"mixed with ASCII", "README: これは説明書です (version 1.0)\r\n"},
        {"NEC special characters", "①②③ ㈱ №\r\n"},
        {"IBM extension kanji", "髙橋さんと﨑山さん\r\n", false},
    };
    const std::pair<const char*, TextCode> codes[] = {{"CP932", CODE_SHIFT_JIS},
                                                      {"UTF-8", CODE_UTF8},
                                                      {"EUC-JP-MS", CODE_EUC_JP},
                                                      {"ISO-2022-JP-3", CODE_ISO_2022_JP}};
    for (const ShortCase& c : cases) {
        for (auto [charset, code] : codes) {
            if (code == CODE_ISO_2022_JP && !c.jis)
                continue;
            std::string made = iconv_text(c.utf8, charset, "UTF-8");
            EXPECT_EQ(detect(made), code) << c.what << " in " << charset;
        }
    }
}

struct PlainCase {
    const char* what;
    std::string bytes;
    TextCode code;
};

TEST(DetectCode, PlainTextsAndEdges) {
    const PlainCase cases[] = {
        {"empty", "", CODE_SHIFT_JIS},
        {"ASCII", "plain text\r\n", CODE_SHIFT_JIS},
        {"ASCII with a terminal escape", "\x1B[31mred\x1B[0m\r\n", CODE_SHIFT_JIS},
        {"ISO-2022-JP designation", "Subject: \x1B$B$\"\x1B(B\r\n", CODE_ISO_2022_JP},
        {"ISO-2022-JP katakana alone", "\x1B(I1\x1B(B", CODE_ISO_2022_JP},
        {"a byte-order mark alone", "\xEF\xBB\xBF", CODE_UTF8},
        {"half-width katakana in Shift-JIS", "\xB6\xC0\xB6\xC5 \xCA\xDD\xB6\xB8 \xBC\xAA\xD9\r\n",
         CODE_SHIFT_JIS},
        {"UTF-8 with one broken byte among many characters", repeat("\xE3\x81\x82", 100) + "\xFF",
         CODE_UTF8},
    };
    for (const PlainCase& c : cases)
        EXPECT_EQ(detect(c.bytes), c.code) << c.what;
}

TEST(DetectCode, ACharacterCutAtTheEndOfTheSampleCountsAsWhole) {
    std::string made = iconv_text(repeat("あいう", 10000), "UTF-8", "UTF-8");
    ASSERT_GT(made.size(), CODE_SAMPLE_BYTES);
    ASSERT_NE(CODE_SAMPLE_BYTES % 3, 0u); // the sample ends inside a character
    EXPECT_EQ(detect(made), CODE_UTF8);
    // The same cut in a sample of 100 bytes, and a text that really ends cut.
    const auto* bytes = reinterpret_cast<const uint8_t*>(made.data());
    EXPECT_EQ(detect_code(bytes, 100, false), CODE_UTF8);
    EXPECT_NE(detect_code(bytes, 100, true), CODE_UTF8);
}

TEST(CodeName, EveryEncodingHasItsName) {
    EXPECT_STREQ(code_name(CODE_SHIFT_JIS), "Shift-JIS");
    EXPECT_STREQ(code_name(CODE_EUC_JP), "EUC-JP");
    EXPECT_STREQ(code_name(CODE_UTF8), "UTF-8");
    EXPECT_STREQ(code_name(CODE_ISO_2022_JP), "ISO-2022-JP");
}
} // namespace
