// Telling the encoding of a viewed file and reading its characters as Shift-JIS. Shift-JIS
// passes through as it is (iconv's code page 932 stops at the PC-9801's own rows 9 to 12,
// which the screen shows); the characters of the other encodings are converted through
// iconv, each distinct one once.
#include "viewer/text_codes.h"
#include "platform/codepage.h"
#include "platform/sjis.h"

namespace {
constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t SO = 0x0E;
constexpr uint8_t SI = 0x0F;
constexpr uint8_t ESC = 0x1B;
constexpr uint16_t NO_FORM = 0xFFFF; // a conversion that gave nothing

// The character sets that ISO-2022-JP designates.
enum Shift : uint8_t {
    SHIFT_ASCII,
    SHIFT_ROMAN,
    SHIFT_KANA,
    SHIFT_JIS0208,
    SHIFT_JIS0212,
    SHIFT_JIS0213_1,
    SHIFT_JIS0213_2,
};

// The double-byte sets as EUC-JP holds them: eucJP-ms pairs and its JIS X 0212 after 0x8F,
// JIS X 0213 plane 1 pairs and plane 2 after 0x8F.
enum EucSet : uint8_t { EUC_0208, EUC_0212, EUC_0213_1, EUC_0213_2 };

bool is_kana(uint8_t b) {
    return b >= 0xA1 && b <= 0xDF;
}

bool is_euc_byte(uint8_t b) {
    return b >= 0xA1 && b <= 0xFE;
}

TextPos advanced(TextPos at, uint64_t n) {
    return {at.offset + n, at.shift};
}

TextChar single(uint8_t b, TextPos next) {
    return {CHAR_TEXT, 1, {b, 0}, next};
}

TextChar placeholder(int cells, TextPos next) {
    return {CHAR_TEXT, static_cast<uint8_t>(cells), {TEXT_PLACEHOLDER, TEXT_PLACEHOLDER}, next};
}

// A code page 932 code (one byte below 0x100, else first * 256 + second) as the character it
// shows, or `cells` placeholders when there is none or the screen could not show it.
TextChar from_code(uint16_t code, int cells, TextPos next) {
    if (code < 0x100) {
        uint8_t b = static_cast<uint8_t>(code);
        return (b >= 0x20 && b < 0x7F) || is_kana(b) ? single(b, next) : placeholder(cells, next);
    }
    uint8_t first = static_cast<uint8_t>(code >> 8);
    uint8_t second = static_cast<uint8_t>(code & 0xFF);
    if (code == NO_FORM || !is_dos_lead_byte(first) || !is_dos_trail_byte(second))
        return placeholder(cells, next);
    return {CHAR_TEXT, 2, {first, second}, next};
}

uint16_t code_of(const uint8_t* cp932, int n) {
    if (n == 1)
        return cp932[0];
    return n == 2 ? static_cast<uint16_t>(cp932[0] << 8 | cp932[1]) : NO_FORM;
}

// An EUC-JP pair of the set `set` (both bytes 0xA1-0xFE) as code page 932, looked up in iconv
// once per character. A JIS X 0208 pair that eucJP-ms lacks is read as JIS X 0213, which
// holds it in EUC-JIS-2004 text.
uint16_t euc_code(EucSet set, uint8_t first, uint8_t second) {
    static uint16_t pairs[4][94 * 94]; // 0: not looked up yet
    uint16_t& known = pairs[set][(first - 0xA1) * 94 + (second - 0xA1)];
    if (known == 0) {
        bool plane2 = set == EUC_0212 || set == EUC_0213_2;
        uint8_t in[3] = {0x8F, first, second};
        uint8_t out[2];
        bool x0213 = set >= EUC_0213_1;
        int n = euc_jp_to_cp932(plane2 ? in : in + 1, plane2 ? 3 : 2, x0213, out);
        known = code_of(out, n);
        if (known == NO_FORM && set == EUC_0208)
            known = euc_code(EUC_0213_1, first, second);
    }
    return known;
}

// A Unicode character as code page 932, through a small cache in front of iconv.
uint16_t unicode_code(char32_t c) {
    struct Entry {
        char32_t c;
        uint16_t code;
    };
    static Entry cache[4096]; // c 0: empty
    Entry& e = cache[c % 4096];
    if (e.c != c) {
        uint8_t out[2];
        e = {c, code_of(out, unicode_to_cp932(c, out))};
    }
    return e.code;
}

// Whether a character takes two cells where terminals show it (the wide East Asian ranges),
// for the placeholders of one that Shift-JIS lacks.
bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// A byte below 0x80, read the same way in every encoding: TAB, a row-ending control (CR LF
// taken as one line end; every one of them returns ISO-2022-JP to ASCII), DEL as a
// placeholder, or an ASCII character.
TextChar ascii_char(ViewText& t, TextPos at, uint8_t b) {
    TextPos next = advanced(at, 1);
    if (b == TAB)
        return {CHAR_TAB, 0, {0, 0}, next};
    if (b < 0x20) {
        next.shift = SHIFT_ASCII;
        if (b == CR && next.offset < t.end && text_byte(t, next.offset) == LF)
            ++next.offset;
        return {CHAR_BREAK, 0, {0, 0}, next};
    }
    return b == 0x7F ? placeholder(1, next) : single(b, next);
}

TextChar sjis_char(ViewText& t, TextPos at, uint8_t b) {
    if (is_kana(b))
        return single(b, advanced(at, 1));
    if (is_dos_lead_byte(b) && at.offset + 1 < t.end) {
        uint8_t second = text_byte(t, at.offset + 1);
        if (is_dos_trail_byte(second))
            return {CHAR_TEXT, 2, {b, second}, advanced(at, 2)};
    }
    return placeholder(1, advanced(at, 1));
}

TextChar euc_char(ViewText& t, TextPos at, uint8_t b) {
    uint64_t left = t.end - at.offset;
    uint8_t b1 = left > 1 ? text_byte(t, at.offset + 1) : 0;
    if (b == 0x8E && is_kana(b1))
        return single(b1, advanced(at, 2));
    if (b == 0x8F && is_euc_byte(b1) && left > 2) {
        uint8_t b2 = text_byte(t, at.offset + 2);
        if (is_euc_byte(b2))
            return from_code(euc_code(EUC_0212, b1, b2), 2, advanced(at, 3));
    }
    if (is_euc_byte(b) && is_euc_byte(b1))
        return from_code(euc_code(EUC_0208, b, b1), 2, advanced(at, 2));
    return placeholder(1, advanced(at, 1));
}

TextChar utf8_char(ViewText& t, TextPos at, uint8_t b) {
    int n = utf8_sequence_length(b);
    char bytes[4];
    char32_t c = 0;
    if (n > 1 && n <= 4 && t.end - at.offset >= static_cast<uint64_t>(n)) {
        for (int i = 0; i < n; ++i)
            bytes[i] = static_cast<char>(text_byte(t, at.offset + static_cast<uint64_t>(i)));
        if (decode_utf8(bytes, static_cast<size_t>(n), &c) == n)
            return from_code(unicode_code(c), is_wide(c) ? 2 : 1,
                             advanced(at, static_cast<uint64_t>(n)));
    }
    return placeholder(1, advanced(at, 1));
}

// The escape sequence of ISO-2022-JP at `at`: its length and the character set it
// designates in `*shift` (an announcer that designates nothing keeps it); 0 for an escape
// that designates nothing the viewer reads.
int designation(ViewText& t, uint64_t at, uint8_t* shift) {
    struct Sequence {
        const char* bytes;
        int8_t shift; // -1: keep
    };
    static const Sequence SEQUENCES[] = {
        {"(B", SHIFT_ASCII},      {"(J", SHIFT_ROMAN},      {"(H", SHIFT_ROMAN},
        {"(I", SHIFT_KANA},       {"$@", SHIFT_JIS0208},    {"$B", SHIFT_JIS0208},
        {"$(B", SHIFT_JIS0208},   {"$(D", SHIFT_JIS0212},   {"$(O", SHIFT_JIS0213_1},
        {"$(Q", SHIFT_JIS0213_1}, {"$(P", SHIFT_JIS0213_2}, {"&@", -1},
    };
    for (const Sequence& s : SEQUENCES) {
        int n = 0;
        while (s.bytes[n] && at + 1 + n < t.end &&
               text_byte(t, at + 1 + static_cast<uint64_t>(n)) == static_cast<uint8_t>(s.bytes[n]))
            ++n;
        if (s.bytes[n] == '\0') {
            if (s.shift >= 0)
                *shift = static_cast<uint8_t>(s.shift);
            return n + 1;
        }
    }
    return 0;
}

TextChar iso2022_char(ViewText& t, TextPos at) {
    for (;;) {
        if (at.offset >= t.end)
            return {CHAR_END, 0, {0, 0}, at};
        uint8_t b = text_byte(t, at.offset);
        int n = b == ESC ? designation(t, at.offset, &at.shift) : 0;
        if (b == SO || b == SI)
            at = {at.offset + 1, b == SO ? SHIFT_KANA : SHIFT_ASCII};
        else if (n > 0)
            at.offset += static_cast<uint64_t>(n);
        else
            break;
    }
    uint8_t b = text_byte(t, at.offset);
    if (b >= 0x80)
        return placeholder(1, advanced(at, 1));
    if (b <= 0x20 || b == 0x7F || at.shift <= SHIFT_ROMAN)
        return ascii_char(t, at, b);
    if (at.shift == SHIFT_KANA)
        return b <= 0x5F ? single(b | 0x80, advanced(at, 1)) : placeholder(1, advanced(at, 1));
    uint8_t second = at.offset + 1 < t.end ? text_byte(t, at.offset + 1) : 0;
    if (second <= 0x20 || second >= 0x7F)
        return placeholder(1, advanced(at, 1));
    static const EucSet SETS[] = {EUC_0208, EUC_0212, EUC_0213_1, EUC_0213_2};
    EucSet set = SETS[at.shift - SHIFT_JIS0208];
    return from_code(euc_code(set, b | 0x80, second | 0x80), 2, advanced(at, 2));
}

// Detection. Each reading is scored by the bytes that break its rules (16 each) and by the
// half-width katakana it finds (1 each: common when another encoding's double-byte text is
// read as Shift-JIS, rare in real text).
constexpr int BROKEN = 16;

int sjis_score(const uint8_t* s, uint32_t n, bool whole) {
    int score = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = s[i];
        if (b < 0x80)
            continue;
        if (is_kana(b))
            score += 1;
        else if (!is_dos_lead_byte(b))
            score += BROKEN;
        else if (i + 1 < n ? is_dos_trail_byte(s[i + 1]) : !whole)
            ++i;
        else
            score += BROKEN;
    }
    return score;
}

