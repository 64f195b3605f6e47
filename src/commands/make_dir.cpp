// Make directory (K): the path asked for in the prompt window, checked as MS-DOS checks a
// name, and every directory on it made. What fails or is refused shows on the message row
// with the reason.
#include "commands/make_dir.h"

#include "commands/refresh.h"
#include "commands/typed_path.h"
#include "core/fault_texts.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <cstring>

namespace {
constexpr int PATH_WORK_SIZE = 128; // make_path's copy of its path
} // namespace

// The walk goes by whole characters, so the second byte 0x5C of a double-byte character (表,
// ソ) never ends a prefix. A path longer than the work copy is made only as far as it fits.
int16_t make_path(const char* path) {
    char work[PATH_WORK_SIZE] = {};
    int16_t last = 0;
    for (int i = 0; i < PATH_WORK_SIZE - 1 && path[i] != '\0'; ++i) {
        work[i] = path[i];
        if (is_dos_lead_byte(static_cast<uint8_t>(path[i]))) {
            if (path[i + 1] == '\0' || i + 1 >= PATH_WORK_SIZE - 1)
                break;
            ++i;
            work[i] = path[i];
        } else if (i > 0 && path[i] == '\\') {
            work[i] = '\0';
            last = static_cast<int16_t>(dos_make_dir(work));
            work[i] = '\\';
        }
    }
    return last;
}

int16_t make_dir_command() {
    DosText text = "";
    if (prompt_box(MSG_MKDIR, text) == -1 || text[0] == '\0')
        return 1;
    if (refuse_read_only_drive(text))
        return -1;
    DosText typed;
    std::memcpy(typed, text, sizeof typed);
    if (clean_typed_path(text) != 0) {
        report_failure(FMT_CANNOT_MAKE, typed, DOS_ERR_BAD_NAME);
        return -1;
    }
    // A directory whose whole path would not fit a path text could never be named again:
    // nothing of the path is made.
    if (dos_full_path_length(text) > DOS_TEXT_BYTES - 1) {
        report_failure(FMT_CANNOT_MAKE, typed, DOS_ERR_TOO_DEEP);
        return -1;
    }
    if (!ends_in_backslash(text) && append_byte(text, DOS_TEXT_BYTES, '\\') != 0) {
        report_failure(FMT_CANNOT_MAKE, typed, DOS_ERR_TOO_DEEP);
        return -1;
    }
    int failed = -1;
    if (make_path(text) == 0 && dos_command_ends(&failed) == 0)
        return 0;
    report_failure(FMT_CANNOT_MAKE, typed, dos_last_error());
    return -1;
}

void make_directory(LoopState& s) {
    Anchor a = anchor_of(s);
    KeySet before = keys_of(*s.table, is_directory);
    uint32_t changes = dos_change_count();
    make_dir_command();
    refresh_after(s, a, {needs_rescan(changes), false, &before});
    mem_free(before.keys);
}
