// The row rule: tables of byte strings and the rows cut from them, and moving by rows.
#include "viewer/text_rows.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using Rows = std::vector<std::string>;

struct RowCase {
    const char* what;
    std::string bytes;
    Rows rows; // every row as cut_row gives it, the last with "[EOF]" after its text
};

std::string x(int n) {
    return std::string(static_cast<size_t>(n), 'x');
}

std::string spaces(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

const std::string RA = "\x82\xE7"; // ら

const RowCase SHIFT_JIS_ROWS[] = {
    {"CR LF ends one line", "a\r\nb", {"a", "b[EOF]"}},
    {"LF ends one line", "a\nb", {"a", "b[EOF]"}},
    {"CR ends one line", "a\rb", {"a", "b[EOF]"}},
    {"LF LF: a blank line", "a\n\nb", {"a", "", "b[EOF]"}},
    {"CR CR: a blank line", "a\r\rb", {"a", "", "b[EOF]"}},
    {"LF CR: two line ends", "a\n\rb", {"a", "", "b[EOF]"}},
    {"CR LF CR LF: a blank line", "a\r\n\r\nb", {"a", "", "b[EOF]"}},
    {"three blank lines, LF", "a\n\n\n\nb", {"a", "", "", "", "b[EOF]"}},
    {"a line of 80 cells, then the next line", x(80) + "\r\ny", {x(80), "y[EOF]"}},
    {"a line of 80 cells and LF, then a blank line", x(80) + "\n\ny", {x(80), "", "y[EOF]"}},
    {"a line of 81 cells goes on", x(81) + "\r\n", {x(80), "x", "[EOF]"}},
    {"a line of 160 cells", x(160) + "\r\ny", {x(80), x(80), "y[EOF]"}},
    {"NUL and form feed end their rows", std::string("a\0b\fc", 5), {"a", "b", "c[EOF]"}},
    {"a 0x1A inside ends its row; the last one ends the text",
     "a\x1A"
     "b\r\n\x1A",
     {"a", "b", "[EOF]"}},
    {"TAB to the next 4-cell stop", "a\tb\tc", {"a   b   c[EOF]"}},
    {"TABs past 80 cells go on in the next row",
     std::string(21, '\t') + "<img>",
     {spaces(80), spaces(4) + "<img>[EOF]"}},
    {"a TAB that reaches cell 80 exactly", x(78) + "\tz", {x(78) + "  ", "z[EOF]"}},
    {"a double-byte character at cell 79 starts the next row",
     x(79) + RA + "b",
     {x(79), RA + "b[EOF]"}},
    {"a double-byte character in cells 79-80", x(78) + RA + "\r\nb", {x(78) + RA, "b[EOF]"}},
    {"half-width katakana take one cell", x(79) + "\xBC\xAA", {x(79) + "\xBC", "\xAA[EOF]"}},
    {"a first byte before a line end shows a placeholder", "a\x82\r\nb", {"a\x7F", "b[EOF]"}},
    {"a first byte at the end shows a placeholder", "a\x82", {"a\x7F[EOF]"}},
    {"a first byte before a space shows a placeholder", "\x88 b", {"\x7F b[EOF]"}},
    {"bytes that begin no character",
     "\x80\xA0\xFD\xFE\xFF\x7F",
     {"\x7F\x7F\x7F\x7F\x7F\x7F[EOF]"}},
    {"IBM extension, user-defined and PC-9801 pairs pass",
     "\xFA\x40\xF0\x40\x86\xA2",
     {"\xFA\x40\xF0\x40\x86\xA2[EOF]"}},
    {"empty file", "", {"[EOF]"}},
    {"a 0x1A alone", "\x1A", {"[EOF]"}},
    {"a text ending in a line end", "a\r\n", {"a", "[EOF]"}},
    {"a last line of 75 cells keeps the mark", x(75), {x(75) + "[EOF]"}},
    {"a last line of 76 cells puts the mark on the next row", x(76), {x(76), "[EOF]"}},
    {"a last line of 80 cells", x(80), {x(80), "[EOF]"}},
    {"a last line of 80 cells and a 0x1A", x(80) + "\x1A", {x(80), "[EOF]"}},
};

TEST(RowRule, ShiftJisRows) {
    for (const RowCase& c : SHIFT_JIS_ROWS) {
        SCOPED_TRACE(c.what);
        TestText text(c.bytes);
        EXPECT_EQ(all_rows(text.t), c.rows);
    }
}

// Going back one row from every row gives the row before it, and twenty back the row
// twenty before (or the first), in every case of the table.
void expect_back_matches_forward(ViewText& t) {
    std::vector<TextPos> starts = row_starts(t);
    for (size_t i = 1; i < starts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(rows_back(t, starts[i], 1).offset, starts[i - 1].offset);
        EXPECT_EQ(rows_back(t, starts[i], 20).offset, starts[i >= 20 ? i - 20 : 0].offset);
    }
    EXPECT_EQ(rows_back(t, starts[0], 1).offset, starts[0].offset);
}

TEST(RowRule, BackwardMovesFindTheRowsThatForwardCuts) {
    for (const RowCase& c : SHIFT_JIS_ROWS) {
        SCOPED_TRACE(c.what);
        TestText text(c.bytes);
        expect_back_matches_forward(text.t);
    }
}

struct CodeCase {
    const char* what;
    TextCode code;
    std::string bytes;
    Rows rows;
};

TEST(RowRule, RowsInEveryEncoding) {
    const std::string A = "\x82\xA0"; // あ in Shift-JIS
    const CodeCase cases[] = {
        {"UTF-8", CODE_UTF8, "a\xE3\x81\x82\r\nb", {"a" + A, "b[EOF]"}},
        {"UTF-8 byte-order mark is no text",
         CODE_UTF8,
         "\xEF\xBB\xBF"
         "a",
         {"a[EOF]"}},
        {"UTF-8 IBM extension kanji", CODE_UTF8, "\xE9\xAB\x99", {"\xFB\xFC[EOF]"}},
        {"UTF-8 half-width katakana", CODE_UTF8, "\xEF\xBD\xB1", {"\xB1[EOF]"}},
        {"UTF-8 without a Shift-JIS form: a wide one, two placeholders",
         CODE_UTF8,
         "\xF0\x9F\x98\x80|\xC3\xA9|",
         {"\x7F\x7F|\x7F|[EOF]"}},
        {"UTF-8 broken bytes, one placeholder each",
         CODE_UTF8,
         "\xE3\x81"
         "a\xC0\xAF\xED\xA0\x80",
         {"\x7F\x7F"
          "a\x7F\x7F\x7F\x7F\x7F[EOF]"}},
        {"UTF-8 cut at the end", CODE_UTF8, "a\xE3\x81", {"a\x7F\x7F[EOF]"}},
        {"UTF-8 double-width character at cell 79",
         CODE_UTF8,
         x(79) + "\xE3\x81\x82",
         {x(79), A + "[EOF]"}},
        {"EUC-JP", CODE_EUC_JP, "a\xA4\xA2\nb", {"a" + A, "b[EOF]"}},
        {"EUC-JP half-width katakana", CODE_EUC_JP, "\x8E\xB1", {"\xB1[EOF]"}},
        {"EUC-JP NEC row 13", CODE_EUC_JP, "\xAD\xA1", {"\x87\x40[EOF]"}},
        {"EUC-JP JIS X 0212 without a Shift-JIS form",
         CODE_EUC_JP,
         "\x8F\xB0\xA1|",
         {"\x7F\x7F|[EOF]"}},
        {"EUC-JP broken bytes",
         CODE_EUC_JP,
         "\xA4\r\n\x8E"
         "a",
         {"\x7F", "\x7F"
                  "a[EOF]"}},
        {"ISO-2022-JP", CODE_ISO_2022_JP, "a\x1B$B$\"\x1B(Bb\r\nc", {"a" + A + "b", "c[EOF]"}},
        {"ISO-2022-JP line end returns to ASCII",
         CODE_ISO_2022_JP,
         "\x1B$B$\"\r\n$\"",
         {A, "$\"[EOF]"}},
        {"ISO-2022-JP katakana by ESC ( I and by SO",
         CODE_ISO_2022_JP,
         "\x1B(I1\x1B(B1\x0E"
         "1\x0F"
         "1",
         {"\xB1"
          "1\xB1"
          "1[EOF]"}},
        {"ISO-2022-JP escapes at the end", CODE_ISO_2022_JP, "\x1B$B$\"\x1B(B", {A + "[EOF]"}},
        {"ISO-2022-JP a lone byte in a double-byte set",
         CODE_ISO_2022_JP,
         "\x1B$B$\r\n",
         {"\x7F", "[EOF]"}},
        {"ISO-2022-JP an escape that designates nothing ends its row",
         CODE_ISO_2022_JP,
         "a\x1B[1mb",
         {"a", "[1mb[EOF]"}},
        {"ISO-2022-JP double-byte character at cell 79",
         CODE_ISO_2022_JP,
         x(79) + "\x1B$B$\"\x1B(B",
         {x(79), A + "[EOF]"}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestText text(c.bytes, c.code);
        EXPECT_EQ(all_rows(text.t), c.rows);
        expect_back_matches_forward(text.t);
    }
}

// The row rule as a plain model over Shift-JIS lines (a control byte but TAB ends one, CR LF
// as one): the rows each line of a real file must give.
Rows model_rows(const std::string& bytes) {
    Rows rows;
    std::string row;
    int cells = 0;
    bool full = false; // the row before filled 80 cells: a line end right here is its own
    size_t end = bytes.size() && bytes.back() == '\x1A' ? bytes.size() - 1 : bytes.size();
    for (size_t i = 0; i < end;) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x20 && b != '\t') {
            i += b == '\r' && i + 1 < end && bytes[i + 1] == '\n' ? 2 : 1;
            if (!full)
                rows.push_back(row);
            row.clear();
            cells = 0;
            full = false;
            continue;
        }
        bool pair = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < end;
        int width = b == '\t' ? 4 - cells % 4 : pair ? 2 : 1;
        if (cells + width > 80) {
            rows.push_back(row);
            row.clear();
            cells = 0;
        }
        row += b == '\t' ? spaces(width) : bytes.substr(i, pair ? 2 : 1);
        cells += width;
        i += pair ? 2 : 1;
        full = cells == 80;
        if (full) {
            rows.push_back(row);
            row.clear();
            cells = 0;
        }
    }
    if (full) {
        rows.push_back("[EOF]");
    } else if (cells + 5 <= 80) {
        rows.push_back(row + "[EOF]");
    } else {
        rows.push_back(row);
        rows.push_back("[EOF]");
    }
    return rows;
}

