// The line editor: one line of Shift-JIS text edited in place in a 56-cell field, the cursor
// and the deletions moving by whole characters so that a double-byte character is never cut
// in half on the screen.
#include "dialogs/line_editor.h"

#include "console/colors.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/sjis.h"

#include <cstring>

namespace {
constexpr int WORK_SIZE = 128;                  // the editor's own copy of the text
constexpr int KIND_SCAN_LIMIT = DOS_TEXT_BYTES; // byte_kind walks no further than this

struct EditState {
    char work[WORK_SIZE]; // zero past the end of the text, so every shift keeps it terminated
    int16_t cursor;       // byte position, 0 to the length
    int16_t result;       // 0 while editing, 1 accepted, -1 cancelled
    char* caller;         // the caller's text
    bool chosen;          // the text given stands chosen: the first character typed replaces it
};

int16_t text_length(const EditState& s) {
    return static_cast<int16_t>(strnlen(s.work, WORK_SIZE - 1));
}

bool in_double_byte(const EditState& s, int16_t pos) {
    return byte_kind(pos, s.work) != 0;
}

// Removes up to n bytes at p, never past the end of the text.
void remove_bytes(EditState& s, int16_t p, int16_t n) {
    int16_t len = text_length(s);
    if (p >= len)
        return;
    if (n > len - p)
        n = static_cast<int16_t>(len - p);
    std::memmove(s.work + p, s.work + p + n, static_cast<size_t>(len - p - n + 1));
}

// Inserts b at the cursor and moves the cursor past it, never past the work text.
void insert_byte(EditState& s, uint8_t b) {
    int16_t len = text_length(s);
    if (len + 1 >= WORK_SIZE)
        return;
    std::memmove(s.work + s.cursor + 1, s.work + s.cursor, static_cast<size_t>(len - s.cursor + 1));
    s.work[s.cursor] = static_cast<char>(b);
    ++s.cursor;
}

// Back over one whole character: landing on a second byte steps on to its lead byte. A lone
// lead byte ending the text is a character of its own, so it is stepped over alone.
void cursor_left(EditState& s) {
    if (s.cursor > 0)
        --s.cursor;
    if (s.cursor > 0 && byte_kind(s.cursor, s.work) == 2)
        --s.cursor;
}

// Never past the end, even when a lone lead byte ends the text.
void cursor_right(EditState& s) {
    if (s.cursor >= text_length(s))
        return;
    if (in_double_byte(s, s.cursor))
        ++s.cursor;
    if (s.cursor < text_length(s))
        ++s.cursor;
}

// Deletes the character before the cursor; at the start of the text, the first character.
void delete_backward(EditState& s) {
    cursor_left(s);
    remove_bytes(s, s.cursor, in_double_byte(s, s.cursor) ? 2 : 1);
}

void delete_at_cursor(EditState& s) {
    remove_bytes(s, s.cursor, in_double_byte(s, s.cursor) ? 2 : 1);
}

void accept(EditState& s) {
    std::memcpy(s.caller, s.work, static_cast<size_t>(text_length(s)) + 1);
    s.result = 1;
}

void cancel(EditState& s) {
    s.result = -1;
}

// Every other key is typed text, but for the keys that type none (cursor, paging and function
// keys the editor does not handle, and control codes), which are ignored: they would store
// bytes that are no text, and a control byte stops the drawing of the field there. A TAB is
// stored as one space, so the field never grows wider than its text. Typing at the end stops
// at cursor 56, where a double-byte character begun at 55 still fits whole (57 bytes);
// refusing it also once the text holds 56 bytes keeps every text within 57 bytes wherever the
// cursor stands, far inside both the work text and the callers' buffers.
void insert_key(EditState& s, KeyCode key) {
    if (last_key_is_command())
        return;
    uint8_t high = static_cast<uint8_t>(key >> 8);
    uint8_t low = static_cast<uint8_t>(key & 0xFF);
    if (low == KEY_TAB && !is_lead_byte(high))
        low = ' ';
    if (is_lead_byte(high) ? low == 0 : low < 0x20 || low == 0x7F)
        return;
    if (s.chosen) { // the first character typed replaces the chosen text
        std::memset(s.work, 0, sizeof s.work);
        s.cursor = 0;
        s.chosen = false;
    }
    if (s.cursor >= FIELD_WIDTH || text_length(s) >= EDIT_TEXT_LIMIT)
        return;
    if (is_lead_byte(high))
        insert_byte(s, high);
    insert_byte(s, low);
}

// A paste is typed in character by character, as far as the field takes it; it holds no
// control characters.
void insert_paste(EditState& s) {
    const char* text = pasted_text();
    for (size_t i = 0; text[i] != '\0';) {
        auto b = static_cast<uint8_t>(text[i]);
        bool pair = is_lead_byte(b) && text[i + 1] != '\0';
        KeyCode key = pair ? static_cast<KeyCode>(b << 8 | static_cast<uint8_t>(text[i + 1])) : b;
        insert_key(s, key);
        i += pair ? 2 : 1;
    }
}

struct EditKey {
    KeyCode code;
    void (*act)(EditState&);
};

// KEY_LEFT is the BS key (the console sends it for the left arrow too), so it deletes.
constexpr EditKey EDIT_KEYS[] = {
    {KEY_ESC_LEFT, cursor_left},     {KEY_X_LEFT, cursor_left},   {KEY_RIGHT, cursor_right},
    {KEY_ESC_RIGHT, cursor_right},   {KEY_X_RIGHT, cursor_right}, {KEY_LEFT, delete_backward},
    {KEY_ESC_DEL, delete_at_cursor}, {KEY_ENTER, accept},         {KEY_ESC, cancel},
    {KEY_PASTE, insert_paste},
};

// An editing key takes the choice off the text and edits it; a paste replaces it as typing
// does.
void act_on_key(EditState& s, KeyCode key) {
    for (const EditKey& k : EDIT_KEYS) {
        if (k.code == key) {
            if (key != KEY_PASTE)
                s.chosen = false;
            k.act(s);
            return;
        }
    }
    insert_key(s, key);
}

// A text typed at its end reaches one byte past the field and its cursor one cell more; those
// two cells are blanked first, so that a character or cursor once shown there does not stay
// behind after a deletion or a move to the left.
void draw_field(int16_t x, int16_t y, const EditState& s) {
    static const char blank[FIELD_WIDTH + 1] =
        "                                                        ";
    static_assert(sizeof blank - 1 == FIELD_WIDTH);
    put_text(static_cast<int16_t>(x + FIELD_WIDTH), y, "  ", COLOR_TEXT);
    put_text(x, y, blank, COLOR_REVERSE);
    put_text(x, y, s.work, s.chosen ? COLOR_BAR : COLOR_REVERSE);
    paint_attr(static_cast<int16_t>(x + s.cursor), y, 1, COLOR_CURSOR);
}
} // namespace

int16_t byte_kind(int16_t pos, const char* text) {
    int16_t len = static_cast<int16_t>(strnlen(text, KIND_SCAN_LIMIT));
    for (int16_t i = 0; i < len; ++i) {
        if (is_lead_byte(static_cast<uint8_t>(text[i]))) {
            if (i == pos)
                return 1;
            ++i; // the second byte, whatever its value
            if (i == pos)
                return 2;
        } else if (i == pos) {
            return 0;
        }
    }
    return 0;
}

namespace {
int16_t run_editor(int16_t x, int16_t y, DosText& text, bool chosen) {
    EditState s{};
    std::memcpy(s.work, text, strnlen(text, DOS_TEXT_BYTES - 1));
    s.cursor = text_length(s);
    s.caller = text;
    s.chosen = chosen && s.work[0] != '\0';
    while (s.result == 0) {
        draw_field(x, y, s);
        act_on_key(s, read_key());
    }
    return s.result;
}
} // namespace

int16_t edit_line(int16_t x, int16_t y, DosText& text) {
    return run_editor(x, y, text, false);
}

int16_t edit_line_chosen(int16_t x, int16_t y, DosText& text) {
    return run_editor(x, y, text, true);
}
