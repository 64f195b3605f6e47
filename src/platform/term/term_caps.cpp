// Terminal capabilities: a table of terminfo names with ANSI fallbacks, read once per open.
#include "platform/term/term_caps.h"

#include <cstdio>
#include <cstring>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <string>

namespace {
struct CapName {
    const char* terminfo;
    const char* ansi;
};

const CapName CAP_NAMES[CAP_COUNT] = {
    {"smcup", "\033[?1049h"},
    {"rmcup", "\033[?1049l"},
    {"civis", "\033[?25l"},
    {"cnorm", "\033[?25h"},
    {"clear", "\033[H\033[2J"},
    {"sgr0", "\033[m"},
    {"rev", "\033[7m"},
    {"smul", "\033[4m"},
    {"blink", "\033[5m"},
    {"el", "\033[K"},
    {"cr", "\r"},
    {"cud1", "\n"},
};

// Copies of the strings, so that nothing of terminfo is touched after loading (the crash
// path sends the restoring sequences from a signal handler).
char caps[CAP_COUNT][64];
char move_format[64];
char column_format[64];
char fg_format[64];
char bg_format[64];
char forward_format[64];
char forward_one[64];
char repeat_format[64];
bool loaded;
bool have_terminfo;
// Which of the parameter sequences are the ECMA-48 ones, written by hand (see csi); without
// terminfo all but the repeat, which the ANSI fallbacks lack.
struct StandardForms {
    bool move = true;
    bool column = true;
    bool forward = true;
    bool repeat = false;
} standard;
bool colors;
bool erase_in_color;
bool sgr_standard;

bool usable(const char* s) {
    return s && s != reinterpret_cast<char*>(-1) && std::strlen(s) < 64;
}

// A padding mark, "$<" digits (with "." "*" "/") ">": a delay that tputs would make by
// sending pad characters. The terminals of today need none, and written as it stands
// the mark would show on the screen.
size_t padding_length(const char* s) {
    if (s[0] != '$' || s[1] != '<')
        return 0;
    size_t n = 2;
    while ((s[n] >= '0' && s[n] <= '9') || s[n] == '.' || s[n] == '*' || s[n] == '/')
        ++n;
    return s[n] == '>' && n > 2 ? n + 1 : 0;
}

// Copies a sequence into its 64-byte slot without its padding marks.
void keep(char* slot, const char* found, const char* fallback) {
    const char* s = have_terminfo ? (usable(found) ? found : "") : fallback;
    size_t used = 0;
    while (*s) {
        if (size_t pad = padding_length(s)) {
            s += pad;
            continue;
        }
        slot[used++] = *s++;
    }
    slot[used] = '\0';
}

char* lookup(const char* name) {
    return tigetstr(const_cast<char*>(name));
}

int fits(const char* s, char* out, int size) {
    if (!s || s == reinterpret_cast<char*>(-1))
        return 0;
    int n = std::snprintf(out, static_cast<size_t>(size), "%s", s);
    return n > 0 && n < size ? n : 0;
}
int ansi(char* out, int size, const char* format, int a, int b) {
    int n = std::snprintf(out, static_cast<size_t>(size), format, a, b);
    return n > 0 && n < size ? n : 0;
}

// Whether `plain` resets the attributes by ESC [ m, beside at most a return to the ASCII
// character set (ESC ( B, SI), which the presenter never leaves after its first plain.
bool standard_plain(const char* plain) {
    std::string rest = plain;
    for (const char* piece : {"\033(B", "\017"})
        if (size_t at = rest.find(piece); at != std::string::npos)
            rest.erase(at, std::strlen(piece));
    return rest == "\033[m" || rest == "\033[0m";
}

// Whether the entry's attribute sequences are the ECMA-48 ones (see term_caps_sgr_standard).
bool standard_sgr() {
    const char* plain = caps[CAP_PLAIN];
    if (!standard_plain(plain) || std::strcmp(caps[CAP_REVERSE], "\033[7m") != 0 ||
        std::strcmp(caps[CAP_UNDERLINE], "\033[4m") != 0 ||
        std::strcmp(caps[CAP_BLINK], "\033[5m") != 0)
        return false;
    for (int c = 0; c < 8 && colors; ++c) {
        char got[32], want[16];
        std::snprintf(want, sizeof want, "\033[3%dm", c);
        if (fits(tiparm(fg_format, c), got, sizeof got) == 0 || std::strcmp(got, want) != 0)
            return false;
        std::snprintf(want, sizeof want, "\033[4%dm", c);
        if (fits(tiparm(bg_format, c), got, sizeof got) == 0 || std::strcmp(got, want) != 0)
            return false;
    }
    return true;
}

// ESC [ a ; b final, or ESC [ a final when b < 0, written by hand: the presenter makes hundreds
// of moves for a screen, and terminfo's interpreter costs far more than this.
int csi(char* out, int size, int a, int b, char final) {
    char text[32];
    int n = 0;
    text[n++] = '\033';
    text[n++] = '[';
    const int values[2] = {a, b};
    for (int k = 0; k < 2 && values[k] >= 0; ++k) {
        if (k > 0)
            text[n++] = ';';
        char digits[12];
        int d = 0;
        for (int v = values[k]; d == 0 || (v > 0 && d < 10); v /= 10)
            digits[d++] = static_cast<char>('0' + v % 10);
        while (d > 0)
            text[n++] = digits[--d];
    }
    text[n++] = final;
    if (n >= size)
        return 0;
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

bool gives(const char* s, const char* want) {
    return s && s != reinterpret_cast<char*>(-1) && std::strcmp(s, want) == 0;
}

void find_standard_forms() {
    if (!have_terminfo) {
        standard = {};
        return;
    }
    standard.move = move_format[0] && gives(tiparm(move_format, 11, 22), "\033[12;23H");
    standard.column = column_format[0] && gives(tiparm(column_format, 22), "\033[23G");
    standard.forward = forward_format[0] && gives(tiparm(forward_format, 7), "\033[7C");
    standard.repeat = repeat_format[0] && gives(tiparm(repeat_format, 'x', 8), "x\033[7b");
}
} // namespace

void term_caps_load(int fd) {
    int err = 0;
    have_terminfo = setupterm(nullptr, fd, &err) == OK;
    for (int i = 0; i < CAP_COUNT; ++i)
        keep(caps[i], have_terminfo ? lookup(CAP_NAMES[i].terminfo) : nullptr, CAP_NAMES[i].ansi);
    keep(move_format, have_terminfo ? lookup("cup") : nullptr, "");
    keep(column_format, have_terminfo ? lookup("hpa") : nullptr, "");
    keep(fg_format, have_terminfo ? lookup("setaf") : nullptr, "");
    keep(bg_format, have_terminfo ? lookup("setab") : nullptr, "");
    keep(forward_format, have_terminfo ? lookup("cuf") : nullptr, "");
    keep(forward_one, have_terminfo ? lookup("cuf1") : nullptr, "");
    keep(repeat_format, have_terminfo ? lookup("rep") : nullptr, "");
    loaded = true;
    colors = have_terminfo ? tigetnum(const_cast<char*>("colors")) >= 8 && fg_format[0] : true;
    erase_in_color = have_terminfo && tigetflag(const_cast<char*>("bce")) > 0;
    // rep writes its character first; only a form whose rest repeats the character just
    // written can follow a character of any width and coding.
    char probe[64];
    if (repeat_format[0] && (fits(tiparm(repeat_format, 'x', 3), probe, sizeof probe) < 2 ||
                             probe[0] != 'x' || std::strchr(probe + 1, 'x')))
        repeat_format[0] = '\0';
    sgr_standard = !have_terminfo || standard_sgr();
    find_standard_forms();
}

const char* term_cap(TermCap cap) {
    if (cap < 0 || cap >= CAP_COUNT)
        return "";
    return loaded ? caps[cap] : CAP_NAMES[cap].ansi;
}

int term_cap_move(int x, int y, char* out, int size) {
    if (standard.move)
        return csi(out, size, y + 1, x + 1, 'H');
    if (move_format[0])
        return fits(tiparm(move_format, y, x), out, size);
    return csi(out, size, y + 1, x + 1, 'H'); // every terminal moves so, named or not
}

int term_cap_column(int x, char* out, int size) {
    if (standard.column)
        return csi(out, size, x + 1, -1, 'G');
    return have_terminfo && column_format[0] ? fits(tiparm(column_format, x), out, size) : 0;
}

int term_cap_foreground(int ansi_color, char* out, int size) {
    if (have_terminfo)
        return fg_format[0] ? fits(tiparm(fg_format, ansi_color), out, size) : 0;
    return ansi(out, size, "\033[%dm", 30 + ansi_color, 0);
}

int term_cap_background(int ansi_color, char* out, int size) {
    if (have_terminfo)
        return bg_format[0] ? fits(tiparm(bg_format, ansi_color), out, size) : 0;
    return ansi(out, size, "\033[%dm", 40 + ansi_color, 0);
}

int term_cap_forward(int n, char* out, int size) {
    if (n == 1 && (!have_terminfo || forward_one[0]))
        return fits(have_terminfo ? forward_one : "\033[C", out, size);
    if (standard.forward)
        return csi(out, size, n, -1, 'C');
    return have_terminfo && forward_format[0] ? fits(tiparm(forward_format, n), out, size) : 0;
}

int term_cap_repeat(int n, char* out, int size) {
    if (!have_terminfo || !repeat_format[0] || n < 1)
        return 0;
    if (standard.repeat)
        return csi(out, size, n, -1, 'b');
    char whole[64];
    int length = fits(tiparm(repeat_format, 'x', n + 1), whole, sizeof whole);
    return length > 1 ? fits(whole + 1, out, size) : 0;
}

bool term_caps_color() {
    return colors;
}

bool term_caps_erase_in_color() {
    return erase_in_color;
}

bool term_caps_sgr_standard() {
    return loaded ? sgr_standard : true;
}
