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

// Appends one character in the output character set to `out`. A control character never
// leaves here, and one the character set lacks becomes the placeholder, once for each column
// that the character takes, so the grid stays as counted.
void append_char_to(std::string& out, char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
        c = GLYPH_PLACEHOLDER;
    char utf8[4];
    int n = encode_utf8(c, utf8);
    if (to_locale == reinterpret_cast<iconv_t>(-1) || c < 0x80) {
        out.append(utf8, static_cast<size_t>(n));
        return;
    }
    char converted[16];
    char* in = utf8;
    size_t in_left = static_cast<size_t>(n);
    char* to = converted;
    size_t out_left = sizeof converted;
    iconv(to_locale, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_locale, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1) ||
        iconv(to_locale, nullptr, nullptr, &to, &out_left) == static_cast<size_t>(-1))
        out.append(glyph_width(c) == 2 ? 2 : 1, static_cast<char>(GLYPH_PLACEHOLDER));
    else
        out.append(converted, sizeof converted - out_left);
}

void append_char(char32_t c) {
    append_char_to(frame, c);
}

void append_cap(TermCap cap) {
    frame += term_cap(cap);
}

// Whether a cell shows nothing but its background: a space without reverse video or
// underline, or a hidden cell. Two such cells look alike whatever their color.
bool is_blank(const Shown& s) {
    Look l = visible_look(s.look);
    return s.ch == U' ' && !(l.flags & (LOOK_REVERSE | LOOK_UNDERLINE));
}

bool same(const Shown& a, const Shown& b) {
    return (a.ch == b.ch && visible_look(a.look) == visible_look(b.look)) ||
           (is_blank(a) && is_blank(b));
}

// A character every terminal draws over exactly one column.
bool one_certain_column(char32_t c) {
    return c != UNKNOWN && c != COVERED && glyph_width_certain(c) && glyph_width(c) == 1;
}

// Whether erasing gives cells that look like blanks of the screen: in the attributes' color
// where the terminal erases so, or everywhere when no color is shown.
bool erase_is_blank() {
    return term_cap(CAP_ERASE_LINE)[0] && (!use_color || term_caps_erase_in_color());
}

// A return to column 0, `down` rows down, then forward to column `x`; 0 when the terminal
// lacks a piece.
int return_and_down(int down, int x, char* out, int size) {
    const char* back = term_cap(CAP_RETURN);
    const char* step = term_cap(CAP_DOWN);
    if (!back[0] || (down > 0 && !step[0]))
        return 0;
    int n = 0;
    auto add = [&](const char* piece, int length) {
        if (n >= 0 && n + length < size) {
            std::memcpy(out + n, piece, static_cast<size_t>(length));
            n += length;
        } else {
            n = -1;
        }
    };
    add(back, static_cast<int>(std::strlen(back)));
    for (int i = 0; i < down; ++i)
        add(step, static_cast<int>(std::strlen(step)));
    if (x > 0) {
        char forward[32];
        int length = term_cap_forward(x, forward, sizeof forward);
        add(forward, length > 0 ? length : size);
    }
    if (n <= 0)
        return 0;
    out[n] = '\0';
    return n;
}

// The fewest bytes that take the cursor to (x, y): the full move; on its row, the column set
// or a step forward; a return and a few rows down.
int move_sequence(int x, int y, char* out, int size) {
    int best = term_cap_move(x, y, out, size);
    char seq[64];
    auto consider = [&](int n) {
        if (n > 0 && (best == 0 || n < best) && n < size) {
            std::memcpy(out, seq, static_cast<size_t>(n));
            out[n] = '\0';
            best = n;
        }
    };
    if (y == cursor_y) {
        consider(term_cap_column(x, seq, sizeof seq));
        if (cursor_x >= 0 && x > cursor_x)
            consider(term_cap_forward(x - cursor_x, seq, sizeof seq));
    }
    if (cursor_y >= 0 && y >= cursor_y && y - cursor_y <= 3)
        consider(return_and_down(y - cursor_y, x, seq, sizeof seq));
    return best;
}

