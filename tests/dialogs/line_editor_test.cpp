#include "dialogs/line_editor.h"

#include "console/screen.h"
#include "dialogs/key_script.h"
#include "platform/pc98/keyboard.h"
#include "support/screen_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
constexpr int FIELD_X = 12;
constexpr int FIELD_Y = 12;
constexpr uint8_t CURSOR_ATTR = 0x85; // color 64

// The offset from the field's start of the one cell painted as the cursor; the run of cells
// goes on into the next row.
int cursor_cell() {
    int found = -1;
    for (int x = 0; x < 100; ++x) {
        if (cell_attr(x, FIELD_Y) == CURSOR_ATTR) {
            EXPECT_EQ(found, -1) << "two cursor cells";
            found = x - FIELD_X;
        }
    }
    return found;
}

// Runs the editor on `initial` with `keys` scripted; returns its result.
int16_t run_editor(DosText& buffer, const std::string& initial, const Keys& keys) {
    std::memset(buffer, '#', 80);
    std::memcpy(buffer, initial.c_str(), initial.size() + 1);
    script(keys);
    clear_screen();
    return edit_line(FIELD_X, FIELD_Y, buffer);
}

TEST(ByteKind, WalksFromTheStart) {
    struct Case {
        std::string text;
        int pos;
        int kind;
    };
    const std::string a_a = "a" + sjis("あ");
    const Case cases[] = {
        {a_a, 0, 0},
        {a_a, 1, 1},
        {a_a, 2, 2},
        {a_a, 3, 0},              // past the end
        {sjis("表") + "a", 1, 2}, // a second byte that is a backslash
        {"\x82"
         "A",
         1, 2},             // a second byte that is a letter
        {"a\x95", 2, 2},    // a lead byte ending the text
        {"\xB1\xB2", 1, 0}, // half-width katakana are single bytes
        {"", 0, 0},
        {std::string(80, 'a') + sjis("あ"), 80, 0}, // the walk stops at 80 bytes
        {std::string(79, 'a') + sjis("あ"), 80, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byte_kind(static_cast<int16_t>(c.pos), c.text.c_str()), c.kind)
            << c.text.size() << " bytes, pos " << c.pos;
}

struct EditCase {
    const char* what;
    std::string initial;
    Keys keys; // KEY_ENTER is appended
    std::string text;
    int cursor;
};

TEST(EditLine, KeySequencesGiveTextAndCursor) {
    const std::string a_a = "a" + sjis("あ");
    const std::string a_first = sjis("あ") + "a";
    const std::string full(56, 'a');
    const EditCase cases[] = {
        {"starts after the text", a_a, {}, a_a, 3},
        {"left over a double-byte character", a_a, {KEY_ESC_LEFT}, a_a, 1},
        {"left to the start", a_a, {KEY_ESC_LEFT, KEY_X_LEFT}, a_a, 0},
        {"left at the start stays", a_a, times(KEY_ESC_LEFT, 3), a_a, 0},
        {"right over a single byte", a_a, times(KEY_ESC_LEFT, 2) + Keys{KEY_RIGHT}, a_a, 1},
        {"right over a double-byte character", a_a,
         times(KEY_ESC_LEFT, 2) + Keys{KEY_ESC_RIGHT, KEY_X_RIGHT}, a_a, 3},
        {"right at the end stays", a_a, {KEY_RIGHT}, a_a, 3},
        {"delete backward a double-byte character", a_a, {KEY_LEFT}, "a", 1},
        {"delete backward a single byte", a_first, {KEY_LEFT}, sjis("あ"), 2},
        {"delete backward at the start removes the first character", a_first,
         times(KEY_ESC_LEFT, 2) + Keys{KEY_LEFT}, "a", 0},
        {"delete backward in an empty text", "", {KEY_LEFT}, "", 0},
        {"delete at the cursor a double-byte character", a_a, {KEY_ESC_LEFT, KEY_ESC_DEL}, "a", 1},
        {"delete at the cursor a single byte", a_a, times(KEY_ESC_LEFT, 2) + Keys{KEY_ESC_DEL},
         sjis("あ"), 0},
        {"delete at the end removes nothing", a_a, {KEY_ESC_DEL}, a_a, 3},
        {"a backslash second byte goes with its lead byte", sjis("表") + "a",
         times(KEY_ESC_LEFT, 2) + Keys{KEY_ESC_DEL}, "a", 0},
        {"insert in the middle", "ac", Keys{KEY_ESC_LEFT} + typed("b"), "abc", 2},
        {"insert a double-byte character", "ab", Keys{KEY_ESC_LEFT} + typed(sjis("表")),
         "a" + sjis("表") + "b", 3},
        {"typing at the end stops at 56", "", typed(std::string(57, 'a')), full, 56},
        {"a double-byte character at 55 still fits whole", "",
         typed(std::string(55, 'a') + sjis("あい")), std::string(55, 'a') + sjis("あ"), 57},
        {"a full text takes nothing before its end", full, times(KEY_ESC_LEFT, 56) + typed("b"),
         full, 0},
        {"a double-byte character before the end of 55 bytes", std::string(55, 'a'),
         Keys{KEY_ESC_LEFT} + typed(sjis("あ") + "b"), std::string(54, 'a') + sjis("あ") + "a", 56},
        {"room again after a deletion",
         full,
         {KEY_ESC_LEFT, KEY_LEFT, 'b'},
         std::string(54, 'a') + "ba",
         55},
        {"control codes are ignored, a TAB is one space",
         "a",
         {KEY_UP, KEY_DOWN, KEY_CTRL_Z, 0x0001, 0x007F, KEY_TAB, 0x1B0B},
         "a ",
         2},
        {"ESC pairs typed together insert their second byte",
         "",
         {KEY_ROLL_UP, KEY_ESC_UP},
         "\x7B\x5E",
         2},
        {"typed kanji whose codes equal PC/AT key codes are text",
         "",
         {KEY_X_UP, KEY_X_HOME},
         "\xE0\x48\xE0\x47",
         4},
        {"two keys combined give the second", "", {0x6162}, "b", 1},
        {"a zero byte is never typed", "abc", Keys{KEY_ESC_LEFT, 0x0000, 0x8200}, "abc", 2},
        {"enter on an empty field", "", {}, "", 0},
        {"a long initial text is kept and takes nothing", std::string(79, 'x'), typed("y"),
         std::string(79, 'x'), 79},
        // A lone lead byte ending the text: backspace removes only that byte, and the
        // cursor never passes the end.
        {"backspace over a lone lead byte", "a\x95", {KEY_LEFT}, "a", 1},
        {"right at a lone lead byte stays at the end", "a\x95", Keys{KEY_RIGHT} + typed("x"),
         "a\x95x", 3},
    };
    for (const EditCase& c : cases) {
        DosText buffer;
        EXPECT_EQ(run_editor(buffer, c.initial, c.keys + Keys{KEY_ENTER}), 1) << c.what;
        EXPECT_EQ(std::string(buffer), c.text) << c.what;
        EXPECT_EQ(cursor_cell(), c.cursor) << c.what;
        EXPECT_EQ(key_queue_count(), 0) << c.what;
    }
}

TEST(EditLine, EscLeavesTheCallersTextUntouched) {
    DosText buffer;
    char before[80];
    run_editor(before, "OLD.TXT", {KEY_ESC});
    EXPECT_EQ(run_editor(buffer, "OLD.TXT", typed("xy") + Keys{KEY_LEFT, KEY_ESC_LEFT, KEY_ESC}),
              -1);
    EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0);
}

