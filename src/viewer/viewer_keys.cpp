// The viewer's key loop: draws the page and the position, then acts on one key by the key
// table until a quit key. The page moves by rows from where it is; forward keys stop at the
// last page, whose last row holds the end-of-text mark.
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "dialogs/prompt.h"
#include "viewer/text_page.h"
#include "viewer/text_search.h"
#include "viewer/viewer.h"
#include "viewer/viewer_texts.h"

#include <cstring>

namespace {
constexpr int PAGE_STEP = 20;

// The text searched last since the program started, in any file: the search field starts
// with it, and n and N search for it.
DosText last_search = "";

struct ViewState {
    ViewText* text;
    const char* path;
    TextPos top;
    PageEnd page;
    bool done;
    bool marked;  // the place found last is shown in reverse while the page holds it
    TextHit mark; // that place
};

void row_back(ViewState& s) {
    s.top = rows_back(*s.text, s.top, 1);
}

void row_forward(ViewState& s) {
    if (!s.page.at_end)
        s.top = rows_forward(*s.text, s.top, 1);
}

void page_back(ViewState& s) {
    s.top = rows_back(*s.text, s.top, PAGE_STEP);
}

void page_forward(ViewState& s) {
    if (!s.page.at_end)
        s.top = rows_forward(*s.text, s.top, PAGE_STEP);
}

void to_first_page(ViewState& s) {
    s.top = text_start(*s.text);
}

void to_last_page(ViewState& s) {
    s.top = last_page(*s.text);
}

// The page moves to the row that holds the place found, which is marked; when the text is
// not there the page and the mark stay and row 24 says so.
void show_found(ViewState& s, int found, const TextHit& hit) {
    if (found != 1) {
        show_message(MSG_NOT_FOUND);
        return;
    }
    s.mark = hit;
    s.marked = true;
    s.top = row_holding(*s.text, hit.start.offset);
}

// True while the page on the screen holds the start of the marked place.
bool mark_on_page(const ViewState& s) {
    return s.marked && s.mark.start.offset >= s.top.offset &&
           (s.page.at_end || s.mark.start.offset < s.page.offset);
}

// Forward from `from`; letters without regard to case unless the text holds an upper-case
// one.
void search_forward_from(ViewState& s, TextPos from) {
    TextHit hit;
    show_found(s, find_text(*s.text, from, last_search, search_folds_case(last_search), &hit), hit);
}

void search_back_before(ViewState& s, uint64_t before) {
    TextHit hit;
    show_found(s,
               find_text_before(*s.text, before, last_search, search_folds_case(last_search), &hit),
               hit);
}

// Asks for a text, the field starting with the text searched last (which the first
// character typed replaces). True when there is one to search for.
bool ask(const char* message) {
    DosText text;
    std::memcpy(text, last_search, sizeof text);
    if (prompt_box_chosen(message, text) != 1 || text[0] == '\0')
        return false;
    std::memcpy(last_search, text, sizeof last_search);
    return true;
}

// /: forward from the top row of the page on.
void search(ViewState& s) {
    if (ask(MSG_SEARCH))
        search_forward_from(s, s.top);
}

// ?: back from the top row of the page, to the last place before it.
void search_back(ViewState& s) {
    if (ask(MSG_SEARCH_BACK))
        search_back_before(s, s.top.offset);
}

// n: forward from the character after the start of the marked place while the page shows
// it, else from the row after the top row on.
void search_next(ViewState& s) {
    if (last_search[0] == '\0')
        return;
    if (mark_on_page(s)) {
        search_forward_from(s, read_char(*s.text, s.mark.start).next);
        return;
    }
    TextRow top;
    cut_row(*s.text, s.top, &top);
    if (top.last)
        show_message(MSG_NOT_FOUND);
    else
        search_forward_from(s, top.next);
}

// N: back from the start of the marked place while the page shows it, else from the top row.
void search_previous(ViewState& s) {
    if (last_search[0] != '\0')
        search_back_before(s, mark_on_page(s) ? s.mark.start.offset : s.top.offset);
}

// Reads the text in the next encoding, from the start of the line that held the top row.
void next_code(ViewState& s) {
    ViewText& t = *s.text;
    text_set_code(t, static_cast<TextCode>((t.code + 1) % TEXT_CODES));
    s.marked = false; // its bytes read as other characters now
    s.top = line_start(t, s.top.offset);
    draw_view_title(s.path, t.code);
}

void leave(ViewState& s) {
    s.done = true;
}

struct ViewKey {
    KeyCode code;
    void (*action)(ViewState&);
};

constexpr ViewKey VIEW_KEYS[] = {
    {KEY_UP, row_back},
    {KEY_ESC_UP, row_back},
    {KEY_X_UP, row_back},
    {KEY_DOWN, row_forward},
    {KEY_ESC_DOWN, row_forward},
    {KEY_X_DOWN, row_forward},
    {KEY_LEFT, page_back},
    {KEY_ESC_LEFT, page_back},
    {KEY_ROLL_UP, page_back},
    {KEY_X_PGUP, page_back},
    {KEY_X_LEFT, page_back},
    {KEY_RIGHT, page_forward},
    {KEY_ESC_RIGHT, page_forward},
    {KEY_ROLL_DOWN, page_forward},
    {KEY_X_RIGHT, page_forward},
    {KEY_X_PGDN, page_forward},
    {KEY_X_HOME, to_first_page},
    {KEY_X_END, to_last_page},
    {'/', search},
    {'?', search_back},
    {'n', search_next},
    {'N', search_previous},
    {'E', next_code},
    {'e', next_code},
    {KEY_ENTER, leave},
    {KEY_ESC, leave},
    {KEY_SPACE, leave},
    {'Q', leave},
    {'q', leave},
};

void act_on_key(KeyCode code, ViewState& s) {
    for (const ViewKey& k : VIEW_KEYS)
        if (k.code == code) {
            k.action(s);
            return;
        }
}
} // namespace

void run_viewer(ViewText& t, const char* path) {
    ViewState s = {};
    s.text = &t;
    s.path = path;
    s.top = text_start(t);
    draw_view_title(path, t.code);
    while (!s.done) {
        s.page = draw_text_page(t, s.top);
        if (s.marked)
            mark_text_page(t, s.top, s.mark);
        draw_view_position(s.page.offset, t.size);
        redraw_message(); // one raised while the text was read stays up until the next key
        // Esc while a message is up only takes the message down; Q still leaves.
        const bool message = message_up();
        const KeyCode key = read_key();
        if (!(message && key == KEY_ESC))
            act_on_key(key, s);
    }
}
