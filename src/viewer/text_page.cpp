// The page drawing of the text viewer: the row rule that cuts display rows from the text, and
// the 22 rows of one page drawn from a top row. No index of row starts is kept; each page is
// cut again from offset 0, with the skip capped so that the work per key stays bounded.
#include "console/colors.h"
#include "console/screen.h"
#include "viewer/viewer.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int ROW_BYTES = 80;
constexpr int ROW_AREA_BYTES = 90; // 80 text bytes, the "[EOF]" mark and its terminator
constexpr int16_t SKIP_LIMIT = 9999;
constexpr int16_t FIRST_ROW = 1;
constexpr int16_t LAST_ROW = 22;
constexpr char EOF_MARK[] = "[EOF]";

// The byte at `offset`; past the buffer it reads as the end-of-text mark, so no scan can
// leave the buffer even if a caller's text lacks the mark.
uint8_t text_byte(const uint8_t* text, uint16_t offset) {
    return offset < VIEW_BUFFER_BYTES ? text[offset] : VIEW_END_OF_TEXT;
}

bool is_line_end(uint8_t b) {
    return b == 0x0D || b == 0x0A;
}

// Cuts one display row from `text` at `*offset` into `row` (ROW_AREA_BYTES, NUL-terminated)
// and moves the offset past what it consumed. Returns true when the row ended at 0x1A, which
// is left unconsumed. CR or LF ends a row together with one CR or LF right after it; any
// other control byte but TAB ends it alone; 80 ordinary bytes end it with nothing consumed.
bool cut_row(const uint8_t* text, uint16_t* offset, char* row) {
    int n = 0;
    while (n < ROW_BYTES) {
        uint8_t b = text_byte(text, *offset);
        if (b == 0x09 || b >= 0x20) {
            row[n++] = static_cast<char>(b);
            ++*offset;
            continue;
        }
        row[n] = '\0';
        if (b == VIEW_END_OF_TEXT)
            return true;
        ++*offset;
        if (is_line_end(b) && is_line_end(text_byte(text, *offset)))
            ++*offset;
        return false;
    }
    row[n] = '\0';
    return false;
}

// Discards `top` rows (at most SKIP_LIMIT) from offset 0; stops on a 0x1A without taking
// it, so that the page then begins with the end-of-text row.
uint16_t skip_rows(const uint8_t* text, int16_t top) {
    char row[ROW_AREA_BYTES];
    uint16_t offset = 0;
    for (int16_t skipped = 0; skipped < top && skipped < SKIP_LIMIT; ++skipped)
        if (cut_row(text, &offset, row))
            break;
    return offset;
}

void draw_row(int16_t y, const char* text, ColorCode color) {
    char line[ROW_BYTES + 1];
    std::snprintf(line, sizeof line, "%-80.80s", text);
    put_text(0, y, line, color);
}

void draw_blank_row(int16_t y) {
    char line[ROW_BYTES + 1];
    std::snprintf(line, sizeof line, "%80s", "");
    put_text(0, y, line, COLOR_CLEAR);
}
} // namespace

uint16_t draw_text_page(const uint8_t* text, int16_t top) {
    uint16_t offset = skip_rows(text, top);
    bool ended = false;
    for (int16_t y = FIRST_ROW; y <= LAST_ROW; ++y) {
        if (ended) {
            draw_blank_row(y);
            continue;
        }
        char row[ROW_AREA_BYTES];
        ended = cut_row(text, &offset, row);
        if (ended) {
            ++offset; // the page takes the 0x1A that the skip leaves
            std::strncat(row, EOF_MARK, sizeof row - std::strlen(row) - 1);
        }
        draw_row(y, row, ended ? COLOR_BAR : COLOR_CLEAR);
    }
    return offset;
}
