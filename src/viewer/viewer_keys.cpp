// The viewer's key loop: draws the page and the position field, then moves the top row by the
// key table until a quit key. The forward moves compare the page's end offset with the length
// in bytes; the backward moves stop only at row 0.
#include "console/colors.h"
#include "console/keys.h"
#include "console/screen.h"
#include "viewer/viewer.h"

#include <cstdio>

namespace {
constexpr int16_t PAGE_STEP = 20;
constexpr int16_t TOP_LIMIT = INT16_MAX; // top stops growing here instead of wrapping
constexpr int16_t STATUS_X = 68;

struct ViewState {
    int16_t top;
    uint16_t end;
    uint16_t length;
    bool done;
};

int16_t top_plus(int16_t top, int16_t step) {
    return top > TOP_LIMIT - step ? TOP_LIMIT : static_cast<int16_t>(top + step);
}

void row_back(ViewState& s) {
    if (s.top > 0)
        --s.top;
}

void row_forward(ViewState& s) {
    if (s.end <= s.length)
        s.top = top_plus(s.top, 1);
}

void page_back(ViewState& s) {
    s.top = s.top < PAGE_STEP ? 0 : static_cast<int16_t>(s.top - PAGE_STEP);
}

void page_forward(ViewState& s) {
    if (s.end + PAGE_STEP < s.length)
        s.top = top_plus(s.top, PAGE_STEP);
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

void draw_status(uint16_t end, uint16_t length) {
    char status[12];
    std::snprintf(status, sizeof status, "%5u/%5u", static_cast<unsigned>(end),
                  static_cast<unsigned>(length));
    put_text(STATUS_X, 0, status, COLOR_REVERSE);
}
} // namespace

void run_viewer(const uint8_t* text, uint16_t length) {
    ViewState s = {0, 0, length, false};
    while (!s.done) {
        s.end = draw_text_page(text, s.top);
        draw_status(s.end, length);
        act_on_key(read_key(), s);
    }
}
