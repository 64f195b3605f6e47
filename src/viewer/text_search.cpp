// The viewer's search: every character of the text, read as the screen shows it, compared
// with the searched text from that character on. Shift-JIS text, which the screen shows as
// it is, is walked over its bytes in place, keeping track of which byte begins a character.
#include "viewer/text_search.h"
#include "platform/sjis.h"

namespace {
// Whether `c` is the character at the start of `needle`; its bytes there in `*length`.
bool char_matches(const TextChar& c, const uint8_t* needle, int* length) {
    if (c.kind == CHAR_TAB) {
        *length = 1;
        return needle[0] == 0x09;
    }
    if (c.kind != CHAR_TEXT)
        return false;
    *length = c.cells == 2 ? 2 : 1;
    return needle[0] == c.bytes[0] && (*length == 1 || needle[1] == c.bytes[1]);
}

// Whether the text from `at` holds the whole of `needle`.
bool matches_at(ViewText& t, TextPos at, const uint8_t* needle) {
    while (*needle) {
        TextChar c = read_char(t, at);
        int length;
        if (!char_matches(c, needle, &length))
            return false;
        needle += length;
        at = c.next;
    }
    return true;
}

// find_text over Shift-JIS. A byte begins a character unless the byte before it began a
// double-byte character and it can be that character's second byte (as read_char has it);
// where one begins with the first two bytes of the searched text, the whole is compared.
int find_in_shift_jis(ViewText& t, uint64_t from, const uint8_t* needle, uint64_t* hit) {
    bool second = false; // the byte before began a double-byte character
    for (uint64_t at = from; at < t.end;) {
        uint32_t n;
        const uint8_t* span = text_span(t, at, &n);
        if (n > t.end - at)
            n = static_cast<uint32_t>(t.end - at);
        uint32_t i = 0;
        for (; i < n; ++i) {
            uint8_t b = span[i];
            if (second) {
                second = false;
                if (is_dos_trail_byte(b))
                    continue;
            }
            if (b == needle[0] && (needle[1] == 0 || i + 1 == n || span[i + 1] == needle[1]) &&
                matches_at(t, {at + i, 0}, needle)) {
                *hit = at + i;
                return 1;
            }
            second = is_dos_lead_byte(b) && at + i + 1 < t.end;
        }
        at += n;
    }
    return 0;
}
} // namespace

int find_text(ViewText& t, TextPos from, const char* needle, uint64_t* hit) {
    const auto* text = reinterpret_cast<const uint8_t*>(needle);
    if (!text[0])
        return 0;
    if (t.code == CODE_SHIFT_JIS)
        return find_in_shift_jis(t, from.offset, text, hit);
    for (TextPos at = from;;) {
        TextChar c = read_char(t, at);
        if (c.kind == CHAR_END)
            return 0;
        int length;
        if (char_matches(c, text, &length) && matches_at(t, c.next, text + length)) {
            *hit = at.offset;
            return 1;
        }
        at = c.next;
    }
}
