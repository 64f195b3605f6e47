// The copy command: asks for the destination, makes its directories, and copies the entry
// under the cursor or every marked file there under one copy policy, showing the page and the
// bar of each file as it goes.
#include "fileops/copy_command.h"

#include "console/colors.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/list_view.h"
#include "core/notice.h"
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "fileops/entry_name.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"

#include <cstring>

namespace {
// The longest destination that leaves room in an 80-byte path for a name of 12 characters
// and the NUL.
constexpr size_t DEST_MAX = DOS_TEXT_BYTES - 12 - 1;

bool ends_in_separator(const char* text, size_t length) {
    return length > 0 && (text[length - 1] == ':' || text[length - 1] == '\\');
}

// Makes `answer` a destination directory string: a backslash appended unless it ends in a
// colon or a backslash. 0, or -1 when there is nothing to do (empty, ".") or the result would
// be longer than DEST_MAX.
int16_t make_destination(DosText& answer) {
    answer[DOS_TEXT_BYTES - 1] = '\0';
    size_t length = std::strlen(answer);
    if (length == 0 || std::strcmp(answer, ".") == 0)
        return -1;
    // The length is checked before the backslash goes in, so no answer can overrun the buffer.
    bool add_separator = !ends_in_separator(answer, length);
    if (length + (add_separator ? 1 : 0) > DEST_MAX)
        return -1;
    if (add_separator) {
        answer[length] = '\\';
        answer[length + 1] = '\0';
    }
    return 0;
}

// Draws the page that holds `position` and lights its bar.
void show_entry(const EntryTable& table, int position) {
    CursorPos at = cursor_at(position);
    draw_list(table, static_cast<int16_t>(at.page * PAGE_ENTRIES));
    paint_bar(at, COLOR_BAR);
    screen_sync();
}

// A file whose drive could not decode it (a member of an archive that fails its CRC) is
// named on the message row with the reason; the copy goes on with the next file.
void copy_entry(const EntryTable& table, int position, const char* destination,
                CopyPolicy& policy) {
    char name[FILE_NAME_BYTES];
    show_entry(table, position);
    entry_file_name(table.entries[position], name);
    dos_clear_read_failure();
    if (copy_one("", destination, name, policy) == -1 && dos_read_failure()[0] != '\0')
        show_message_of(FMT_CANNOT_COPY, name, dos_read_failure());
}
} // namespace

void copy_command(int16_t index, EntryTable& table) {
    if (index >= ENTRY_COUNT)
        return;
    DosText answer = "";
    if (prompt_box(MSG_COPY_DEST, answer) < 0 || make_destination(answer) != 0 ||
        refuse_read_only_drive(answer))
        return;
    make_path(answer);
    if (index < 0) {
        copy_marked(table, answer);
        return;
    }
    CopyPolicy policy = COPY_ASK;
    copy_entry(table, index, answer, policy);
}

void copy_marked(EntryTable& table, const char* destination) {
    if (strnlen(destination, DOS_TEXT_BYTES) > DEST_MAX)
        return;
    CopyPolicy policy = COPY_ASK;
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        const DirEntry& e = table.entries[i];
        if (e.name[0] != '\0' && e.mark == 1 && !is_directory(e))
            copy_entry(table, i, destination, policy);
    }
}