TEST(EditLine, DrawsTheFieldAndWhatTheTextHolds) {
    DosText buffer;
    run_editor(buffer, "", typed(std::string(55, 'a') + sjis("あ")) + Keys{KEY_ENTER});
    for (int x = 0; x < 56; ++x)
        EXPECT_EQ(cell_attr(FIELD_X + x, FIELD_Y), 0xE5) << x; // color 112
    EXPECT_EQ(screen_text(FIELD_X + 55, FIELD_Y, 2), "あ");    // its right half past the field
    EXPECT_EQ(cell_attr(FIELD_X + 57, FIELD_Y), CURSOR_ATTR);

    // Deleting it leaves nothing behind right of the field: no half character, no cursor.
    run_editor(buffer, "", typed(std::string(55, 'a') + sjis("あ")) + Keys{KEY_LEFT, KEY_ENTER});
    EXPECT_EQ(screen_text(FIELD_X + 55, FIELD_Y, 3), "   ");
    EXPECT_EQ(cursor_cell(), 55);

    // A control byte in the caller's text ends what is drawn; the field stays blank after it.
    run_editor(buffer,
               "a\x0B"
               "b",
               Keys{KEY_ENTER});
    EXPECT_EQ(screen_text(FIELD_X, FIELD_Y, 4), "a   ");
}
// A chosen text (edit_line_chosen): the first character typed or pasted replaces it, an
// editing key takes the choice off and edits it, Enter accepts it as it is.
TEST(EditLine, AChosenTextIsReplacedByTheFirstCharacterTyped) {
    const EditCase cases[] = {
        {"Enter accepts it", "old", {}, "old", 3},
        {"a character replaces it", "old", typed("n"), "n", 1},
        {"and the next ones follow it", "old", typed("new"), "new", 3},
        {"a double-byte character replaces it", "old", typed(sjis("表")), sjis("表"), 2},
        {"a cursor key edits it", "old", Keys{KEY_ESC_LEFT} + typed("x"), "olxd", 3},
        {"backspace edits it", "old", Keys{KEY_LEFT} + typed("x"), "olx", 3},
        {"a key that types nothing keeps the choice", "old", Keys{KEY_UP} + typed("n"), "n", 1},
        {"an empty text is typed into", "", typed("n"), "n", 1},
    };
    for (const EditCase& c : cases) {
        DosText buffer;
        std::memcpy(buffer, c.initial.c_str(), c.initial.size() + 1);
        script(c.keys + Keys{KEY_ENTER});
        clear_screen();
        EXPECT_EQ(edit_line_chosen(FIELD_X, FIELD_Y, buffer), 1) << c.what;
        EXPECT_EQ(std::string(buffer), c.text) << c.what;
        EXPECT_EQ(cursor_cell(), c.cursor) << c.what;
    }
    // Shown in the colour of a chosen option until then.
    DosText buffer = "old";
    script({KEY_ENTER});
    clear_screen();
    edit_line_chosen(FIELD_X, FIELD_Y, buffer);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(cell_attr(FIELD_X + x, FIELD_Y), color_attr(96)) << x;
    EXPECT_EQ(cell_attr(FIELD_X + 4, FIELD_Y), color_attr(112));

    key_queue_clear();
    ASSERT_EQ(key_queue_push_paste("pasted", 6), 0);
    ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
    EXPECT_EQ(edit_line_chosen(FIELD_X, FIELD_Y, buffer), 1);
    EXPECT_STREQ(buffer, "pasted");
}

