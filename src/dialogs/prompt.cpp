// The prompt window and the three commands that ask through it: make directory (K), change
// drive and directory (L) and rename (R). None of them reports anything (a failed DOS call
// passes in silence, and the command loop's rescan shows what happened) but a file named for L
// that is a drive which cannot be opened, of which the message row says why.
#include "dialogs/prompt.h"

#include "console/colors.h"
#include "console/frame.h"
#include "console/screen.h"
#include "core/drive_files.h"
#include "core/notice.h"
#include "core/texts.h"
#include "dialogs/line_editor.h"
#include "platform/dos/dos.h"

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

// Entries that rename leaves alone: empty slots, "." and "..", and plain directories.
bool can_rename(int16_t index, const EntryTable& table) {
    if (index < 0 || index >= ENTRY_COUNT)
        return false;
    const DirEntry& e = table.entries[index];
    return e.name[0] != '\0' && e.name[0] != '.' && !is_directory(e);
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

// The walk looks at single bytes, so the second byte of a double-byte character that equals
// a backslash ends a prefix too. A path longer than the work copy is made only as far as it
// fits.
int16_t make_path(const char* path) {
    char work[PATH_WORK_SIZE] = {};
    for (int i = 0; i < PATH_WORK_SIZE - 1 && path[i] != '\0'; ++i) {
        work[i] = path[i];
        if (i > 0 && path[i] == '\\') {
            work[i] = '\0';
            dos_make_dir(work);
            work[i] = '\\';
        }
    }
    return 0;
}

void make_dir_command() {
    DosText text = "";
    if (prompt_box(MSG_MKDIR, text) == -1 || text[0] == '\0' || refuse_read_only_drive(text))
        return;
    if (text[strnlen(text, DOS_TEXT_BYTES) - 1] != '\\' &&
        append_byte(text, DOS_TEXT_BYTES, '\\') != 0)
        return;
    make_path(text);
}

// The directory change comes first, so a drive with a path sets that drive's directory and
// then makes the drive current. A lone letter becomes a drive prefix. The path of a file that
// can be a drive (an archive, a disk image) opens it as one, at its root.
void change_dir_command() {
    DosText text = "";
    if (prompt_box(MSG_CHDIR, text) == -1 || text[0] == '\0')
        return;
    if (strnlen(text, DOS_TEXT_BYTES) == 1)
        append_byte(text, DOS_TEXT_BYTES, ':');
    // A path that names a disk image opens it as a drive of its own.
    if (dos_change_dir(text) != 0 && open_typed_drive_file(text) != 0)
        return;
    int drive = drive_of(text);
    if (drive >= 0)
        dos_select_drive(drive);
}

// The new name is passed as typed; the DOS rename never replaces another entry, so a name
// that is taken (in any case of its letters) changes nothing.
void rename_command(int16_t index, EntryTable& table) {
    if (!can_rename(index, table) || refuse_read_only_drive(""))
        return;
    const DirEntry& e = table.entries[index];
    DosText old_name;
    std::snprintf(old_name, sizeof old_name, "%.*s%.*s", static_cast<int>(sizeof e.name - 1),
                  e.name, static_cast<int>(sizeof e.ext - 1), e.ext);
    DosText text;
    std::memcpy(text, old_name, sizeof text);
    if (prompt_box(MSG_RENAME, text) == -1 || text[0] == '\0' || text[0] == '.')
        return;
    dos_rename(old_name, text);
}
