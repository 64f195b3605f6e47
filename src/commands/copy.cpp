// The copy command: asks for the destination, makes its directories, and copies the entry
// under the cursor or every marked file there under one copy policy, showing the page and the
// bar of each file as it goes, and on the message row what failed.
#include "commands/copy.h"

#include "commands/make_dir.h"
#include "commands/refresh.h"
#include "console/colors.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/list_view.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "fileops/overwrite_dialog.h"
#include "fileops/transfer.h"
#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <algorithm>
#include <cstring>

namespace {
// The longest destination that leaves room in an 80-byte path for a name of 12 characters
// and the NUL.
constexpr size_t DEST_MAX = DOS_TEXT_BYTES - 12 - 1;

// A final colon, or a final backslash of its own (not the second byte of a character).
bool ends_in_separator(const char* text, size_t length) {
    return length > 0 && (text[length - 1] == ':' || ends_in_backslash(text));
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
    if (length + (add_separator ? 1 : 0) > DEST_MAX) {
        dos_set_error(DOS_ERR_TOO_DEEP);
        return -2;
    }
    if (add_separator) {
        answer[length] = '\\';
        answer[length + 1] = '\0';
    }
    return 0;
}

// "." and "..": never copied, never drawn as a file in hand.
bool is_dot_entry(const DirEntry& e) {
    return std::strcmp(e.name, ".") == 0 || std::strcmp(e.name, "..") == 0;
}

// What a batch shows of itself: the page drawn, the entry lit on it, and the count of
// overwrite dialogs at that time (a dialog since then covers part of the page).
struct Shown {
    int32_t page = -1;
    int32_t position = -1;
    uint32_t dialogs = 0;
};

// Lights the bar of the entry at `position` on its page. Within the page already drawn only
// the row left (its mark may have gone) and the new one change; the whole page is drawn when
// the batch reaches another page or a dialog has covered it.
void show_entry(const EntryTable& table, int32_t position, Shown& shown) {
    CursorPos at = cursor_at(position);
    if (at.page != shown.page || overwrite_dialogs_drawn() != shown.dialogs) {
        draw_list(table, at.page * PAGE_ENTRIES);
    } else if (shown.position >= 0) {
        draw_entry(table, shown.position);
    }
    paint_bar(at, COLOR_BAR);
    screen_sync();
    shown = {at.page, position, overwrite_dialogs_drawn()};
}

// The copy reads the host entry that was listed, by the name it is listed by now; one whose
// name now leads elsewhere is not copied.
CopyResult copy_entry(const EntryTable& table, int32_t position, const char* destination,
                      CopyPolicy& policy, Shown& shown) {
    char name[FILE_NAME_BYTES];
    show_entry(table, position, shown);
    if (listed_name(table, position, name) != 0)
        return COPY_FAILED;
    return copy_one("", destination, name, policy);
}

// What a batch did: the files copied, the ones that failed, and the first failure.
struct BatchCounts {
    int done = 0;
    int failed = 0;
    char first_name[FILE_NAME_BYTES] = {};
    int first_error = DOS_ERR_NONE;
};

// Whether every file the command copies (the entry at `index`, or each marked file) fits
// into `destination` within a path text of 79 bytes, the destination's whole path included.
bool targets_fit(const EntryTable& table, int32_t index, const char* destination) {
    size_t longest = 0;
    for (int32_t i = index < 0 ? 0 : index; i < (index < 0 ? table.count : index + 1); ++i) {
        const DirEntry& e = table.entries[i];
        if (index >= 0 || (e.mark == 1 && !is_directory(e) && !is_dot_entry(e))) {
            char name[FILE_NAME_BYTES];
            entry_file_name(e, name);
            longest = std::max(longest, std::strlen(name));
        }
    }
    const int dir = dos_full_path_length(destination);
    const size_t separator = dir > 3 ? 1 : 0; // "A:\" ends in one already
    return dir >= 0 && static_cast<size_t>(dir) + separator + longest < DOS_TEXT_BYTES;
}

void count(BatchCounts& counts, CopyResult result, const DirEntry& e) {
    if (result == COPY_DONE)
        ++counts.done;
    if (result != COPY_FAILED)
        return;
    if (counts.failed++ == 0) {
        entry_file_name(e, counts.first_name);
        counts.first_error = dos_last_error();
    }
}
} // namespace

void copy_command(int32_t index, EntryTable& table) {
    if (index >= 0 && (!holds_entry(table, index) || is_dot_entry(table.entries[index])))
        return;
    DosText answer = "";
    if (prompt_box(MSG_COPY_DEST, answer) < 0)
        return;
    int16_t destination = make_destination(answer);
    if (destination == -2)
        report_failure(FMT_CANNOT_COPY, answer, DOS_ERR_TOO_DEEP);
    if (destination != 0 || refuse_read_only_drive(answer))
        return;
    // The destination is made only when what goes into it can be named there.
    if (!targets_fit(table, index, answer)) {
        report_failure(FMT_CANNOT_COPY, answer, DOS_ERR_TOO_DEEP);
        return;
    }
    make_path(answer);
    if (index < 0) {
        copy_marked(table, answer);
        return;
    }
    CopyPolicy policy = COPY_ASK;
    Shown shown;
    if (copy_entry(table, index, answer, policy, shown) == COPY_FAILED) {
        char name[FILE_NAME_BYTES];
        entry_file_name(table.entries[index], name);
        report_failure(FMT_CANNOT_COPY, name, dos_last_error());
    }
}

void copy_marked(EntryTable& table, const char* destination) {
    if (strnlen(destination, DOS_TEXT_BYTES) > DEST_MAX)
        return;
    CopyPolicy policy = COPY_ASK;
    BatchCounts counts;
    Shown shown;
    for (int32_t i = 0; i < table.count; ++i) {
        DirEntry& e = table.entries[i];
        if (e.mark != 1 || is_directory(e) || is_dot_entry(e))
            continue;
        CopyResult result = copy_entry(table, i, destination, policy, shown);
        count(counts, result, e);
        if (result == COPY_DONE || result == COPY_PASSED_BY)
            e.mark = 0;
    }
    if (counts.failed > 0)
        report_counts(FMT_COPY_COUNTS, counts.done, counts.failed, counts.first_name,
                      counts.first_error);
}

void copy_entries(LoopState& s) {
    on_marked_or_cursor(s, copy_command);
}
