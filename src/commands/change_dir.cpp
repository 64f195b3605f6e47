// Change drive and directory (L): the text asked for in the prompt window, taken as a path,
// a drive with or without a path, or a file to open as a drive, then the list of where it
// led; and the root key (\). What fails shows on the message row with the reason.
#include "commands/change_dir.h"

#include "commands/refresh.h"
#include "commands/typed_path.h"
#include "console/message.h"
#include "core/drive_files.h"
#include "core/entry_table.h"
#include "core/fault_texts.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"

#include <cstdio>
#include <cstring>

namespace {
// The drive number of a text that begins with a drive letter and a colon, or -1.
int drive_of(const char* text) {
    if (text[0] == '\0' || text[1] != ':')
        return -1;
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return -1;
    return letter - 'A';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

// The directory change comes first, so a drive with a path sets that drive's directory and
// then makes the drive current. A lone letter becomes a drive prefix; "\", "." and ".." are
// paths like any other.
int16_t change_dir_command() {
    DosText text = "";
    if (prompt_box(MSG_CHDIR, text) == -1 || text[0] == '\0')
        return 1;
    if (strnlen(text, DOS_TEXT_BYTES) == 1 && is_letter(text[0]))
        append_byte(text, DOS_TEXT_BYTES, ':');
    dos_set_error(DOS_ERR_PATH_NOT_FOUND);
    int changed = dos_change_dir(text);
    // A directory that is there but too deep for a DOS path says so; any other is not found.
    const int reason =
        dos_last_error() == DOS_ERR_TOO_DEEP ? DOS_ERR_TOO_DEEP : DOS_ERR_PATH_NOT_FOUND;
    // A path that names a disk image opens it as a drive of its own (or says why not).
    if (changed != 0) {
        int16_t opened = open_typed_drive_file(text);
        if (opened != 0)
            return opened == 1 ? 0 : -1;
    }
    int drive = drive_of(text);
    if (drive >= 0 && dos_select_drive(drive) != 0) {
        char line[DOS_TEXT_BYTES];
        std::snprintf(line, sizeof line, FMT_DRIVE_NOT_READY, 'A' + drive);
        show_message(line);
        return -1;
    }
    if (drive >= 0)
        note_read_only_drive(drive);
    if (changed == 0)
        return 0;
    report_failure(FMT_CANNOT_CHANGE, text, reason);
    return -1;
}

// A cancelled prompt, or a change to the very directory shown, changes nothing: the list
// stays as it is, cursor and marks included.
void change_drive(LoopState& s) {
    DosText before;
    std::memcpy(before, s.path_text, sizeof before);
    uint32_t changes = dos_change_count();
    change_dir_command();
    read_path_text(s);
    if (std::strcmp(before, s.path_text) == 0 && !needs_rescan(changes)) {
        read_disk_space();
        redraw_page(s);
        return;
    }
    refresh_to_top(s);
}

void go_root(LoopState& s) {
    dos_change_dir("\\");
    read_path_text(s);
    refresh_to_top(s);
}
