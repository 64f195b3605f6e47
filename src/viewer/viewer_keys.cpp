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

struct ViewState {
    ViewText* text;
    const char* path;
    TextPos top;
    PageEnd page;
    bool done;
    DosText search; // the text searched last; empty before the first search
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

// The page moves to the row that holds the searched text, from `from` on; when the text is
// not there the page stays and row 24 says so.
void search_from(ViewState& s, TextPos from) {
    uint64_t hit;
    if (find_text(*s.text, from, s.search, &hit) == 1) {
        s.top = row_holding(*s.text, hit);
        return;
    }
    show_message(MSG_NOT_FOUND);
}

// Asks for a text and searches for it from the top row of the page on.
void search(ViewState& s) {
    DosText text = "";
    if (prompt_box(MSG_SEARCH, text) != 1 || text[0] == '\0')
        return;
    std::memcpy(s.search, text, sizeof s.search);
    search_from(s, s.top);
}

// Searches the text searched last again, from the row after the top row on.
void search_again(ViewState& s) {
    if (s.search[0] == '\0')
        return;
    TextRow top;
    cut_row(*s.text, s.top, &top);
    if (top.last)
        show_message(MSG_NOT_FOUND);
    else
        search_from(s, top.next);
}

// Reads the text in the next encoding, from the start of the line that held the top row.
void next_code(ViewState& s) {
    ViewText& t = *s.text;
    text_set_code(t, static_cast<TextCode>((t.code + 1) % TEXT_CODES));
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
    {'n', search_again},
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

// Every page turn looks at the file first: one that changed is read again, the page kept
// where it was unless the text now ends before it. What a key does is one piece of work, which
// Esc stops; the page then stays where it was.
void run_viewer(ViewText& t, const char* path) {
    ViewState s = {};
    s.text = &t;
    s.path = path;
    s.top = text_start(t);
    draw_view_title(path, t.code);
    while (!s.done) {
        text_action_begin(t);
        if (text_reread_if_changed(t) && s.top.offset > t.start && s.top.offset >= t.end)
            s.top = last_page(t);
        s.page = draw_text_page(t, s.top);
        text_action_end(t);
        draw_view_position(s.page.offset, t.size);
        redraw_message(); // one raised while the text was read stays up until the next key
        const KeyCode key = read_key();
        const TextPos before = s.top;
        text_action_begin(t);
        act_on_key(key, s);
        if (text_action_end(t))
            s.top = before;
    }
}
