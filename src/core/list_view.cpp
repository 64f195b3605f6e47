// The list and status display: one page of the two-column list, the status lines drawn on
// every cycle, the header (box, title, labels, PATH line, disk figures) drawn after a clear,
// and row 24 with the message or the real name behind an alias.
#include "core/list_view.h"
#include "console/colors.h"
#include "console/frame.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/real_names.h"
#include "core/texts.h"
#include "platform/codepage.h"
#include "platform/dos/dos.h"
#include "platform/pc98/vram.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int PAGE_ROWS = 17;
constexpr int16_t LIST_TOP = 6;
constexpr int16_t COLUMN_WIDTH = 40;
constexpr int LINE_BYTES = 81;     // one screen row of text and its NUL
constexpr int FIGURE_CELLS = 10;   // a size or byte total
constexpr int FIGURE_BYTES = 24;   // a figure's text, of up to 20 cells (a whole totals line)
constexpr int TOTALS_CELLS = 20;   // "%4dFiles %10ld": count, label, figure
constexpr int PAGE_CELLS = 19;     // " Page %2d" and spaces
constexpr int PATH_CELLS = 50;     // cells 9-58, before the mark totals
constexpr int NAME_ROW_CELLS = 78; // row 24 from column 1
constexpr int16_t NAME_ROW = 24;
// The room the entry line leaves after the attribute, up to the totals at column 59.
constexpr int16_t ENTRY_NAME_COLUMN = 44;
constexpr int ENTRY_NAME_ROOM = 14;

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

uint64_t size_of(const DirEntry& e) {
    return e.size > 0 ? static_cast<uint64_t>(e.size) : 0;
}

bool real_names = false; // the rows name the entries by their real names (set_real_names)

// A row of the real-name view: the real name fitted to the 12 cells of the name field.
void format_real_entry_text(const EntryTable& table, const DirEntry& e, char* out) {
    Stamp s = unpack_stamp(e);
    char real[REAL_NAME_BYTES], name[NAME_FIELD_CELLS + 1];
    entry_real_name(table, e, real, sizeof real);
    fit_name(real, NAME_FIELD_CELLS, name);
    if (is_directory(e)) {
        std::snprintf(out, LINE_BYTES, "%s     <DIR> %02d-%02d-%02d %02d:%02d ", name, s.year,
                      s.month, s.day, s.hour, s.minute);
        return;
    }
    char size[FIGURE_BYTES];
    format_bytes(size_of(e), FIGURE_CELLS, size, sizeof size);
    std::snprintf(out, LINE_BYTES, "%s%s %02d-%02d-%02d %02d:%02d ", name, size, s.year, s.month,
                  s.day, s.hour, s.minute);
}

void format_entry_text(const EntryTable& table, const DirEntry& e, char* out) {
    if (real_names) {
        format_real_entry_text(table, e, out);
        return;
    }
    Stamp s = unpack_stamp(e);
    if (is_directory(e)) {
        std::snprintf(out, LINE_BYTES, "%-12s     <DIR> %02d-%02d-%02d %02d:%02d ", e.name, s.year,
                      s.month, s.day, s.hour, s.minute);
        return;
    }
    char size[FIGURE_BYTES];
    format_bytes(size_of(e), FIGURE_CELLS, size, sizeof size);
    std::snprintf(out, LINE_BYTES, "%-8.8s%-4.4s%s %02d-%02d-%02d %02d:%02d ", e.name, e.ext, size,
                  s.year, s.month, s.day, s.hour, s.minute);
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
// cut to 8 bytes there. The line of ".", the directory itself, ends in the volume label of the
// current drive.
void format_entry_line(const DirEntry& e, char* out) {
    Stamp s = unpack_stamp(e);
    char name[9];
    cut_text(e.name, 8, name);
    char size[FIGURE_BYTES];
    format_bytes(size_of(e), FIGURE_CELLS, size, sizeof size);
    char label[DOS_LABEL_BYTES] = "";
    if (std::strcmp(e.name, ".") == 0 && dos_volume_label(0, label) != 0)
        label[0] = '\0';
    std::snprintf(out, LINE_BYTES, " %-8.8s%-4.4s%s %02d-%02d-%02d %02d:%02d %04X %-14s", name,
                  e.ext, size, s.year, s.month, s.day, s.hour, s.minute,
                  static_cast<unsigned>(e.attribute), label);
}

// A count and a byte figure in the 20 cells of a totals line: a count of more than four
// digits takes its cells from the figure, which then shows in a unit when it must.
void format_totals(int32_t count, const char* label, uint64_t bytes, char* out) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%4d", count);
    int figure = TOTALS_CELLS - n - static_cast<int>(std::strlen(label)) - 1;
    char shown[FIGURE_BYTES];
    format_bytes(bytes, figure, shown, sizeof shown);
    std::snprintf(out, LINE_BYTES, "%s%s %s", digits, label, shown);
}