// A paste is typed in as far as the field takes it; Enter then accepts it.
TEST(EditLine, APasteIsTypedInUpToTheLimit) {
    const struct {
        std::string initial, pasted, result;
    } cases[] = {
        {"A:\\", "WORK\\" + sjis("日本"), "A:\\WORK\\" + sjis("日本")},
        {"", std::string(70, 'p'), std::string(56, 'p')},
        {std::string(55, 'a'), sjis("日本"), std::string(55, 'a') + sjis("日")},
    };
    for (const auto& c : cases) {
        DosText buffer;
        std::memcpy(buffer, c.initial.c_str(), c.initial.size() + 1);
        key_queue_clear();
        ASSERT_EQ(key_queue_push_paste(c.pasted.data(), static_cast<int>(c.pasted.size())), 0);
        ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
        clear_screen();
        EXPECT_EQ(edit_line(FIELD_X, FIELD_Y, buffer), 1);
        EXPECT_EQ(std::string(buffer), c.result);
        EXPECT_EQ(key_queue_count(), 0);
    }
}

// TABs are spaces in the text, so thirty of them stay inside the field and leave what lies
// right of it (the window's frame) alone.
TEST(EditLine, TabsStayInsideTheField) {
    DosText buffer;
    std::memset(buffer, 0, sizeof buffer);
    script(times(KEY_TAB, 30) + Keys{KEY_ENTER});
    clear_screen();
    put_text(FIELD_X + 58, FIELD_Y, "|", 23);
    EXPECT_EQ(edit_line(FIELD_X, FIELD_Y, buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(30, ' '));
    EXPECT_EQ(screen_text(FIELD_X + 58, FIELD_Y, 1), "|");
    EXPECT_EQ(cursor_cell(), 30);
}

struct RawKey {
    uint16_t word;
    std::vector<uint8_t> bytes;
};

// Keys handed to the keyboard one at a time, as a user types them: a roll key's drain then
// takes only what was typed ahead of it, which is nothing.
std::vector<RawKey> typed_one_by_one;
size_t next_typed;

void type_next(int) {
    if (key_queue_count() > 0 || next_typed >= typed_one_by_one.size())
        return;
    const RawKey& k = typed_one_by_one[next_typed++];
    key_queue_push(k.word, k.bytes.data(), static_cast<int>(k.bytes.size()));
}

// The keys that type no text, known by their scan codes, are ignored unless the editor handles
// them; the same codes typed as characters are text.
TEST(EditLine, CursorPagingAndFunctionKeysTypeNothing) {
    typed_one_by_one = {
        {0x1E4E, {'N'}},        {0x1E45, {'E'}}, {0x1E57, {'W'}}, {0x3A0B, {0xE0, 0x48}}, // Up
        {0x3D0A, {0xE0, 0x50}},                                                           // Down
        {0x3E1A, {0xE0, 0x47}},                                                           // Home
        {0x3600, {}},           // ROLL UP, the host's Page Up
        {0x3700, {}},           // ROLL DOWN
        {0x3A0B, {0x0B}},       // the PC-9801's own Up
        {0x6200, {0x1B, 0x53}}, // f1
        {0x3B08, {0xE0, 0x4B}}, // Left, which the editor handles
        {0x0001, {0xE0, 0x48}}, // 潯, typed (scan code 0)
        {0x1C0D, {0x0D}},
    };
    next_typed = 0;
    key_queue_clear();
    key_set_input_source(type_next);
    DosText buffer = "";
    clear_screen();
    int16_t result = edit_line(FIELD_X, FIELD_Y, buffer);
    key_set_input_source(nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(buffer), "NE\xE0\x48W");
    EXPECT_EQ(next_typed, typed_one_by_one.size());
}
} // namespace
