// The message row: the one posted message, its place on row 24 and its colour.
#include "core/message_line.h"
#include "console/colors.h"
#include "console/screen.h"
#include "platform/sjis.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int16_t MESSAGE_ROW = 24;
constexpr size_t MESSAGE_BYTES = 78; // the row less a cell on each side
constexpr char BLANK_ROW[] =
    "                                                                                ";

char pending[MESSAGE_BYTES + 1];
bool shown = false;

// The length of the text cut to `limit` bytes without splitting a double-byte character.
size_t whole_characters(const char* text, size_t limit) {
    size_t i = 0;
    while (text[i] != '\0') {
        size_t width = is_lead_byte(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
        if (i + width > limit)
            break;
        i += width;
    }
    return i;
}
} // namespace

void post_message(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    size_t n = whole_characters(text, MESSAGE_BYTES);
    std::memcpy(pending, text, n);
    pending[n] = '\0';
}

void show_message() {
    if (pending[0] == '\0')
        return;
    put_text(0, MESSAGE_ROW, BLANK_ROW, COLOR_TEXT);
    put_text(1, MESSAGE_ROW, pending, COLOR_ERROR);
    shown = true;
}

void clear_message() {
    if (!shown)
        return;
    put_text(0, MESSAGE_ROW, BLANK_ROW, COLOR_TEXT);
    shown = false;
    pending[0] = '\0';
}

const char* posted_message() {
    return pending;
}