// The directory text in the 50 cells before the mark totals; a longer one shows its end, with
// the drive and "…" in front, cut on whole characters.
void fit_path(const char* path, char* out) {
    int length = static_cast<int>(strnlen(path, LINE_BYTES - 1));
    if (length <= PATH_CELLS) {
        std::snprintf(out, LINE_BYTES, "%s", path);
        return;
    }
    const int head = 3; // "A:\"
    const int room = PATH_CELLS - head - static_cast<int>(sizeof TEXT_ELLIPSIS - 1);
    int i = head;
    while (i < length && length - i > room)
        i += is_lead_byte(static_cast<uint8_t>(path[i])) && i + 1 < length ? 2 : 1;
    std::snprintf(out, LINE_BYTES, "%.*s%s%s", head, path, TEXT_ELLIPSIS, path + i);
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
    char line[LINE_BYTES], fitted[LINE_BYTES];
    fit_path(path, fitted);
    std::snprintf(line, sizeof line, " PATH = %-60.60s", fitted);
    put_text(1, 3, line, COLOR_TEXT);
    // Used is what is not free, so the three figures add up by construction.
    char total[FIGURE_BYTES], used[FIGURE_BYTES], free[FIGURE_BYTES];
    uint64_t disk = list_totals.disk_bytes;
    uint64_t avail = list_totals.free_bytes < disk ? list_totals.free_bytes : disk;
    format_bytes(disk, FIGURE_CELLS, total, sizeof total);
    format_bytes(disk - avail, FIGURE_CELLS, used, sizeof used);
    format_bytes(avail, FIGURE_CELLS, free, sizeof free);
    char disk_line[3 * FIGURE_BYTES + 32];
    std::snprintf(disk_line, sizeof disk_line, "Total:%s      Used:%s      Free:%s ", total, used,
                  free);
    put_text(20, 1, disk_line, COLOR_TEXT);
}

// The real name of the entry under the cursor, in Shift-JIS, when the list shows it by an
// alias (a name that is not the host name read in Shift-JIS); false when it has none.
bool real_name_of(const EntryTable& table, int32_t position, char (&sjis)[REAL_NAME_BYTES]) {
    const char* host =
        holds_entry(table, position) ? stored_host_name(table, table.entries[position]) : nullptr;
    if (!host)
        return false;
    char joined[FILE_NAME_BYTES];
    shown_host_name(host, sjis, sizeof sjis);
    entry_file_name(table.entries[position], joined);
    return std::strcmp(sjis, joined) != 0;
}

// Row 24 under the list: the real name of the entry under the cursor, else blanks.
void draw_real_name(const EntryTable& table, int32_t position) {
    char line[LINE_BYTES];
    std::snprintf(line, sizeof line, "%-80s", "");
    put_text(0, NAME_ROW, line, COLOR_TEXT);
    char sjis[REAL_NAME_BYTES];
    if (!real_name_of(table, position, sjis))
        return;
    char shown[NAME_ROW_CELLS + 1];
    cut_text(sjis, NAME_ROW_CELLS, shown);
    put_text(1, NAME_ROW, shown, COLOR_TEXT);
}