int euc_score(const uint8_t* s, uint32_t n, bool whole) {
    int score = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = s[i];
        if (b < 0x80)
            continue;
        uint32_t need = b == 0x8F ? 3 : 2;
        if (i + need > n) {
            score += whole ? BROKEN : 0;
            break;
        }
        if (b == 0x8E && is_kana(s[i + 1])) {
            score += 1;
            ++i;
        } else if (b == 0x8F && is_euc_byte(s[i + 1]) && is_euc_byte(s[i + 2])) {
            i += 2;
        } else if (is_euc_byte(b) && is_euc_byte(s[i + 1])) {
            score += euc_code(EUC_0208, b, s[i + 1]) == NO_FORM ? BROKEN : 0;
            ++i;
        } else {
            score += BROKEN;
        }
    }
    return score;
}

// Well-formed UTF-8 sequences of two or more bytes, and the bytes that break the rules.
void utf8_count(const uint8_t* s, uint32_t n, bool whole, int* sequences, int* broken) {
    *sequences = 0;
    *broken = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t len = static_cast<uint32_t>(utf8_sequence_length(s[i]));
        if (len > 1 && i + len > n && !whole)
            return;
        char32_t c;
        if (len == 1) {
            ++i;
        } else if (len > 1 && decode_utf8(reinterpret_cast<const char*>(s + i), n - i, &c) > 0) {
            ++*sequences;
            i += len;
        } else {
            ++*broken;
            ++i;
        }
    }
}

