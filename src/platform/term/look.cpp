// The attribute byte as terminal attributes: a table from PC-9801 color numbers to ANSI
// ones, and the sequence that sets them.
#include "platform/term/look.h"

#include "platform/term/term_caps.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// The video effects with their standard numbers to switch them on and off.
struct Effect {
    uint8_t flag;
    const char* on;
    const char* off;
};
constexpr Effect EFFECTS[] = {
    {LOOK_REVERSE, "7", "27"},
    {LOOK_UNDERLINE, "4", "24"},
    {LOOK_BLINK, "5", "25"},
};

// Appends one parameter of a select-graphic-rendition, with the ";" before it if need be.
void add_param(std::string& params, const char* p) {
    if (!params.empty())
        params += ';';
    params += p;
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

Look visible_look(Look look) {
    return look.flags & LOOK_HIDDEN ? Look{7, 0} : look;
}

namespace {
// The standard parameters that set `to` from plain: "0", the effects, the colors.
std::string fresh_params(Look to, bool color) {
    std::string params = "0";
    for (const Effect& e : EFFECTS)
        if (to.flags & e.flag)
            add_param(params, e.on);
    if (color) {
        char number[8];
        std::snprintf(number, sizeof number, "3%d", to.color & 7);
        add_param(params, number);
        add_param(params, "40");
    }
    return params;
}

int sgr(const std::string& params, char* out, int size) {
    int n = std::snprintf(out, static_cast<size_t>(size), "\033[%sm", params.c_str());
    if (n <= 0 || n >= size) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    return n;
}
} // namespace

int look_anew(Look to, bool color, char* out, int size) {
    if (!term_caps_sgr_standard())
        return look_sequence(to, color, out, size);
    return sgr(fresh_params(visible_look(to), color), out, size);
}

int look_change(Look from, Look to, bool color, char* out, int size) {
    from = visible_look(from);
    to = visible_look(to);
    if (size > 0)
        out[0] = '\0';
    if (from == to)
        return 0;
    if (!term_caps_sgr_standard())
        return look_sequence(to, color, out, size);
    std::string delta;
    for (const Effect& e : EFFECTS) {
        if ((from.flags & e.flag) && !(to.flags & e.flag))
            add_param(delta, e.off);
        if (!(from.flags & e.flag) && (to.flags & e.flag))
            add_param(delta, e.on);
    }
    if (color && from.color != to.color) {
        char number[8];
        std::snprintf(number, sizeof number, "3%d", to.color & 7);
        add_param(delta, number);
    }
    if (delta.empty()) // they differ in color alone, and no color is shown
        return 0;
    std::string fresh = fresh_params(to, color);
    return sgr(delta.size() <= fresh.size() ? delta : fresh, out, size);
}
