// The prompt window: a frame, the message, the ESC hint and the edit field.
#include "dialogs/prompt.h"

#include "console/colors.h"
#include "console/frame.h"
#include "console/screen.h"
#include "core/texts.h"
#include "dialogs/line_editor.h"

#include <cstdio>

namespace {
void draw_window(const char* message) {
    char row[61];
    std::snprintf(row, sizeof row, "%60s", "");
    for (int16_t y = 9; y <= 15; ++y)
        put_text(10, y, row, COLOR_TEXT);
    draw_box(10, 8, 70, 16, 1);
    put_text(12, 10, message, COLOR_TEXT);
    put_text(35, 14, TEXT_ESC_CANCEL, COLOR_TEXT);
}
} // namespace

int16_t prompt_box(const char* message, DosText& text) {
    draw_window(message);
    return edit_line(12, 12, text);
}

int16_t prompt_box_chosen(const char* message, DosText& text) {
    draw_window(message);
    return edit_line_chosen(12, 12, text);
}
