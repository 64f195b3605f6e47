// The attribute byte as terminal attributes: a table from PC-9801 color numbers to ANSI
// ones, and the sequence that sets them.
#include "platform/term/look.h"

#include "platform/term/term_caps.h"

#include <cstring>

namespace {
// PC-9801 color number (bits 7-5: green, red, blue) to ANSI (bits: blue, green, red).
constexpr uint8_t ANSI_OF_PC98[8] = {0, 4, 1, 5, 2, 6, 3, 7};
constexpr int ANSI_BLACK = 0;

int append(char* out, int size, int used, const char* s, int n) {
    if (n <= 0)
        return used;
    if (used < 0 || used + n >= size)
        return -1;
    std::memcpy(out + used, s, static_cast<size_t>(n));
    out[used + n] = '\0';
    return used + n;
}

int append_cap(char* out, int size, int used, TermCap cap) {
    const char* s = term_cap(cap);
    return append(out, size, used, s, static_cast<int>(std::strlen(s)));
}
} // namespace

Look look_of(uint8_t attr) {
    if ((attr & 0x01) == 0)
        return {7, LOOK_HIDDEN};
    uint8_t flags = 0;
    if (attr & 0x02)
        flags |= LOOK_BLINK;
    if (attr & 0x04)
        flags |= LOOK_REVERSE;
    if (attr & 0x08)
        flags |= LOOK_UNDERLINE;
    return {ANSI_OF_PC98[attr >> 5], flags};
}

int look_sequence(Look look, bool color, char* out, int size) {
    if (size <= 0)
        return 0;
    out[0] = '\0';
    int used = append_cap(out, size, 0, CAP_PLAIN);
    if (look.flags & LOOK_HIDDEN)
        look = {7, 0};
    if (look.flags & LOOK_REVERSE)
        used = append_cap(out, size, used, CAP_REVERSE);
    if (look.flags & LOOK_UNDERLINE)
        used = append_cap(out, size, used, CAP_UNDERLINE);
    if (look.flags & LOOK_BLINK)
        used = append_cap(out, size, used, CAP_BLINK);
    if (color) {
        char seq[32];
        used = append(out, size, used, seq, term_cap_foreground(look.color, seq, sizeof seq));
        used = append(out, size, used, seq, term_cap_background(ANSI_BLACK, seq, sizeof seq));
    }
    if (used < 0) {
        out[0] = '\0';
        return 0;
    }
    return used;
}
