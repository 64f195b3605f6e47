// The message row: the one line of text that stays on row 24 until the next key.
#include "console/message.h"

#include "console/colors.h"
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "platform/sjis.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int ROW_CELLS = 80;

char shown[ROW_CELLS + 1]; // the message while it is up, cut to the row
bool up = false;

// The first bytes of `text` that fill at most the row, never half of a double-byte character
// nor a byte that would end put_text early.
void cut_to_row(const char* text, char (&out)[ROW_CELLS + 1]) {
    int i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    while (s[i] != '\0') {
        int n = is_lead_byte(s[i]) ? 2 : 1;
        if (i + n > ROW_CELLS || (n == 2 && s[i + 1] == '\0') || (n == 1 && s[i] < 0x20))
            break;
        std::memcpy(out + i, s + i, static_cast<size_t>(n));
        i += n;
    }
    out[i] = '\0';
}

void blank_row() {
    static const char blank[ROW_CELLS + 1] = "                                        "
                                             "                                        ";
    put_text(0, MESSAGE_ROW, blank, COLOR_CLEAR);
}
} // namespace

void show_message(const char* text) {
    cut_to_row(text, shown);
    up = true;
    vram_raise_bottom(true);
    redraw_message();
}

void show_message_of(const char* format, ...) {
    char text[ROW_CELLS * 2 + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    show_message(text);
}

bool message_up() {
    return up;
}

void redraw_message() {
    if (!up)
        return;
    blank_row();
    put_text(0, MESSAGE_ROW, shown, COLOR_ERROR);
}

void dismiss_message() {
    if (!up)
        return;
    up = false;
    shown[0] = '\0';
    vram_raise_bottom(false);
    blank_row();
}
