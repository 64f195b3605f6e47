// Open (Enter): a directory is entered with the cursor on ".." (or back onto it when it
// cannot be read), ".." leaves it with the cursor on the directory left, a file opened as a
// drive is entered at its root and left by ".." there, and any other file goes to the viewer.
#include "commands/open_entry.h"

#include "commands/refresh.h"
#include "console/message.h"
#include "core/drive_files.h"
#include "core/entry_table.h"
#include "core/fault_texts.h"
#include "core/list_view.h"
#include "core/report.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "viewer/viewer.h"

#include <cstdio>
#include <cstring>

namespace {
// A subdirectory lists "." and ".." whatever it holds: one that lists nothing could be
// searched but not read.
bool unreadable_subdirectory(const LoopState& s) {
    return s.table->count == 0 && std::strlen(s.path_text) > 3;
}

void enter_directory(LoopState& s, const char* name) {
    char left[16];
    current_dir_name(left);
    char target[sizeof s.table->entries[0].name];
    std::memcpy(target, name, sizeof target); // the rescan below overwrites the entry
    dos_change_dir(target);
    rescan(s);
    read_path_text(s);
    cursor_to_top(s);
    if (unreadable_subdirectory(s)) {
        // Back where it was, on the directory that cannot be read, and the message row says so.
        dos_change_dir("..");
        rescan(s);
        read_path_text(s);
        cursor_to_entry(s, find_entry(target, ATTR_DIRECTORY, *s.table));
        DosText line;
        std::snprintf(line, sizeof line, FMT_CANNOT_READ_DIR, target);
        show_message(line);
    } else {
        cursor_to_entry(s, find_entry(left, ATTR_DIRECTORY, *s.table));
    }
    redraw_page(s);
}

// The viewer on an entry; what cannot be shown (a FIFO, a device, a file that cannot be read)
// says why on the message row instead of a viewer that never opened.
void show_file(const DirEntry& e) {
    dos_set_error(DOS_ERR_GENERAL);
    if (view_file(e.name, e.ext) != -1)
        return;
    char name[FILE_NAME_BYTES];
    entry_file_name(e, name);
    report_failure(FMT_CANNOT_VIEW, name, dos_last_error());
}

// Files opened as drives: Enter on one goes to its root, ".." at that root comes back to the
// directory it was opened from, with the cursor on the file.
bool enter_as_drive(LoopState& s, const DirEntry& e) {
    const int16_t entered = enter_drive_file(e.name, e.ext);
    if (entered <= 0)
        return entered < 0; // refused: the message row says why, the list stays as it was
    read_path_text(s);
    refresh_to_top(s);
    return true;
}

bool leave_drive(LoopState& s, const DirEntry& e) {
    char file[sizeof e.name];
    if (std::strcmp(e.name, "..") != 0 || !leave_drive_file(file))
        return false;
    rescan(s);
    cursor_to_top(s);
    for (int32_t i = 0; holds_entry(*s.table, i); ++i)
        if (!is_directory(s.table->entries[i]) && std::strcmp(s.table->entries[i].name, file) == 0)
            cursor_to_entry(s, i);
    read_path_text(s);
    redraw_page(s);
    return true;
}
} // namespace

void open_entry(LoopState& s) {
    int32_t position = cursor_position(s.cursor);
    if (holds_entry(*s.table, position) && is_directory(s.table->entries[position])) {
        if (!leave_drive(s, s.table->entries[position]))
            enter_directory(s, s.table->entries[position].name);
        return;
    }
    if (holds_entry(*s.table, position) && enter_as_drive(s, s.table->entries[position]))
        return;
    if (holds_entry(*s.table, position))
        show_file(s.table->entries[position]);
    else
        view_file("", "");
    redraw_page(s);
}
