// Rename (R): the new name asked for in the prompt window, checked as MS-DOS checks a name,
// given to the host entry that was listed. What fails or is refused shows on the message row
// with the reason.
#include "commands/rename.h"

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

#include <cstdio>

namespace {
// Entries that rename leaves alone: empty slots, "." and "..". A plain directory is refused
// with a word on the message row.
bool can_rename(int32_t index, const EntryTable& table) {
    if (!holds_entry(table, index))
        return false;
    const DirEntry& e = table.entries[index];
    return e.name[0] != '\0' && e.name[0] != '.';
}
} // namespace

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
    if (dos_full_path_length(text) > DOS_TEXT_BYTES - 1) {
        report_failure(FMT_CANNOT_RENAME, old_name, DOS_ERR_TOO_DEEP);
        return -1;
    }
    char listed[FILE_NAME_BYTES];
    if (listed_name(table, index, listed) == 0 && dos_rename(listed, text) == 0)
        return 0;
    report_failure(FMT_CANNOT_RENAME, old_name, dos_last_error());
    return -1;
}

void rename_entry(LoopState& s) {
    Anchor a = anchor_of(s);
    uint32_t changes = dos_change_count();
    rename_command(cursor_position(s.cursor), *s.table);
    refresh_after(s, a, {needs_rescan(changes), false, nullptr});
}