// The cells from `from` to `to` of terminal row `y` written again as they stand, in the
// attributes set, into `out`: false unless each is a character of one certain column that
// looks the same in those attributes.
bool written_again(int y, int from, int to, std::string& out) {
    if (!look_known)
        return false;
    for (int c = from; c < to; ++c) {
        const Shown& s = shadow[y * VRAM_COLUMNS + c];
        bool as_is =
            visible_look(s.look) == current_look || (is_blank(s) && is_blank({U' ', current_look}));
        if (!one_certain_column(s.ch) || !as_is)
            return false;
        append_char_to(out, s.ch);
    }
    return true;
}

// The cursor to (x, y) on terminal row `y`, by the fewest bytes: a move, or when it stands a
// few cells before x on the same row, or x is a few cells into a row a little below, writing
// the cells on the way again as they are.
void move_to(int x, int y) {
    if (x == cursor_x && y == cursor_y)
        return;
    char seq[64];
    int n = move_sequence(x, y, seq, sizeof seq);
    std::string best(seq, static_cast<size_t>(n));
    std::string again;
    if (y == cursor_y && cursor_x >= 0 && cursor_x < x && x - cursor_x <= 4 &&
        written_again(y, cursor_x, x, again) && again.size() <= best.size())
        best = again;
    again.clear();
    if (x > 0 && x <= 4 && cursor_y >= 0 && y >= cursor_y && y - cursor_y <= 3) {
        char down[32];
        int k = return_and_down(y - cursor_y, 0, down, sizeof down);
        again.assign(down, static_cast<size_t>(k));
        if (k > 0 && written_again(y, 0, x, again) && again.size() < best.size())
            best = again;
    }
    frame += best;
    cursor_x = x;
    cursor_y = y;
}

void set_look(Look look) {
    look = visible_look(look);
    if (look_known && look == current_look)
        return;
    char seq[128];
    int n = look_known ? look_change(current_look, look, use_color, seq, sizeof seq)
                       : look_anew(look, use_color, seq, sizeof seq);
    frame.append(seq, static_cast<size_t>(n));
    current_look = look;
    look_known = true;
}

// The attributes for writing `s`: a blank shows alike in any attributes that are themselves
// blank, so those set are kept.
void set_look_for(const Shown& s) {
    if (!(look_known && is_blank(s) && is_blank({U' ', current_look})))
        set_look(s.look);
}

// Where the cursor stands after a character of uncertain width at `x`, or after `count` of
// them from `x`: its column is forgotten so that the next character is placed anew; its row is
// kept while even a double-width drawing cannot reach the terminal's right edge.
void after_uncertain(int x, int count) {
    cursor_x = -1;
    if (x + 2 * count >= term_columns)
        cursor_y = -1;
}

