// Go to a name (/): the field on row 24 and the cursor following the text typed there, by the
// DOS names and the real names of the entries alike, so that either reaches an entry whatever
// names the list shows.
#include "commands/find_name.h"

#include "commands/refresh.h"
#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/list_view.h"
#include "core/real_names.h"
#include "core/texts.h"
#include "platform/sjis.h"

#include <cstring>

namespace {
constexpr int16_t FIELD_ROW = MESSAGE_ROW;
constexpr int ROW_CELLS = 80;
constexpr int TEXT_LIMIT = 76; // "/", the text and the cursor cell within the row

struct FindState {
    char text[TEXT_LIMIT + 1];
    int length;
    bool found;     // some name begins with the text (or the text is empty)
    CursorPos from; // where the cursor was when the field opened
    int16_t result; // 0 while open, 1 kept (Enter), -1 back (Esc)
};

// The cursor at `to`, the page that holds it drawn when it is another.
void move_to(LoopState& s, CursorPos to) {
    const int32_t page = s.cursor.page;
    s.cursor = to;
    if (s.cursor.page != page)
        redraw_page(s);
}

void follow_text(LoopState& s, FindState& f) {
    if (f.length == 0) {
        f.found = true;
        move_to(s, f.from);
        return;
    }
    const int32_t i = first_entry_named(*s.table, f.text);
    f.found = i >= 0;
    if (f.found)
        move_to(s, cursor_at(i));
}

void add_byte(FindState& f, uint8_t b) {
    if (b >= 0x20 && b != 0x7F && f.length + 1 <= TEXT_LIMIT) {
        f.text[f.length++] = static_cast<char>(b);
        f.text[f.length] = '\0';
    }
}

// A key of text: one character, a double-byte one, or two characters typed ahead together.
void add_char(FindState& f, KeyCode key) {
    const auto high = static_cast<uint8_t>(key >> 8);
    const auto low = static_cast<uint8_t>(key & 0xFF);
    if (is_lead_byte(high)) {
        if (low != 0 && f.length + 2 <= TEXT_LIMIT) {
            f.text[f.length++] = static_cast<char>(high);
            f.text[f.length++] = static_cast<char>(low);
            f.text[f.length] = '\0';
        }
        return;
    }
    if (high != 0) {
        if (high < 0x20 || high == 0x7F)
            return; // an ESC pair
        add_byte(f, high);
    }
    add_byte(f, low);
}

// Back over the last whole character.
void take_back(FindState& f) {
    int last = 0;
    for (int i = 0; i < f.length; i += is_lead_byte(static_cast<uint8_t>(f.text[i])) ? 2 : 1)
        last = i;
    f.length = last;
    f.text[f.length] = '\0';
}

void act_on_key(LoopState& s, FindState& f, KeyCode key) {
    switch (key) {
    case KEY_ENTER:
        f.result = 1;
        return;
    case KEY_ESC:
        f.result = -1;
        return;
    case KEY_LEFT: // the BS key
        if (f.length > 0) {
            take_back(f);
            follow_text(s, f);
        }
        return;
    case KEY_PASTE:
        for (const char* p = pasted_text(); *p != '\0';) {
            auto b = static_cast<uint8_t>(*p);
            bool pair = is_lead_byte(b) && p[1] != '\0';
            add_char(f, pair ? static_cast<KeyCode>(b << 8 | static_cast<uint8_t>(p[1])) : b);
            p += pair ? 2 : 1;
        }
        follow_text(s, f);
        return;
    default:
        if (last_key_is_command())
            return; // a cursor, paging or function key: nothing acts while the field is open
        const int before = f.length;
        add_char(f, key);
        if (f.length != before)
            follow_text(s, f);
    }
}

// Row 24: "/" and the text in the field's colours (red when no name begins with it), the
// cursor cell after the text.
void draw_field(const FindState& f) {
    char row[ROW_CELLS + 1];
    std::memset(row, ' ', ROW_CELLS);
    row[ROW_CELLS] = '\0';
    put_text(0, FIELD_ROW, row, COLOR_CLEAR);
    row[ROW_CELLS - 1] = '\0';
    const size_t prompt = sizeof TEXT_FIND_PROMPT - 1;
    std::memcpy(row, TEXT_FIND_PROMPT, prompt);
    std::memcpy(row + prompt, f.text, static_cast<size_t>(f.length));
    put_text(0, FIELD_ROW, row, f.found ? COLOR_REVERSE : COLOR_ERROR);
    paint_attr(static_cast<int16_t>(prompt + static_cast<size_t>(f.length)), FIELD_ROW, 1,
               COLOR_CURSOR);
}
} // namespace

int32_t first_entry_named(const EntryTable& table, const char* text) {
    for (int32_t i = 0; i < table.count; ++i) {
        const DirEntry& e = table.entries[i];
        char joined[FILE_NAME_BYTES];
        entry_file_name(e, joined);
        if (name_starts_with(joined, text))
            return i;
        char real[REAL_NAME_BYTES];
        entry_real_name(table, e, real, sizeof real);
        if (name_starts_with(real, text))
            return i;
    }
    return -1;
}

void find_name(LoopState& s) {
    FindState f = {};
    f.found = true;
    f.from = s.cursor;
    while (f.result == 0) {
        draw_status(cursor_position(s.cursor), *s.table, s.path_text, s.cursor.page);
        draw_field(f);
        paint_bar(s.cursor, COLOR_BAR);
        const KeyCode key = read_key();
        paint_bar(s.cursor, COLOR_TEXT);
        act_on_key(s, f, key);
    }
    if (f.result < 0)
        move_to(s, f.from);
}
