// Files opened as drives from the list, and the way back from their root.
#include "core/drive_files.h"
#include "console/message.h"
#include "core/entry_table.h"
#include "core/fault_texts.h"
#include "core/notice.h"
#include "core/report.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int WHY_BYTES = 80;
constexpr int NAME_BYTES = 13;

// Opens the file `path` names as a drive and goes to its root: 1; -1 when it is a drive file
// that was refused, which the message row says with the file's name (and a missing library in
// the system's words); 0 when it is no drive.
int16_t open_drive_path(const char* path) {
    char why[WHY_BYTES] = "";
    const int drive = dos_open_drive(path, why, sizeof why);
    if (drive == -2) {
        // The refusals the system has words of its own for; the others are the kind's.
        const int error = dos_last_error();
        const bool own_words = error == DOS_ERR_NO_LIBRARY || error == DOS_ERR_NO_DRIVE_LETTER ||
                               error == DOS_ERR_TEMP_FULL || error == DOS_ERR_STOPPED;
        const char* reason = own_words ? reason_text(error) : why;
        show_message_of(FMT_CANNOT_OPEN, path + last_backslash(path) + 1, reason);
        return -1;
    }
    if (drive < 0)
        return 0;
    if (dos_select_drive(drive) != 0 || dos_change_dir("\\") != 0) {
        dos_close_drive(drive);
        return 0;
    }
    note_read_only_drive(drive);
    return 1;
}
} // namespace

int16_t enter_drive_file(const char* name, const char* ext) {
    char file[NAME_BYTES + 8];
    std::snprintf(file, sizeof file, "%s%s", name, ext);
    return open_drive_path(file);
}

int16_t open_typed_drive_file(const char* path) {
    return open_drive_path(path);
}

int16_t leave_drive_file(char* name) {
    const int drive = dos_current_drive();
    DosText dir;
    char file[NAME_BYTES];
    if (dos_current_dir(dir, sizeof dir) != 0 || std::strlen(dir) != 3 ||
        dos_drive_origin(drive, dir, sizeof dir, file, sizeof file) != 0 ||
        dos_close_drive(drive) != 0)
        return 0;
    // The list keeps a file's name without its extension.
    char* dot = std::strchr(file, '.');
    if (dot)
        *dot = '\0';
    std::memcpy(name, file, NAME_BYTES);
    return 1;
}
