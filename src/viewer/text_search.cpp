// The viewer's search: every character of the text, read as the screen shows it, compared
// with the searched text from that character on.
#include "viewer/text_search.h"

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
} // namespace

int find_text(ViewText& t, TextPos from, const char* needle, uint64_t* hit) {
    const auto* text = reinterpret_cast<const uint8_t*>(needle);
    if (!text[0])
        return 0;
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
