#include "console/keys.h"
#include "platform/pc98/keyboard.h"
#include "platform/term/key_decoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// A piece that stands for the terminal going quiet for the ESC delay.
const std::string QUIET;

struct DecodeCase {
    const char* what;
    std::vector<std::string> reads; // what the terminal sends, read by read
    std::vector<KeyCode> codes;     // the codes read_key makes of the keys
};

// The code read_key gives for a key: the roll code for a roll key, else its console bytes.
KeyCode code_of(const TermKey& k) {
    if (k.count == 0 && k.word == SCAN_WORD_PASTE)
        return KEY_PASTE;
    if (k.count == 0)
        return k.word == SCAN_WORD_ROLL_UP ? KEY_ROLL_UP : KEY_ROLL_DOWN;
    return k.count == 1 ? k.bytes[0] : static_cast<KeyCode>(k.bytes[0] * 256 + k.bytes[1]);
}

std::vector<TermKey> decode(const std::vector<std::string>& reads) {
    KeyDecoder d;
    decoder_reset(&d);
    std::vector<TermKey> keys;
    TermKey k;
    for (const std::string& piece : reads) {
        if (piece.empty() && decoder_timeout(&d, &k))
            keys.push_back(k);
        for (char c : piece)
            if (decoder_feed(&d, static_cast<uint8_t>(c), &k))
                keys.push_back(k);
    }
    EXPECT_EQ(decoder_pending(&d), 0) << "a sequence was left unfinished";
    return keys;
}