TEST(RowRule, RealShiftJisFilesGiveTheRowsOfTheirLines) {
    for (const char* name :
         {"sjis/aozora_1684_kakinotane.txt", "sjis/vz157_README.DOC", "sjis/vz157_SAMPLE2.TXT"}) {
        SCOPED_TRACE(name);
        std::string bytes = data_file(name);
        TestText text(bytes);
        Rows rows = all_rows(text.t);
        EXPECT_EQ(rows, model_rows(bytes));
        EXPECT_GE(rows.size(), 20u);
        expect_back_matches_forward(text.t);
    }
}

TEST(RowRule, EveryEncodingOfARealFileGivesTheSameRows) {
    const std::pair<TextCode, const char*> codes[] = {
        {CODE_UTF8, "UTF-8"}, {CODE_EUC_JP, "EUC-JP-MS"}, {CODE_ISO_2022_JP, "ISO-2022-JP-3"}};
    for (const char* name : {"sjis/aozora_1684_kakinotane.txt", "sjis/vz157_README.DOC"}) {
        std::string bytes = data_file(name);
        TestText sjis(bytes);
        Rows want = all_rows(sjis.t);
        for (auto [code, charset] : codes) {
            SCOPED_TRACE(testing::Message() << name << " in " << charset);
            TestText text(iconv_text(bytes, charset, "CP932"), code);
            Rows rows = all_rows(text.t);
            ASSERT_EQ(rows.size(), want.size());
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(rows[i], want[i]) << "row " << i;
        }
    }
}

