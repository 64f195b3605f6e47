// The prompt window and the three commands that ask through it: make directory (K), change
// drive and directory (L) and rename (R). What fails or is refused shows on the message row
// with the reason; the command loop's rescan shows what happened.
#include "dialogs/prompt.h"

#include "console/colors.h"
#include "console/frame.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/drive_files.h"
#include "core/fault_texts.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "dialogs/line_editor.h"
#include "dialogs/typed_path.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int PATH_WORK_SIZE = 128; // make_path's copy of its path

// Appends one byte to the text in a buffer of `size` bytes; -1 when it would not fit.
int append_byte(char* text, int size, char b) {
    size_t len = strnlen(text, static_cast<size_t>(size));
    if (len + 1 >= static_cast<size_t>(size))
        return -1;
    text[len] = b;
    text[len + 1] = '\0';
    return 0;
}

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

// Entries that rename leaves alone: empty slots, "." and "..". A plain directory is refused
// with a word on the message row.
bool can_rename(int32_t index, const EntryTable& table) {
    if (!holds_entry(table, index))
        return false;
    const DirEntry& e = table.entries[index];
    return e.name[0] != '\0' && e.name[0] != '.';
}
} // namespace

int16_t prompt_box(const char* message, DosText& text) {
    char row[61];
    std::snprintf(row, sizeof row, "%60s", "");
    for (int16_t y = 9; y <= 15; ++y)
        put_text(10, y, row, COLOR_TEXT);
    draw_box(10, 8, 70, 16, 1);
    put_text(12, 10, message, COLOR_TEXT);
    put_text(35, 14, TEXT_ESC_CANCEL, COLOR_TEXT);
    return edit_line(12, 12, text);
}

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
    if (!ends_in_backslash(text) && append_byte(text, DOS_TEXT_BYTES, '\\') != 0) {
        report_failure(FMT_CANNOT_MAKE, typed, DOS_ERR_TOO_DEEP);
        return -1;
    }
    if (make_path(text) == 0)
        return 0;
    report_failure(FMT_CANNOT_MAKE, typed, dos_last_error());
    return -1;
}

// The directory change comes first, so a drive with a path sets that drive's directory and
// then makes the drive current. A lone letter becomes a drive prefix; "\", "." and ".." are
// paths like any other.
int16_t change_dir_command() {
    DosText text = "";
    if (prompt_box(MSG_CHDIR, text) == -1 || text[0] == '\0')
        return 1;
    if (strnlen(text, DOS_TEXT_BYTES) == 1 && is_letter(text[0]))
        append_byte(text, DOS_TEXT_BYTES, ':');
    int changed = dos_change_dir(text);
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
    if (changed == 0)
        return 0;
    report_failure(FMT_CANNOT_CHANGE, text, DOS_ERR_PATH_NOT_FOUND);
    return -1;
}

// The new name is checked as MS-DOS checks a name; the DOS rename never replaces another
// entry, so a name that is taken (in any case of its letters) changes nothing and says so.
// The entry renamed is the host entry that was listed, by the name it is listed by now.
int16_t rename_command(int32_t index, EntryTable& table) {
    if (!can_rename(index, table))
        return 1;
    if (refuse_read_only_drive(""))
        return -1;
    const DirEntry& e = table.entries[index];
    char old_name[FILE_NAME_BYTES];
    entry_file_name(e, old_name);
    if (is_directory(e)) {
        report_failure(FMT_CANNOT_RENAME, old_name, DOS_ERR_IS_DIRECTORY);
        return -1;
    }
    DosText text;
    std::snprintf(text, sizeof text, "%s", old_name);
    if (prompt_box(MSG_RENAME, text) == -1 || text[0] == '\0')
        return 1;
    if (text[0] == '.' || clean_typed_path(text) != 0) {
        report_failure(FMT_CANNOT_RENAME, old_name, DOS_ERR_BAD_NAME);
        return -1;
    }
    char listed[FILE_NAME_BYTES];
    if (listed_name(table, index, listed) == 0 && dos_rename(listed, text) == 0)
        return 0;
    report_failure(FMT_CANNOT_RENAME, old_name, dos_last_error());
    return -1;
}
