// The row rule and moving by rows over the viewed text.
#include "viewer/text_rows.h"

namespace {
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

// Appends a character's cells to the row; a TAB as `width` spaces.
void append(TextRow* row, const TextChar& c, int width) {
    for (int i = 0; i < width; ++i)
        row->text[row->cells + i] = c.kind == CHAR_TAB ? ' ' : static_cast<char>(c.bytes[i]);
    row->cells += width;
}

// The first byte of the run of text that ends before `at`: the byte after the row-ending
// byte before it, or the start of the text.
uint64_t run_start(ViewText& t, uint64_t at) {
    while (at > t.start && !is_break_byte(t, text_byte(t, at - 1)))
        --at;
    return at;
}

// The start of the line before the row that begins at `at`: the row-ending bytes right
// before `at` (CR LF is one line end) belong to that line.
uint64_t line_before(ViewText& t, uint64_t at) {
    uint8_t b = text_byte(t, at - 1);
    if (is_break_byte(t, b)) {
        --at;
        if (b == LF && at > t.start && text_byte(t, at - 1) == CR)
            --at;
    }
    return run_start(t, at);
}
} // namespace

void cut_row(ViewText& t, TextPos at, TextRow* row) {
    row->cells = 0;
    row->last = false;
    TextPos pos = at;
    for (;;) {
        TextChar c = read_char(t, pos);
        if (c.kind == CHAR_END) {
            row->last = row->cells + EOF_MARK_CELLS <= ROW_CELLS;
            break;
        }
        if (c.kind == CHAR_BREAK) {
            pos = c.next;
            break;
        }
        int width = c.kind == CHAR_TAB ? TAB_CELLS - row->cells % TAB_CELLS : c.cells;
        if (row->cells + width > ROW_CELLS)
            break;
        append(row, c, width);
        pos = c.next;
        if (row->cells == ROW_CELLS) {
            TextChar after = read_char(t, pos);
            if (after.kind == CHAR_BREAK)
                pos = after.next;
            break;
        }
    }
    row->text[row->cells] = '\0';
    row->next = pos;
}

TextPos text_start(const ViewText& t) {
    return {t.start, 0};
}

TextPos rows_back(ViewText& t, TextPos row, int n) {
    TextPos found[ROWS_BACK_MAX];
    if (n > ROWS_BACK_MAX)
        n = ROWS_BACK_MAX;
    while (n > 0 && row.offset > t.start) {
        // The rows of the line before, each kept in turn in a ring of the last n.
        TextPos q = {line_before(t, row.offset), 0};
        TextPos line = q;
        int count = 0;
        while (q.offset < row.offset) {
            found[count % n] = q;
            ++count;
            TextRow r;
            cut_row(t, q, &r);
            if (r.last)
                break;
            q = r.next;
        }
        if (count >= n)
            return found[(count - n) % n];
        n -= count;
        row = line;
    }
    return row.offset > t.start ? row : text_start(t);
}

TextPos rows_forward(ViewText& t, TextPos top, int n) {
    TextPos at[ROWS_BACK_MAX + 1];
    if (n > ROWS_BACK_MAX)
        n = ROWS_BACK_MAX;
    at[0] = top;
    TextPos pos = top;
    for (int i = 0; i < n + PAGE_ROWS - 1; ++i) {
        TextRow r;
        cut_row(t, pos, &r);
        if (r.last) {
            int last_top = i - (PAGE_ROWS - 1);
            return at[last_top < 0 ? 0 : last_top < n ? last_top : n];
        }
        pos = r.next;
        if (i < n)
            at[i + 1] = pos;
    }
    return at[n];
}

TextPos last_page(ViewText& t) {
    TextPos end = {t.end, 0};
    if (t.end <= t.start)
        return text_start(t);
    TextPos before = rows_back(t, end, 1);
    TextRow r;
    cut_row(t, before, &r);
    return rows_back(t, r.last ? before : r.next, PAGE_ROWS - 1);
}

TextPos row_holding(ViewText& t, uint64_t offset) {
    TextPos q = line_start(t, offset);
    for (;;) {
        TextRow r;
        cut_row(t, q, &r);
        if (r.last || r.next.offset > offset)
            return q;
        q = r.next;
    }
}

TextPos line_start(ViewText& t, uint64_t offset) {
    if (offset <= t.start)
        return text_start(t);
    return {run_start(t, offset), 0};
}
