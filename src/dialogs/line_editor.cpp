// The line editor.
#include "dialogs/line_editor.h"

int16_t byte_kind(int16_t, const char*) {
    return 0;
}

int16_t edit_line(int16_t, int16_t, char*) {
    return -1;
}