// Writes the cell `s` at (x, y).
void put_char(int x, int y, const Shown& s) {
    move_to(x, y);
    set_look_for(s);
    append_char(s.ch);
    if (glyph_width_certain(s.ch))
        cursor_x += glyph_width(s.ch);
    else
        after_uncertain(x, 1);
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

// One row of the terminal as it should be: the cells, and where each character begins.
struct RowWanted {
    Shown cells[VRAM_COLUMNS];
    bool begins[VRAM_COLUMNS];
};

void want_row(const uint16_t* codes, int y, RowWanted& row) {
    for (int x = 0; x < VRAM_COLUMNS;) {
        int i = y * VRAM_COLUMNS + x;
        Glyph g = glyph_at(codes, i);
        Shown want[2];
        wanted_cells(g, vram_attr(i), vram_attr(i + 1), want);
        row.cells[x] = want[0];
        row.begins[x] = true;
        if (g.cells == 2) {
            row.cells[x + 1] = want[1];
            row.begins[x + 1] = want[1].ch != COVERED;
        }
        x += g.cells;
    }
}

// When every cell from x to the end of the row should be blank, one erase shows them all.
bool erase_rest(const RowWanted& want, Shown* shown, int x, int to) {
    if (!erase_is_blank())
        return false;
    for (int c = x; c < VRAM_COLUMNS; ++c)
        if (!is_blank(want.cells[c]))
            return false;
    move_to(x, to);
    set_look_for(want.cells[x]);
    append_cap(CAP_ERASE_LINE);
    for (int c = x; c < VRAM_COLUMNS; ++c)
        shown[c] = want.cells[c];
    return true;
}

// The cells from x that show what x shows, one column each, up to the last of them that
// changed: written once and repeated, where the terminal can.
int run_length(const RowWanted& want, const Shown* shown, int x) {
    const Shown& first = want.cells[x];
    int last_changed = x;
    for (int c = x + 1; c < VRAM_COLUMNS; ++c) {
        const Shown& w = want.cells[c];
        bool single = want.begins[c] && (c + 1 == VRAM_COLUMNS || want.cells[c + 1].ch != COVERED);
        if (!single || !(w.ch == first.ch && (visible_look(w.look) == visible_look(first.look) ||
                                              (is_blank(w) && is_blank(first)))))
            break;
        if (!same(shown[c], w))
            last_changed = c;
    }
    return last_changed - x + 1;
}

// Writes `count` cells from x that show the same character, repeating it where that costs
// less. A character of uncertain width is repeated only as far as even a double-width drawing
// of every copy stays short of the right edge, and placed anew after.
void put_run(const RowWanted& want, Shown* shown, int x, int count, int to) {
    const Shown& s = want.cells[x];
    const bool certain = glyph_width_certain(s.ch);
    std::string one;
    append_char_to(one, s.ch);
    for (int done = 0; done < count;) {
        int at = x + done;
        int n = certain ? count - done : std::min(count - done, (term_columns - at) / 2);
        char rep[32];
        int rep_n = n >= 2 ? term_cap_repeat(n - 1, rep, sizeof rep) : 0;
        // Written one by one, each uncertain copy costs a column set besides.
        size_t by_one = static_cast<size_t>(n) * (one.size() + (certain ? 0 : 4));
        if (rep_n == 0 || one.size() + static_cast<size_t>(rep_n) >= by_one) {
            put_char(at, to, want.cells[at]);
            shown[at] = want.cells[at];
            ++done;
            continue;
        }
        move_to(at, to);
        set_look_for(s);
        frame += one;
        frame.append(rep, static_cast<size_t>(rep_n));
        if (certain)
            cursor_x = at + n;
        else
            after_uncertain(at, n);
        for (int c = at; c < at + n; ++c)
            shown[c] = want.cells[c];
        done += n;
    }
}

// Row `y` of the video memory, shown on row `to` of the terminal.
void present_row(const uint16_t* codes, int y, int to) {
    RowWanted want;
    want_row(codes, y, want);
    Shown* shown = shadow + to * VRAM_COLUMNS;
    for (int x = 0; x < VRAM_COLUMNS;) {
        const Shown* w = want.cells + x;
        int cells = x + 1 < VRAM_COLUMNS && w[1].ch == COVERED ? 2 : 1;
        if (same(shown[x], w[0]) && (cells == 1 || same(shown[x + 1], w[1]))) {
            x += cells;
            continue;
        }
        if (erase_rest(want, shown, x, to))
            return;
        if (cells == 2) {
            put_char(x, to, w[0]);
            shown[x] = w[0];
            shown[x + 1] = w[1];
            x += 2;
            continue;
        }
        int count = run_length(want, shown, x);
        put_run(want, shown, x, count, to);
        x += count;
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
        // The clear fills in the plain white on black set before it where the terminal erases
        // in color: then the screen is known to be blank, and only what is not is written.
        append_cap(CAP_PLAIN);
        forget_terminal();
        set_look({7, 0});
        append_cap(CAP_CLEAR);
        cursor_x = cursor_y = 0;
        if (erase_is_blank())
            for (Shown& s : shadow)
                s = {U' ', current_look};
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