bool designates_jis(const uint8_t* s, uint32_t n) {
    for (uint32_t i = 0; i + 2 < n; ++i)
        if (s[i] == ESC && (s[i + 1] == '$' || (s[i + 1] == '(' && s[i + 2] == 'I')))
            return true;
    return false;
}
} // namespace

// The rule, on the first CODE_SAMPLE_BYTES of the file:
//  1. The UTF-8 byte-order mark at the start: UTF-8.
//  2. No byte of 0x80 or above: ISO-2022-JP when an escape sequence designates a Japanese
//     character set (ESC $ ..., or ESC ( I for katakana), else Shift-JIS (ASCII reads alike
//     in all of them).
//  3. At least one well-formed UTF-8 sequence of two or more bytes, and at most one byte
//     that breaks UTF-8's rules for every 64 such sequences: UTF-8. Shift-JIS and EUC-JP
//     text breaks them at nearly every double-byte character.
//  4. Otherwise the sample is scored as Shift-JIS and as EUC-JP: 16 for every byte that
//     breaks the encoding's rules (for EUC-JP also every pair that names no character of
//     code page 932), 1 for every half-width katakana. EUC-JP when its score is lower,
//     else Shift-JIS.
// A character cut off by the end of a sample that is not the whole file counts as whole.
TextCode detect_code(const uint8_t* s, uint32_t n, bool whole) {
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return CODE_UTF8;
    bool high = false;
    for (uint32_t i = 0; i < n && !high; ++i)
        high = s[i] >= 0x80;
    if (!high)
        return designates_jis(s, n) ? CODE_ISO_2022_JP : CODE_SHIFT_JIS;
    int sequences, broken;
    utf8_count(s, n, whole, &sequences, &broken);
    if (sequences > 0 && broken * 64 <= sequences)
        return CODE_UTF8;
    return euc_score(s, n, whole) < sjis_score(s, n, whole) ? CODE_EUC_JP : CODE_SHIFT_JIS;
}

const char* code_name(TextCode code) {
    static const char* const NAMES[TEXT_CODES] = {"Shift-JIS", "EUC-JP", "UTF-8", "ISO-2022-JP"};
    return NAMES[code < TEXT_CODES ? code : 0];
}

TextChar read_char(ViewText& t, TextPos at) {
    if (t.code == CODE_ISO_2022_JP)
        return iso2022_char(t, at);
    if (at.offset >= t.end)
        return {CHAR_END, 0, {0, 0}, at};
    uint8_t b = text_byte(t, at.offset);
    if (b < 0x80)
        return ascii_char(t, at, b);
    switch (t.code) {
    case CODE_EUC_JP:
        return euc_char(t, at, b);
    case CODE_UTF8:
        return utf8_char(t, at, b);
    default:
        return sjis_char(t, at, b);
    }
}