TEST(KeyDecoder, TerminalBytesToKeys) {
    const DecodeCase cases[] = {
        {"letter", {"a"}, {'a'}},
        {"lone ESC after the delay", {"\x1b", QUIET}, {KEY_ESC}},
        {"Alt with a cursor key sending ESC ESC", {"\x1b\x1b[A"}, {KEY_X_UP}},
        {"Alt with Esc is Esc", {"\x1b\x1b", QUIET}, {KEY_ESC}},
        {"three escapes: one Esc, then Alt with a key",
         {"\x1b\x1b\x1b"
          "a"},
         {KEY_ESC, 0x1B61}},
        {"keys typed after the delay are plain", {"\x1b", QUIET, "[A"}, {KEY_ESC, '[', 'A'}},
        {"cursor keys, CSI form",
         {"\x1b[A\x1b[B\x1b[D\x1b[C"},
         {KEY_X_UP, KEY_X_DOWN, KEY_X_LEFT, KEY_X_RIGHT}},
        {"cursor keys, SS3 form",
         {"\x1bOA\x1bOB\x1bOD\x1bOC"},
         {KEY_X_UP, KEY_X_DOWN, KEY_X_LEFT, KEY_X_RIGHT}},
        {"modifiers tolerated",
         {"\x1b[1;5B\x1b[1;2D\x1bO5C\x1b[6;3~"},
         {KEY_X_DOWN, KEY_X_LEFT, KEY_X_RIGHT, KEY_ROLL_DOWN}},
        {"Home in every form",
         {"\x1b[H\x1bOH\x1b[1~\x1b[7~"},
         {KEY_X_HOME, KEY_X_HOME, KEY_X_HOME, KEY_X_HOME}},
        {"End in every form",
         {"\x1b[F\x1bOF\x1b[4~\x1b[8~\x1b[1;5F"},
         {KEY_X_END, KEY_X_END, KEY_X_END, KEY_X_END, KEY_X_END}},
        {"Page Up and Down are the roll keys", {"\x1b[5~\x1b[6~"}, {KEY_ROLL_UP, KEY_ROLL_DOWN}},
        {"Delete", {"\x1b[3~"}, {KEY_ESC_DEL}},
        {"rxvt's Shift and Ctrl forms, the next key kept",
         {"\x1b[5$x\x1b[6$\x1b[7$\x1b[3$y\x1b[5^\x1b[3@"},
         {KEY_ROLL_UP, 'x', KEY_ROLL_DOWN, KEY_X_HOME, KEY_ESC_DEL, 'y', KEY_ROLL_UP, KEY_ESC_DEL}},
        {"Backspace both ways", {"\x7f\x08"}, {KEY_LEFT, KEY_LEFT}},
        {"Enter as CR or LF", {"\r\n"}, {KEY_ENTER, KEY_ENTER}},
        {"control bytes", {"\t\x1a\x03 "}, {KEY_TAB, KEY_CTRL_Z, 0x0003, KEY_SPACE}},
        {"NUL is dropped", {std::string("\0x", 2)}, {'x'}},
        {"Alt pairs",
         {"\x1b<\x1b>\x1b^\x1b_\x1b"
          "a"},
         {KEY_ESC_LEFT, KEY_ESC_RIGHT, KEY_ESC_UP, KEY_ESC_DOWN, 0x1B61}},
        {"Alt with a control key gives the key", {"\x1b\r\x1b\x7f"}, {KEY_ENTER, KEY_LEFT}},
        {"Alt with a sequence introducer", {"\x1b[", QUIET, "\x1bO", QUIET}, {0x1B5B, 0x1B4F}},
        {"split reads", {"\x1b", "[", "6", "~", "\x1b[1;", "5A"}, {KEY_ROLL_DOWN, KEY_X_UP}},
        {"kanji", {"あ漢字"}, {0x82A0, 0x8ABF, 0x8E9A}},
        {"half-width katakana", {"ｱｲｰ"}, {0x00B1, 0x00B2, 0x00B0}},
        {"UTF-8 split across reads", {"\xe3", "\x81", "\x82"}, {0x82A0}},
        {"yen sign is the backslash key", {"¥"}, {KEY_BACKSLASH}},
        {"outside code page 932", {"é😀\u00a0x"}, {'x'}},
        {"C1 control", {"\xc2\x85x"}, {'x'}},
        {"malformed UTF-8", {"\xe3\x81x\xff\xc0\xaf\x80y"}, {'x', 'y'}},
        {"unfinished UTF-8 at the delay", {"\xe3\x81", QUIET, "x"}, {'x'}},
        {"function keys", {"\x1bOP\x1b[15~\x1b[24;2~\x1b[[A\x1b[Zx"}, {'x'}},
        {"mouse reports", {"\x1b[M !!\x1b[<0;10;5M\x1b[<0;10;5mx"}, {'x'}},
        {"a bracketed paste is one key", {"\x1b[200~hi\x1b[201~x"}, {KEY_PASTE, 'x'}},
        {"answers and control strings",
         {"\x1b[?1;2c\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\x"},
         {'x'}},
        {"sequence too long to keep", {"\x1b[1;2;3;4;5;6;7;8;9;10A"}, {}},
        {"sequence broken off by a byte", {"\x1b[1\rx"}, {KEY_ENTER, 'x'}},
        {"unfinished sequence at the delay", {"\x1b[1;", QUIET, "x"}, {'x'}},
        {"keypad in application mode", {"\x1bOM\x1bOp\x1bOy\x1bOk"}, {KEY_ENTER, '0', '9', '+'}},
    };
    for (const auto& c : cases) {
        std::vector<KeyCode> got;
        for (const TermKey& k : decode(c.reads)) {
            EXPECT_NE(k.word, 0) << c.what;
            EXPECT_EQ(k.count == 0, k.word == SCAN_WORD_ROLL_UP || k.word == SCAN_WORD_ROLL_DOWN ||
                                        k.word == SCAN_WORD_PASTE)
                << c.what;
            got.push_back(code_of(k));
        }
        EXPECT_EQ(got, c.codes) << c.what;
    }
}
// What a paste holds: every byte between the marks as it came, keys and sequences included,
// in any split across reads; a paste whose end mark never comes ends at the delay.
TEST(KeyDecoder, PastedBytesStayTogetherUpToTheEndMark) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::string pasted;
    } cases[] = {
        {"plain text", {"\x1b[200~today\x1b[201~"}, "today"},
        {"keys and sequences inside", {"\x1b[200~d\ry\x1b[A\x1b\x1b[201~"}, "d\ry\x1b[A\x1b"},
        {"a false start of the end mark",
         {"\x1b[200~a\x1b[20x\x1b[2015\x1b[201~"},
         "a\x1b[20x\x1b[2015"},
        {"the end mark split across reads", {"\x1b[200~ab\x1b[2", "0", "1~"}, "ab"},
        {"no end mark: ends at the delay", {"\x1b[200~abc\x1b[2", QUIET}, "abc\x1b[2"},
        {"UTF-8", {"\x1b[200~日本\x1b[201~"}, "日本"},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        decoder_reset(&d);
        std::vector<TermKey> keys;
        TermKey k;
        for (const std::string& piece : c.reads) {
            if (piece.empty() && decoder_timeout(&d, &k))
                keys.push_back(k);
            for (char ch : piece)
                if (decoder_feed(&d, static_cast<uint8_t>(ch), &k))
                    keys.push_back(k);
        }
        ASSERT_EQ(keys.size(), 1u) << c.what;
        EXPECT_EQ(code_of(keys[0]), KEY_PASTE) << c.what;
        int length = 0;
        const uint8_t* bytes = decoder_paste(&d, &length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)),
                  c.pasted)
            << c.what;
        EXPECT_EQ(decoder_pending(&d), 0) << c.what;
    }
}
} // namespace
