// The viewer's search: every character of the text, read as the screen shows it, compared
// with the searched text from that character on. Shift-JIS text, which the screen shows as
// it is, is walked over its bytes in place, keeping track of which byte begins a character.
// A search back reads forward too, from the start of a line before the place it starts from.
#include "viewer/text_search.h"
#include "platform/sjis.h"
#include "viewer/text_rows.h"

#include <cstddef>

namespace {
constexpr uint64_t BACK_WINDOW = 65536; // bytes read forward at a time by a search back

// A found place with where a search goes on after it: the character after its first.
struct Found {
    TextHit hit;
    TextPos after;
};

uint8_t folded(uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

bool same_byte(uint8_t a, uint8_t b, bool fold) {
    return a == b || (fold && folded(a) == folded(b));
}

// Whether `c` is the character at the start of `needle`; its bytes there in `*length`.
bool char_matches(const TextChar& c, const uint8_t* needle, bool fold, int* length) {
    if (c.kind == CHAR_TAB) {
        *length = 1;
        return needle[0] == 0x09;
    }
    if (c.kind != CHAR_TEXT)
        return false;
    *length = c.cells == 2 ? 2 : 1;
    if (*length == 1)
        return same_byte(c.bytes[0], needle[0], fold);
    return needle[0] == c.bytes[0] && needle[1] == c.bytes[1];
}

// Whether the text from `at` holds the whole of `needle`; where it ends in `*end`.
bool matches_at(ViewText& t, TextPos at, const uint8_t* needle, bool fold, uint64_t* end) {
    while (*needle) {
        TextChar c = read_char(t, at);
        int length;
        if (!char_matches(c, needle, fold, &length))
            return false;
        needle += length;
        at = c.next;
    }
    *end = at.offset;
    return true;
}

// Whether the whole needle is there from `at` (a character's start); the place in `*out`.
bool found_at(ViewText& t, TextPos at, const uint8_t* needle, bool fold, Found* out) {
    TextChar first = read_char(t, at);
    int length;
    uint64_t end;
    if (!char_matches(first, needle, fold, &length) ||
        !matches_at(t, first.next, needle + length, fold, &end))
        return false;
    *out = {{at, end}, first.next};
    return true;
}

// The search over Shift-JIS. A byte begins a character unless the byte before it began a
// double-byte character and it can be that character's second byte (as read_char has it);
// where one begins as the searched text does, the whole is compared.
bool find_in_shift_jis(ViewText& t, uint64_t from, uint64_t limit, const uint8_t* needle, bool fold,
                       Found* out) {
    bool second = false; // the byte before began a double-byte character
    const uint64_t stop = limit < t.end ? limit : t.end;
    for (uint64_t at = from; at < stop;) {
        uint32_t n;
        const uint8_t* span = text_span(t, at, &n);
        if (n > stop - at)
            n = static_cast<uint32_t>(stop - at);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = span[i];
            if (second) {
                second = false;
                if (is_dos_trail_byte(b))
                    continue;
            }
            // The second byte is looked at with the case folded either way: a quick test
            // that lets every true place through, which found_at then checks whole.
            if (same_byte(b, needle[0], fold) &&
                (needle[1] == 0 || i + 1 == n || same_byte(span[i + 1], needle[1], fold)) &&
                found_at(t, {at + i, 0}, needle, fold, out))
                return true;
            second = is_dos_lead_byte(b) && at + i + 1 < t.end;
        }
        at += n;
    }
    return false;
}

// The first place from `from` on that begins before `limit`.
bool find_forward(ViewText& t, TextPos from, uint64_t limit, const uint8_t* needle, bool fold,
                  Found* out) {
    if (t.code == CODE_SHIFT_JIS)
        return find_in_shift_jis(t, from.offset, limit, needle, fold, out);
    for (TextPos at = from; at.offset < limit;) {
        if (found_at(t, at, needle, fold, out))
            return true;
        TextChar c = read_char(t, at);
        if (c.kind == CHAR_END)
            return false;
        at = c.next;
    }
    return false;
}
} // namespace

bool search_folds_case(const char* needle) {
    const auto* s = reinterpret_cast<const uint8_t*>(needle);
    for (size_t i = 0; s[i] != 0; ++i) {
        if (is_dos_lead_byte(s[i]) && s[i + 1] != 0)
            ++i;
        else if (s[i] >= 'A' && s[i] <= 'Z')
            return false;
    }
    return true;
}

int find_text(ViewText& t, TextPos from, const char* needle, bool fold, TextHit* hit) {
    const auto* text = reinterpret_cast<const uint8_t*>(needle);
    Found f;
    if (!text[0] || !find_forward(t, from, UINT64_MAX, text, fold, &f))
        return 0;
    *hit = f.hit;
    return 1;
}

// Windows from the end back: each read forward from the start of the line that holds its
// first byte, keeping the last place found, until one holds a place or the text begins.
int find_text_before(ViewText& t, uint64_t before, const char* needle, bool fold, TextHit* hit) {
    const auto* text = reinterpret_cast<const uint8_t*>(needle);
    uint64_t end = before < t.end ? before : t.end;
    while (text[0] && end > t.start) {
        const uint64_t window = end - t.start > BACK_WINDOW ? end - BACK_WINDOW : t.start;
        const TextPos from = line_start(t, window);
        bool found = false;
        Found f;
        for (TextPos at = from; find_forward(t, at, end, text, fold, &f); at = f.after) {
            *hit = f.hit;
            found = true;
        }
        if (found)
            return 1;
        end = from.offset;
    }
    return 0;
}
