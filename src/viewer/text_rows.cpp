// The row rule and moving by rows over the viewed text.
#include "viewer/text_rows.h"

namespace {
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint64_t NO_LINE = UINT64_MAX;
constexpr uint64_t MARK_STEP = 64; // at first; never below ROWS_BACK_MAX, see resume()
static_assert(MARK_STEP >= ROWS_BACK_MAX);

// A row start within a line, and its number there.
struct LineRow {
    TextPos pos;
    uint64_t index;
};

// Appends a character's cells to the row; a TAB as `width` spaces.
void append(TextRow* row, const TextChar& c, int width) {
    for (int i = 0; i < width; ++i)
        row->text[row->cells + i] = c.kind == CHAR_TAB ? ' ' : static_cast<char>(c.bytes[i]);
    row->cells += width;
}

// The first byte of the run of text that ends before `at`: the byte after the row-ending
// byte before it, or the start of the text.
uint64_t run_start(ViewText& t, uint64_t at) {
    const RowMarks& m = t.marks;
    while (at > t.start && !is_break_byte(t, text_byte(t, at - 1))) {
        if (m.line != NO_LINE && at > m.line && at <= m.reach)
            return m.line; // inside the kept line, which has no row-ending byte up to there
        --at;
    }
    return at;
}

// Where to cut the rows of the line that begins at `line` from, to find those before
// `target`: with the marks of that line kept, the mark before the last one below `target`,
// which leaves at least MARK_STEP rows (more than any move back takes) before `target`; else
// the start of the line, whose marks are kept from now on.
LineRow resume(ViewText& t, uint64_t line, uint64_t target) {
    RowMarks& m = t.marks;
    if (m.line != line) {
        m.line = line;
        m.reach = line;
        m.step = MARK_STEP;
        m.count = 1;
        m.at[0] = {line, 0};
        return {m.at[0], 0};
    }
    int j = m.count - 1;
    while (j > 0 && m.at[j].offset >= target)
        --j;
    if (j > 0)
        --j;
    return {m.at[j], static_cast<uint64_t>(j) * m.step};
}

// Notes that row `index` of the kept line begins at `row`: a mark for every step-th row; when
// the marks are full, every other one goes and the step doubles.
void note_row(ViewText& t, LineRow row) {
    RowMarks& m = t.marks;
    if (row.pos.offset > m.reach)
        m.reach = row.pos.offset;
    auto next_mark = [&m, &row] {
        return row.index % m.step == 0 && row.index / m.step == static_cast<uint64_t>(m.count);
    };
    if (!next_mark())
        return;
    if (m.count == ROW_MARKS) {
        for (int i = 0; i < ROW_MARKS / 2; ++i)
            m.at[i] = m.at[2 * i];
        m.count = ROW_MARKS / 2;
        m.step *= 2;
        if (!next_mark())
            return;
    }
    m.at[m.count++] = row.pos;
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
        TextPos line = {line_before(t, row.offset), 0};
        LineRow q = resume(t, line.offset, row.offset);
        int count = 0;
        while (q.pos.offset < row.offset) {
            found[count % n] = q.pos;
            ++count;
            note_row(t, q);
            TextRow r;
            cut_row(t, q.pos, &r);
            if (r.last)
                break;
            q = {r.next, q.index + 1};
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
    if (t.size > 0)
        text_byte(t, t.size - 1); // its block settles where the text ends
    TextPos end = {t.end, 0};
    if (t.end <= t.start)
        return text_start(t);
    TextPos before = rows_back(t, end, 1);
    TextRow r;
    cut_row(t, before, &r);
    return rows_back(t, r.last ? before : r.next, PAGE_ROWS - 1);
}

TextPos row_holding(ViewText& t, uint64_t offset) {
    LineRow q = resume(t, line_start(t, offset).offset, offset + 1);
    for (;;) {
        note_row(t, q);
        TextRow r;
        cut_row(t, q.pos, &r);
        if (r.last || r.next.offset > offset)
            return q.pos;
        q = {r.next, q.index + 1};
    }
}

TextPos line_start(ViewText& t, uint64_t offset) {
    if (offset <= t.start)
        return text_start(t);
    return {run_start(t, offset), 0};
}
