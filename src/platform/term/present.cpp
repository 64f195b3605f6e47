// The presenter: a copy of what the terminal shows, cell by cell, compared with the video
// memory on each present so that only the cells that changed are sent, in one write.
#include "platform/term/present.h"

#include "platform/codepage.h"
#include "platform/pc98/vram.h"
#include "platform/term/glyph.h"
#include "platform/term/look.h"
#include "platform/term/term.h"
#include "platform/term/term_caps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {
// The second cell of a double-width character; and a cell whose content is not known.
constexpr char32_t COVERED = 0xFFFFFFFF;
constexpr char32_t UNKNOWN = 0;
constexpr long THROTTLE_NS = 100L * 1000 * 1000;
// The fewest rows jd runs in: a terminal of 24 shows the labels and row 24 by turns.
constexpr int MIN_ROWS = VRAM_ROWS - 1;

struct Shown {
    char32_t ch;
    Look look;
};

// Simulated character screen: a copy of what the terminal shows now.
Shown shadow[VRAM_CELLS];
uint32_t shown_generation;
bool repaint = true;
bool active;
bool small_terminal;
int out_fd = -1;
int term_columns = VRAM_COLUMNS;
int term_rows = VRAM_ROWS;
bool use_color;
iconv_t to_locale = reinterpret_cast<iconv_t>(-1);
timespec last_present;

// The frame being built, and where the terminal's cursor and attributes stand within it.
std::string frame;
int cursor_x = -1;
int cursor_y = -1;
Look current_look;
bool look_known;

bool is_utf8(const char* codeset) {
    return !codeset || !*codeset || std::strcmp(codeset, "UTF-8") == 0 ||
           std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

void close_converter() {
    if (to_locale != reinterpret_cast<iconv_t>(-1))
        iconv_close(to_locale);
    to_locale = reinterpret_cast<iconv_t>(-1);
}

// Appends one character in the output character set. A control character never leaves
// here, and one the character set lacks becomes the placeholder, once for each column
// that the character takes, so the grid stays as counted.
void append_char(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
        c = GLYPH_PLACEHOLDER;
    char utf8[4];
    int n = encode_utf8(c, utf8);
    if (to_locale == reinterpret_cast<iconv_t>(-1) || c < 0x80) {
        frame.append(utf8, static_cast<size_t>(n));
        return;
    }
    char converted[16];
    char* in = utf8;
    size_t in_left = static_cast<size_t>(n);
    char* out = converted;
    size_t out_left = sizeof converted;
    iconv(to_locale, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_locale, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) ||
        iconv(to_locale, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1))
        frame.append(glyph_width(c) == 2 ? 2 : 1, static_cast<char>(GLYPH_PLACEHOLDER));
    else
        frame.append(converted, sizeof converted - out_left);
}

void append_cap(TermCap cap) {
    frame += term_cap(cap);
}

// The cursor to (x, y). When only the column is unknown (after a character of uncertain
// width) the column alone is set, which takes half the bytes of a full move.
void move_to(int x, int y) {
    if (x == cursor_x && y == cursor_y)
        return;
    char seq[32];
    int n = y == cursor_y ? term_cap_column(x, seq, sizeof seq) : 0;
    if (n == 0)
        n = term_cap_move(x, y, seq, sizeof seq);
    frame.append(seq, static_cast<size_t>(n));
    cursor_x = x;
    cursor_y = y;
}

void set_look(Look look) {
    if (look_known && look == current_look)
        return;
    char seq[128];
    frame.append(seq, static_cast<size_t>(look_sequence(look, use_color, seq, sizeof seq)));
    current_look = look;
    look_known = true;
}

// Writes one character at (x, y). Where the terminal may draw it wider or narrower than
// counted, the cursor's column is forgotten so that the next character is placed anew; its
// row is kept while even a double-width drawing cannot reach the terminal's right edge.
void put_char(int x, int y, char32_t c, Look look) {
    move_to(x, y);
    set_look(look);
    append_char(c);
    if (glyph_width_certain(c)) {
        cursor_x += glyph_width(c);
    } else {
        cursor_x = -1;
        if (x + 2 >= term_columns)
            cursor_y = -1;
    }
}

void forget_terminal() {
    for (Shown& s : shadow)
        s = {UNKNOWN, {0, 0}};
    cursor_x = cursor_y = -1;
    look_known = false;
}

// What one glyph should leave in its cells. A hidden cell is blank; a double-width
// character with either cell hidden is blank over both.
void wanted_cells(const Glyph& g, uint8_t attr0, uint8_t attr1, Shown want[2]) {
    Look l0 = look_of(attr0);
    Look l1 = g.cells == 2 ? look_of(attr1) : l0;
    bool hide0 = l0.flags & LOOK_HIDDEN;
    bool hide1 = l1.flags & LOOK_HIDDEN;
    if (g.cells == 2 && !g.right) {
        if (hide0 || hide1) {
            want[0] = {U' ', l0};
            want[1] = {U' ', l1};
        } else {
            want[0] = {g.left, l0};
            want[1] = {COVERED, l0};
        }
        return;
    }
    want[0] = {hide0 ? U' ' : g.left, l0};
    want[1] = {hide1 ? U' ' : g.right, l1};
}

