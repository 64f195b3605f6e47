// The glyph tables: single-width codes, the JIS X 0208 pairs and code page 932's IBM
// extension rows through code page 932, the PC-9801's own double-byte rows 9 to 12, and the
// fit of each glyph to its cells.
#include "platform/term/glyph.h"

#include "platform/codepage.h"
#include "platform/pc98/vram.h"
#include "platform/sjis.h"

#include <locale.h>
#include <wchar.h>

namespace {
constexpr uint16_t INVALID_LEFT = 0xFFE0;
constexpr uint16_t INVALID_RIGHT = 0x0060;

// The ruled-line pieces 0x8F-0x9F; 0x94 and 0x97 are no pieces and show the placeholder.
constexpr char32_t PIECES[17] = {U'┼', U'┴', U'┬', U'┤', U'├', 0,    U'─', U'│', 0,
                                 U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯'};

// What continues a double-width ruled-line piece U+2500-U+254B into its second cell: its
// right arm, light (l) or heavy (h), the dashed line itself (d), or nothing (.).
constexpr char BOX_RIGHT_ARM[] = "lh..dd..dd..lhlh"
                                 "....lhlh....lhll"
                                 "lhhh........llhh"
                                 "llhhllhhllhhllhh"
                                 "llllhlhhhlhh";

// Row 10, cells 69-94: half-width katakana with a voiced (ﾞ) or semi-voiced (ﾟ) mark.
constexpr char32_t ROW10_MARKED[26][2] = {
    {U'ｳ', U'ﾞ'}, {U'ｶ', U'ﾞ'}, {U'ｷ', U'ﾞ'}, {U'ｸ', U'ﾞ'}, {U'ｹ', U'ﾞ'}, {U'ｺ', U'ﾞ'},
    {U'ｻ', U'ﾞ'}, {U'ｼ', U'ﾞ'}, {U'ｽ', U'ﾞ'}, {U'ｾ', U'ﾞ'}, {U'ｿ', U'ﾞ'}, {U'ﾀ', U'ﾞ'},
    {U'ﾁ', U'ﾞ'}, {U'ﾂ', U'ﾞ'}, {U'ﾃ', U'ﾞ'}, {U'ﾄ', U'ﾞ'}, {U'ﾊ', U'ﾞ'}, {U'ﾊ', U'ﾟ'},
    {U'ﾋ', U'ﾞ'}, {U'ﾋ', U'ﾟ'}, {U'ﾌ', U'ﾞ'}, {U'ﾌ', U'ﾟ'}, {U'ﾍ', U'ﾞ'}, {U'ﾍ', U'ﾟ'},
    {U'ﾎ', U'ﾞ'}, {U'ﾎ', U'ﾟ'}};

// Row 10, cells 64-68: half-width forms that Unicode lacks; their full-width letters.
constexpr char32_t ROW10_SMALL[5] = {U'ヰ', U'ヱ', U'ヮ', U'ヵ', U'ヶ'};

// Row 11, cells 80-94: half-width quotes and brackets.
constexpr char32_t ROW11_TAIL[15] = {U'’',  U'¨',  U'‘',  U'“',  U'〔', U'〕', U'〈', U'〉',
                                     U'《', U'》', U'『', U'』', U'【', U'】', U'‒'};

constexpr Glyph single(char32_t c) {
    return {c, 0, 1};
}

constexpr Glyph missing_pair() {
    return {GLYPH_MISSING_WIDE, 0, 2};
}

char32_t box_right(char32_t c) {
    if (c < 0x2500 || c >= 0x2500 + sizeof BOX_RIGHT_ARM - 1)
        return U' ';
    switch (BOX_RIGHT_ARM[c - 0x2500]) {
    case 'l':
        return U'─';
    case 'h':
        return U'━';
    case 'd':
        return c;
    default:
        return U' ';
    }
}

// A character over the two cells of a pair: a double-width one alone, a single-width
// ruled-line piece continued by its right arm, any other single-width one and a blank.
Glyph full_width(char32_t c) {
    int w = c ? glyph_width(c) : 0;
    if (w == 2)
        return {c, 0, 2};
    if (w == 1)
        return {c, box_right(c), 2};
    return missing_pair();
}

// A half-width character of rows 9-11 over the two cells of its pair: it, then a blank.
Glyph half_width(char32_t c) {
    int w = glyph_width(c);
    if (w == 2)
        return {c, 0, 2};
    if (w == 1)
        return {c, U' ', 2};
    return missing_pair();
}

Glyph row9(int cell) {
    char32_t c = static_cast<char32_t>(0x20 + cell);
    if (c == 0x5C)
        c = U'¥';
    else if (c == 0x7E)
        c = U'‾';
    return half_width(c);
}

Glyph row10(int cell) {
    if (cell <= 63)
        return half_width(static_cast<char32_t>(0xFF60 + cell));
    if (cell <= 68)
        return {ROW10_SMALL[cell - 64], 0, 2};
    return {ROW10_MARKED[cell - 69][0], ROW10_MARKED[cell - 69][1], 2};
}

Glyph row11(int cell) {
    if (cell == 1)
        return half_width(U' ');
    if (cell == 2)
        return half_width(U'”');
    if (cell == 3)
        return half_width(U'„');
    if (cell <= 79)
        return half_width(static_cast<char32_t>(0x2500 + cell - 4));
    return half_width(ROW11_TAIL[cell - 80]);
}

Glyph row12(int cell) {
    if (cell < 4 || cell > 79)
        return missing_pair();
    return full_width(static_cast<char32_t>(0x2500 + cell - 4));
}

uint16_t jis_to_sjis(int j1, int j2) {
    int s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    int s2 = j1 % 2 ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
    return static_cast<uint16_t>(s1 * 256 + s2);
}

// The first IBM extension row, as sjis_to_jis gives it for the first byte 0xFA.
constexpr int IBM_FIRST_ROW = 0x93;
constexpr int KNOWN_ROWS = SJIS_LAST_ROW - 0x21 + 1;

// The rows a pair can come from: JIS X 0208's 94 and the IBM extension rows after them.
bool known_row(int j1) {
    return (j1 >= 0x21 && j1 <= 0x7E) ||
           (j1 >= IBM_FIRST_ROW && j1 <= static_cast<int>(SJIS_LAST_ROW));
}

// The Unicode character of row j1 and cell j2 through code page 932, looked up once.
char32_t cp932_char(int j1, int j2) {
    static char32_t known[KNOWN_ROWS * 94];
    static bool looked[KNOWN_ROWS * 94];
    int k = (j1 - 0x21) * 94 + (j2 - 0x21);
    if (!looked[k]) {
        known[k] = cp932_code_to_unicode(jis_to_sjis(j1, j2));
        looked[k] = true;
    }
    return known[k];
}

// The glyph of a well-formed pair, row j1 (a known row) and cell j2 (0x21-0x7E).
Glyph pair_glyph(int j1, int j2) {
    int row = j1 - 0x20;
    int cell = j2 - 0x20;
    switch (row) {
    case 9:
        return row9(cell);
    case 10:
        return row10(cell);
    case 11:
        return row11(cell);
    case 12:
        return row12(cell);
    default:
        return full_width(cp932_char(j1, j2));
    }
}

Glyph single_glyph(uint16_t code, uint16_t before) {
    if (code >= 0x20 && code <= 0x7E)
        return single(code == INVALID_RIGHT && before == INVALID_LEFT ? GLYPH_PLACEHOLDER : code);
    if (code >= 0xA1 && code <= 0xDF)
        return single(0xFF61 + (code - 0xA1));
    if (code >= 0x8F && code <= 0x9F && PIECES[code - 0x8F])
        return single(PIECES[code - 0x8F]);
    return single(GLYPH_PLACEHOLDER);
}

bool is_left_half(uint16_t code) {
    int high = code >> 8;
    return high >= 0x21 && high <= 0x7E && known_row((code & 0xFF) + 0x20);
}

locale_t utf8_ctype() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}
} // namespace

Glyph glyph_at(const uint16_t* codes, int index) {
    if (index < 0 || index >= VRAM_CELLS)
        return single(GLYPH_PLACEHOLDER);
    uint16_t code = codes[index];
    if (code < 0x100)
        return single_glyph(code, index > 0 ? codes[index - 1] : 0);
    bool partner = index % VRAM_COLUMNS < VRAM_COLUMNS - 1 && codes[index + 1] == code + 0x80;
    if (!is_left_half(code) || !partner)
        return single(GLYPH_PLACEHOLDER);
    return pair_glyph((code & 0xFF) + 0x20, code >> 8);
}

int glyph_width(char32_t c) {
    if (c >= 0x20 && c < 0x7F)
        return 1;
    locale_t loc = utf8_ctype();
    if (loc == static_cast<locale_t>(0))
        return c >= 0x1100 && !(c >= 0xFF61 && c <= 0xFF9F) && !(c >= 0x2500 && c < 0x2600) ? 2 : 1;
    locale_t before = uselocale(loc);
    int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(before);
    return w < 0 ? 0 : w;
}

bool glyph_width_certain(char32_t c) {
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xFF61 && c <= 0xFF9F))
        return true;
    return glyph_width(c) == 2;
}
