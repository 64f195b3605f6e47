// Drawing the viewer's screen: the rows of one page cut by the row rule, and the top row.
#include "viewer/text_page.h"
#include "console/colors.h"
#include "console/screen.h"
#include "core/texts.h"
#include "platform/sjis.h"
#include "viewer/viewer_texts.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int16_t FIRST_ROW = 1;
constexpr int16_t LAST_ROW = PAGE_ROWS;
constexpr int16_t POSITION_X = 68;
constexpr int TITLE_CELLS = POSITION_X - 1; // the title leaves a blank cell before the position
constexpr uint64_t FIVE_DIGITS = 99999;

// `text` padded with spaces to the 80 cells of a row (one byte a cell) and drawn.
void draw_row(int16_t y, const char* text, ColorCode color) {
    char line[ROW_CELLS + 1];
    std::snprintf(line, sizeof line, "%-80.80s", text);
    put_text(0, y, line, color);
}

// The size in binary units: 4 digits and K, M, G or T.
void format_size(uint64_t size, char (&out)[6]) {
    const char units[] = "KMGT";
    uint64_t unit = 1024;
    int i = 0;
    while (i < 3 && (size + unit / 2) / unit > 9999) {
        unit *= 1024;
        ++i;
    }
    uint64_t count = (size + unit / 2) / unit;
    std::snprintf(out, sizeof out, "%4u%c", static_cast<unsigned>(count > 9999 ? 9999 : count),
                  units[i]);
}

// The byte position in `path` from which its end fits in `cells` cells, on a character
// boundary.
size_t tail_that_fits(const char* path, size_t length, size_t cells) {
    size_t i = 0;
    while (length - i > cells) {
        bool pair = is_lead_byte(static_cast<uint8_t>(path[i])) && i + 1 < length;
        i += pair ? 2 : 1;
    }
    return i;
}
} // namespace

PageEnd draw_text_page(ViewText& t, TextPos top) {
    TextPos pos = top;
    bool ended = false;
    for (int16_t y = FIRST_ROW; y <= LAST_ROW; ++y) {
        if (ended) {
            draw_row(y, "", COLOR_CLEAR);
            continue;
        }
        TextRow row;
        cut_row(t, pos, &row);
        pos = row.next;
        if (row.last) {
            std::strcat(row.text, TEXT_EOF_MARK); // the row rule left room for it
            ended = true;
        }
        draw_row(y, row.text, ended ? COLOR_BAR : COLOR_CLEAR);
    }
    return {ended ? t.size : pos.offset, ended};
}

namespace {
// Paints the cells of the characters of `row` (which begins at `at`) that overlap the bytes
// from `start` to `end`, walking the row as the row rule cut it.
void mark_row(ViewText& t, TextPos at, int16_t y, uint64_t start, uint64_t end) {
    int cells = 0;
    for (TextPos pos = at; cells < ROW_CELLS;) {
        TextChar c = read_char(t, pos);
        if (c.kind == CHAR_END || c.kind == CHAR_BREAK)
            return;
        int width = c.kind == CHAR_TAB ? TAB_CELLS - cells % TAB_CELLS : c.cells;
        if (cells + width > ROW_CELLS)
            return;
        if (pos.offset < end && c.next.offset > start)
            paint_attr(static_cast<int16_t>(cells), y, static_cast<int16_t>(width), COLOR_REVERSE);
        cells += width;
        pos = c.next;
    }
}
} // namespace

void mark_text_page(ViewText& t, TextPos top, const TextHit& mark) {
    TextPos pos = top;
    for (int16_t y = FIRST_ROW; y <= LAST_ROW && pos.offset < mark.end; ++y) {
        TextRow row;
        cut_row(t, pos, &row);
        if (row.next.offset > mark.start.offset || row.last)
            mark_row(t, pos, y, mark.start.offset, mark.end);
        if (row.last)
            return;
        pos = row.next;
    }
}

void draw_view_title(const char* path, TextCode code) {
    char name[24];
    std::snprintf(name, sizeof name, " [%s]", code_name(code));
    size_t room = TITLE_CELLS - std::strlen(name);
    size_t length = std::strlen(path);
    char title[ROW_CELLS + 1];
    if (length <= room) {
        std::snprintf(title, sizeof title, "%.*s%s", static_cast<int>(room), path, name);
    } else {
        size_t from = tail_that_fits(path, length, room - (sizeof TEXT_ELLIPSIS - 1));
        std::snprintf(title, sizeof title, "%s%s%s", TEXT_ELLIPSIS, path + from, name);
    }
    draw_row(0, "", COLOR_CLEAR);
    put_text(0, 0, title, COLOR_REVERSE);
}

void format_position(uint64_t end, uint64_t size, char (&out)[12]) {
    if (end > size)
        end = size;
    if (size <= FIVE_DIGITS) {
        std::snprintf(out, sizeof out, "%5u/%5u", static_cast<unsigned>(end),
                      static_cast<unsigned>(size));
        return;
    }
    unsigned percent =
        end == size
            ? 100
            : static_cast<unsigned>(static_cast<double>(end) * 100 / static_cast<double>(size));
    if (percent > 99 && end < size)
        percent = 99;
    char unit[6];
    format_size(size, unit);
    std::snprintf(out, sizeof out, "%4u%%/%s", percent, unit);
}

void draw_view_position(uint64_t end, uint64_t size) {
    char position[12];
    format_position(end, size, position);
    put_text(POSITION_X, 0, position, COLOR_REVERSE);
}