TEST(RowMoves, ForwardStopsAtTheLastPage) {
    // 30 rows and the end-of-text row: the last page begins at row 9.
    TestText text(numbered_rows("%02d\n", 30));
    std::vector<TextPos> starts = row_starts(text.t);
    ASSERT_EQ(starts.size(), 31u);
    EXPECT_EQ(rows_forward(text.t, starts[0], 1).offset, starts[1].offset);
    EXPECT_EQ(rows_forward(text.t, starts[0], 20).offset, starts[9].offset);
    EXPECT_EQ(rows_forward(text.t, starts[8], 1).offset, starts[9].offset);
    EXPECT_EQ(rows_forward(text.t, starts[9], 1).offset, starts[9].offset);
    EXPECT_EQ(last_page(text.t).offset, starts[9].offset);
    EXPECT_EQ(rows_back(text.t, starts[9], 20).offset, starts[0].offset);
}

TEST(RowMoves, OnePageOfTextHasNoOtherPage) {
    for (const std::string& bytes : {numbered_rows("%d\n", 21), std::string(), std::string("a")}) {
        TestText text(bytes);
        EXPECT_EQ(rows_forward(text.t, text_start(text.t), 1).offset, 0u);
        EXPECT_EQ(last_page(text.t).offset, 0u);
    }
}