// A screen of 24 rows shows no row 24 under the list: the real name goes into the room the
// entry line leaves after the attribute, cut on a whole character with a mark (Shift-JIS
// takes one cell a byte).
void draw_real_name_on_entry_line(const EntryTable& table, int32_t position) {
    char sjis[REAL_NAME_BYTES];
    if (!real_name_of(table, position, sjis))
        return;
    constexpr int MARK = static_cast<int>(sizeof TEXT_ELLIPSIS - 1);
    char shown[ENTRY_NAME_ROOM + 1];
    const bool whole = std::strlen(sjis) <= static_cast<size_t>(ENTRY_NAME_ROOM);
    cut_text(sjis, whole ? ENTRY_NAME_ROOM : ENTRY_NAME_ROOM - MARK, shown);
    put_text(ENTRY_NAME_COLUMN, 4, shown, COLOR_TEXT);
    if (!whole)
        put_text(static_cast<int16_t>(ENTRY_NAME_COLUMN + std::strlen(shown)), 4, TEXT_ELLIPSIS,
                 COLOR_TEXT);
}
} // namespace

void format_bytes(uint64_t bytes, int width, char* out, size_t size) {
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    constexpr int LAST_UNIT = 5;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bytes));
    if (n > width) {
        // The unit that leaves fewer than four digits before the point, one decimal if there
        // is room for it; a larger unit when even that is too wide.
        double value = static_cast<double>(bytes) / 1024;
        int unit = 0;
        while (value >= 1024 && unit < LAST_UNIT) {
            value /= 1024;
            ++unit;
        }
        for (;;) {
            n = std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
            if (n > width)
                n = std::snprintf(text, sizeof text, "%.0f %s", value, UNITS[unit]);
            if (n <= width || unit == LAST_UNIT)
                break;
            value /= 1024;
            ++unit;
        }
    }
    std::snprintf(out, size, "%*s", width, text);
}

namespace {
// One row of the list: the entry at `position`, or blanks when there is none.
void draw_row(const EntryTable& table, int32_t position, int16_t column, int16_t row) {
    char text[LINE_BYTES];
    const DirEntry* e = holds_entry(table, position) ? &table.entries[position] : nullptr;
    if (e)
        format_entry_text(table, *e, text);
    else
        std::snprintf(text, sizeof text, "%-38s", "");
    int16_t x = static_cast<int16_t>(column * COLUMN_WIDTH);
    int16_t y = static_cast<int16_t>(row + LIST_TOP);
    put_text(static_cast<int16_t>(x + 2), y, text, COLOR_TEXT);
    put_text(x, y, e && e->mark != 0 ? " *" : "  ", COLOR_TEXT);
}
} // namespace

void draw_list(const EntryTable& table, int32_t first) {
    bool blank = false;
    int32_t p = first;
    for (int16_t c = 0; c < 2; ++c) {
        for (int16_t r = 0; r < PAGE_ROWS; ++r, ++p) {
            if (!holds_entry(table, p))
                blank = true;
            draw_row(table, blank ? -1 : p, c, r);
        }
    }
}

void draw_entry(const EntryTable& table, int32_t position) {
    CursorPos at = cursor_at(position);
    draw_row(table, position, at.column, at.row);
}

void draw_status(int32_t position, const EntryTable& table, const char* path, int32_t page) {
    if (header_missing())
        draw_header(path);
    char line[LINE_BYTES];
    format_totals(list_totals.file_count, "Files", list_totals.file_bytes, line);
    put_text(59, 4, line, COLOR_TEXT);
    format_totals(list_totals.mark_count, "Marks", list_totals.mark_bytes, line);
    put_text(59, 3, line, COLOR_TEXT);
    char number[24];
    std::snprintf(number, sizeof number, " Page %2d", page + 1);
    std::snprintf(line, sizeof line, "%-*s", PAGE_CELLS, number);
    put_text(1, 1, line, COLOR_TEXT);
    if (holds_entry(table, position))
        format_entry_line(table.entries[position], line);
    else
        std::snprintf(line, sizeof line, "%-58s", "");
    put_text(1, 4, line, COLOR_TEXT);
    if (vram_shown_rows() < VRAM_ROWS)
        draw_real_name_on_entry_line(table, position);
    if (message_up())
        redraw_message();
    else
        draw_real_name(table, position);
}

void set_real_names(bool on) {
    real_names = on;
}

bool real_names_shown() {
    return real_names;
}

void paint_bar(const CursorPos& c, ColorCode color) {
    paint_attr(static_cast<int16_t>(c.column * 40 + 2), static_cast<int16_t>(c.row + 6), 37, color);
}
