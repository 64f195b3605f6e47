// Notices on row 24.
#include "core/notice.h"
#include "console/colors.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/texts.h"
#include "platform/dos/dos.h"

#include <cstdio>

namespace {
constexpr int16_t NOTICE_ROW = 24;
constexpr int ROW_BYTES = 80;

int drive_named(const char* path) {
    const char c = path[0];
    if (c != '\0' && path[1] == ':') {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a';
    }
    return dos_current_drive();
}
} // namespace

void show_notice(const char* text) {
    char line[ROW_BYTES + 1];
    std::snprintf(line, sizeof line, "%-80.80s", text);
    put_text(0, NOTICE_ROW, line, COLOR_ERROR);
    read_key();
}

bool refuse_read_only_drive(const char* path) {
    if (dos_drive_read_only(drive_named(path)) != 1)
        return false;
    show_notice(MSG_READ_ONLY_DRIVE);
    return true;
}
