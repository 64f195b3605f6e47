// The message line on row 24: the text kept until the next key, so that the redraw after a
// command (which clears the screen) shows it again.
#include "console/message.h"
#include "console/colors.h"
#include "console/screen.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int16_t MESSAGE_ROW = 24;
constexpr int MESSAGE_CELLS = 78;

char shown_text[MESSAGE_CELLS + 1];
bool up;

// The first 78 bytes of `text`, cut before a double-byte character that would not fit whole.
void cut_to_row(const char* text, char* out) {
    int i = 0;
    while (text[i] != '\0') {
        int n = is_lead_byte(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
        if (i + n > MESSAGE_CELLS)
            break;
        std::memcpy(out + i, text + i, static_cast<size_t>(n));
        i += n;
    }
    out[i] = '\0';
}
} // namespace

void show_message(const char* text) {
    cut_to_row(text, shown_text);
    up = true;
    draw_message();
}

bool message_shown() {
    return up;
}

void draw_message() {
    if (!up)
        return;
    char line[81];
    std::snprintf(line, sizeof line, " %-78s ", "");
    put_text(0, MESSAGE_ROW, line, COLOR_TEXT);
    put_text(1, MESSAGE_ROW, shown_text, COLOR_ERROR);
}

void clear_message() {
    if (!up)
        return;
    up = false;
    char line[81];
    std::snprintf(line, sizeof line, "%-80s", "");
    put_text(0, MESSAGE_ROW, line, COLOR_TEXT);
}
