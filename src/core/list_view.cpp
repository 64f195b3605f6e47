// The list and status display: one page of the two-column list, the status lines drawn on
// every cycle, and the header (box, title, labels, PATH line, disk figures) drawn after a clear.
#include "core/list_view.h"
#include "console/colors.h"
#include "console/frame.h"
#include "console/screen.h"
#include "core/texts.h"
#include "platform/sjis.h"

#include <cstdio>

namespace {
constexpr int PAGE_ROWS = 17;
constexpr int16_t LIST_TOP = 6;
constexpr int16_t COLUMN_WIDTH = 40;
constexpr int LINE_BYTES = 81; // one screen row of text and its NUL

const char* const LABELS[] = {LABEL_DRIVE, LABEL_COPY,  LABEL_DELETE, LABEL_RENAME,
                              LABEL_MKDIR, LABEL_BLANK, LABEL_BLANK,  LABEL_BLANK,
                              LABEL_BLANK, LABEL_SHELL, LABEL_QUIT};

struct Stamp {
    int year, month, day, hour, minute;
};

Stamp unpack_stamp(const DirEntry& e) {
    return {((e.date >> 9 & 0x7F) + 80) % 100, e.date >> 5 & 0x0F, e.date & 0x1F,
            e.time >> 11 & 0x1F, e.time >> 5 & 0x3F};
}

// Sizes and byte totals are shown as the unsigned 32-bit values they are, so a figure of
// 2 GiB or more keeps to its ten cells instead of growing a minus sign.
long shown(int32_t bytes) {
    return static_cast<long>(static_cast<uint32_t>(bytes));
}

void format_entry_text(const DirEntry& e, char* out) {
    Stamp s = unpack_stamp(e);
    if (is_directory(e))
        std::snprintf(out, LINE_BYTES, "%-12s     <DIR> %02d-%02d-%02d %02d:%02d ", e.name, s.year,
                      s.month, s.day, s.hour, s.minute);
    else
        std::snprintf(out, LINE_BYTES, "%-8.8s%-4.4s%10ld %02d-%02d-%02d %02d:%02d ", e.name, e.ext,
                      shown(e.size), s.year, s.month, s.day, s.hour, s.minute);
}

// The first `limit` bytes of `text`, cut before a double-byte character that would not fit
// whole, so that no half character reaches the screen.
void cut_text(const char* text, int limit, char* out) {
    int i = 0;
    while (i < limit && text[i] != '\0') {
        int n = is_lead_byte(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
        if (i + n > limit)
            break;
        for (int k = 0; k < n; ++k, ++i)
            out[i] = text[i];
    }
    out[i] = '\0';
}

// The entry line of row 4 uses the file form for every entry; a directory's whole name is
// cut to 8 bytes there.
void format_entry_line(const DirEntry& e, char* out) {
    Stamp s = unpack_stamp(e);
    char name[9];
    cut_text(e.name, 8, name);
    std::snprintf(out, LINE_BYTES,
                  " %-8.8s%-4.4s%10ld %02d-%02d-%02d %02d:%02d %04X               ", name, e.ext,
                  shown(e.size), s.year, s.month, s.day, s.hour, s.minute,
                  static_cast<unsigned>(static_cast<uint16_t>(e.attribute)));
}

// Whether the header is on the screen is read from the screen: after a clear the top-left
// cell holds a space, once the header is drawn it holds the box's corner.
bool header_missing() {
    uint8_t cells[4];
    read_cells(0, 0, 4, cells);
    return cells[0] == 0x20;
}

void draw_header(const char* path) {
    set_frame_color(COLOR_FRAME);
    draw_box(0, 0, 79, 5, 1);
    draw_line(0, 2, 79, 2);
    put_text(24, 0, TEXT_TITLE, COLOR_TITLE);
    for (int i = 0; i < 11; ++i)
        put_text(static_cast<int16_t>(2 + 7 * i), 23, LABELS[i], COLOR_REVERSE);
    char line[LINE_BYTES];
    std::snprintf(line, sizeof line, " PATH = %-60.60s", path);
    put_text(1, 3, line, COLOR_TEXT);
    uint32_t used = list_totals.disk_bytes - list_totals.free_bytes;
    std::snprintf(line, sizeof line, "Total:%10ld      Used:%10ld      Free:%10ld ",
                  static_cast<long>(list_totals.disk_bytes), static_cast<long>(used),
                  static_cast<long>(list_totals.free_bytes));
    put_text(20, 1, line, COLOR_TEXT);
}
} // namespace

void draw_list(const EntryTable& table, int16_t first) {
    bool blank = false;
    int p = first;
    for (int16_t c = 0; c < 2; ++c) {
        for (int16_t r = 0; r < PAGE_ROWS; ++r, ++p) {
            if (!holds_entry(table, p))
                blank = true;
            char text[LINE_BYTES];
            const DirEntry* e = blank ? nullptr : &table.entries[p];
            if (e)
                format_entry_text(*e, text);
            else
                std::snprintf(text, sizeof text, "%-38s", "");
            int16_t x = static_cast<int16_t>(c * COLUMN_WIDTH);
            int16_t y = static_cast<int16_t>(r + LIST_TOP);
            put_text(static_cast<int16_t>(x + 2), y, text, COLOR_TEXT);
            put_text(x, y, e && e->mark != 0 ? " *" : "  ", COLOR_TEXT);
        }
    }
}

void draw_status(int16_t position, const EntryTable& table, const char* path, int16_t page) {
    if (header_missing())
        draw_header(path);
    char line[LINE_BYTES];
    std::snprintf(line, sizeof line, "%4dFiles %10ld", list_totals.file_count,
                  shown(list_totals.file_bytes));
    put_text(59, 4, line, COLOR_TEXT);
    std::snprintf(line, sizeof line, "%4dMarks %10ld", list_totals.mark_count,
                  shown(list_totals.mark_bytes));
    put_text(59, 3, line, COLOR_TEXT);
    std::snprintf(line, sizeof line, " Page %2d           ", page + 1);
    put_text(1, 1, line, COLOR_TEXT);
    if (holds_entry(table, position))
        format_entry_line(table.entries[position], line);
    else
        std::snprintf(line, sizeof line, "%-58s", "");
    put_text(1, 4, line, COLOR_TEXT);
}

void paint_bar(const CursorPos& c, ColorCode color) {
    paint_attr(static_cast<int16_t>(c.column * 40 + 2), static_cast<int16_t>(c.row + 6), 37, color);
}