bool same(const Shown& a, const Shown& b) {
    return a.ch == b.ch && a.look == b.look;
}

// Row `y` of the video memory, shown on row `to` of the terminal.
void present_row(const uint16_t* codes, int y, int to) {
    int x = 0;
    while (x < VRAM_COLUMNS) {
        int i = y * VRAM_COLUMNS + x;
        int at = to * VRAM_COLUMNS + x;
        Glyph g = glyph_at(codes, i);
        Shown want[2];
        wanted_cells(g, vram_attr(i), vram_attr(i + 1), want);
        bool changed =
            !same(shadow[at], want[0]) || (g.cells == 2 && !same(shadow[at + 1], want[1]));
        if (changed) {
            put_char(x, to, want[0].ch, want[0].look);
            if (g.cells == 2 && want[1].ch != COVERED)
                put_char(x + 1, to, want[1].ch, want[1].look);
            shadow[at] = want[0];
            if (g.cells == 2)
                shadow[at + 1] = want[1];
        }
        x += g.cells;
    }
}

// One line of the notice on row `y`, cut to the terminal's width by whole characters.
void notice_line(int y, const char32_t* text) {
    move_to(0, y);
    int x = 0;
    for (; *text; ++text) {
        int w = glyph_width(*text) == 2 ? 2 : 1;
        if (x + w > term_columns)
            break;
        append_char(*text);
        x += w;
    }
}

// "W x H" with the sign `by` between the figures, as characters.
std::u32string sizes(int columns, int rows, const char32_t* by) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d|%d", columns, rows);
    std::u32string out;
    for (const char* d = digits; *d; ++d)
        out += *d == '|' ? std::u32string(by) : std::u32string(1, static_cast<char32_t>(*d));
    return out;
}

void build_notice() {
    append_cap(CAP_PLAIN);
    append_cap(CAP_CLEAR);
    const std::u32string japanese = U"jd には " + sizes(VRAM_COLUMNS, MIN_ROWS, U" × ") +
                                    U" 以上の端末が要ります (この端末は " +
                                    sizes(term_columns, term_rows, U" × ") + U")";
    const std::u32string english =
        U"jd needs a terminal of " + sizes(VRAM_COLUMNS, MIN_ROWS, U" x ") +
        U" or more; this one is " + sizes(term_columns, term_rows, U" x ");
    notice_line(0, japanese.c_str());
    if (term_rows > 1)
        notice_line(1, english.c_str());
    cursor_x = cursor_y = -1;
    look_known = false;
}

// Once the program is ending (or the terminal was given back for a stop) the rest of the frame
// is dropped: a write that a signal cut short is not followed by another that may block.
void write_frame() {
    const char* p = frame.data();
    size_t left = frame.size();
    while (left > 0 && term_writable()) {
        ssize_t n = write(out_fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd = {out_fd, POLLOUT, 0};
            poll(&pfd, 1, 1000);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // the terminal has gone
        }
    }
    frame.clear();
}

void build_frame() {
    if (repaint) {
        append_cap(CAP_PLAIN);
        append_cap(CAP_CLEAR);
        forget_terminal();
    }
    uint16_t codes[VRAM_CELLS];
    for (int i = 0; i < VRAM_CELLS; ++i)
        codes[i] = vram_code(i);
    if (term_rows >= VRAM_ROWS) {
        for (int y = 0; y < VRAM_ROWS; ++y)
            present_row(codes, y, y);
        return;
    }
    // A terminal of 24 rows: its last row shows the labels, or row 24 while that is raised.
    for (int y = 0; y < VRAM_ROWS - 2; ++y)
        present_row(codes, y, y);
    present_row(codes, vram_bottom_raised() ? VRAM_ROWS - 1 : VRAM_ROWS - 2, VRAM_ROWS - 2);
}
} // namespace

void present_start(int fd, const char* codeset, bool color) {
    out_fd = fd;
    use_color = color;
    close_converter();
    if (!is_utf8(codeset))
        to_locale = iconv_open(codeset, "UTF-8");
    active = true;
    repaint = true;
}

void present_stop() {
    active = false;
    close_converter();
}

void present_resize(int columns, int rows) {
    term_columns = columns;
    term_rows = rows;
    small_terminal = columns < VRAM_COLUMNS || rows < MIN_ROWS;
    vram_set_shown_rows(rows);
    repaint = true;
}

bool present_too_small() {
    return active && small_terminal;
}

bool present_due() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed =
        (now.tv_sec - last_present.tv_sec) * 1000000000L + (now.tv_nsec - last_present.tv_nsec);
    return elapsed >= THROTTLE_NS;
}

void term_present() {
    if (!active || !term_writable())
        return;
    uint32_t generation = vram_generation();
    if (vram_take_repaint())
        repaint = true;
    if (!repaint && generation == shown_generation)
        return;
    if (small_terminal) {
        if (repaint)
            build_notice();
    } else {
        build_frame();
    }
    repaint = false;
    shown_generation = generation;
    write_frame();
    clock_gettime(CLOCK_MONOTONIC, &last_present);
}