TEST(RowMoves, LastPageOfALastLineWithoutEnd) {
    // 40 lines, the last without a line end: it holds the mark, and ends the last page.
    std::string bytes = numbered_rows("%02d\r\n", 39) + "39";
    TestText text(bytes);
    std::vector<TextPos> starts = row_starts(text.t);
    ASSERT_EQ(starts.size(), 40u);
    EXPECT_EQ(last_page(text.t).offset, starts[18].offset);
}

TEST(RowMoves, AVeryLongLineIsWalkedBackFromItsMarks) {
    // One line of 6 MB in groups of 7 cells, so that rows end at different places in the
    // group: more rows than the marks hold at their first step, so they thin out.
    std::string line;
    while (line.size() < 6000000)
        line += "x\x82\xA0\x82\xA0yz";
    TestText text(line);
    std::vector<TextPos> starts = row_starts(text.t);
    ASSERT_GT(starts.size(), 70000u);
    size_t last = starts.size() - PAGE_ROWS;
    TextPos at = last_page(text.t);
    ASSERT_EQ(at.offset, starts[last].offset);
    for (size_t i = last; i > last - 3000; --i) {
        at = rows_back(text.t, at, 1);
        ASSERT_EQ(at.offset, starts[i - 1].offset) << i;
    }
    EXPECT_GT(text.t.marks.step, 64u);
    for (size_t i : {size_t{0}, size_t{1}, size_t{1000}, size_t{40000}, size_t{65536}, last}) {
        EXPECT_EQ(row_holding(text.t, starts[i].offset + 3).offset, starts[i].offset) << i;
        EXPECT_EQ(rows_back(text.t, starts[i], 20).offset, starts[i < 20 ? 0 : i - 20].offset);
    }
}

TEST(RowMoves, RowHoldingAnOffsetInALongLine) {
    // One line of 300 cells: rows begin at 0, 80, 160, 240.
    TestText text(x(300));
    EXPECT_EQ(row_holding(text.t, 0).offset, 0u);
    EXPECT_EQ(row_holding(text.t, 79).offset, 0u);
    EXPECT_EQ(row_holding(text.t, 80).offset, 80u);
    EXPECT_EQ(row_holding(text.t, 299).offset, 240u);
    EXPECT_EQ(line_start(text.t, 299).offset, 0u);
}
} // namespace
