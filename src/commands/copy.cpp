// The copy command: asks for the destination, counts and checks what goes, makes its
// directories, and copies the entry under the cursor or every marked entry there (a directory
// with everything in it) under one copy policy, showing the page and the bar of each as it
// goes, the progress and at the end what failed on the message row.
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
#include "fileops/progress.h"
#include "fileops/transfer.h"
#include "fileops/tree_copy.h"
#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The longest destination that leaves room in an 80-byte path for a name of 12 characters
// and the NUL.
constexpr size_t DEST_MAX = DOS_TEXT_BYTES - 12 - 1;

// A final colon, or a final backslash of its own (not the second byte of a character).
bool ends_in_separator(const char* text, size_t length) {
    return length > 0 && (text[length - 1] == ':' || ends_in_backslash(text));
}

// Makes `answer` a destination directory string: a backslash appended unless it ends in a
// colon or a backslash ("." becomes ".\", the current directory, which the copy refuses). 0,
// -1 when there is nothing to do (empty), or -2 when the result would be longer than
// DEST_MAX.
int16_t make_destination(DosText& answer) {
    answer[DOS_TEXT_BYTES - 1] = '\0';
    size_t length = std::strlen(answer);
    if (length == 0)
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

// The entry in hand drawn again after an overwrite dialog inside its tree.
struct ShownAgain {
    const EntryTable* table;
    int32_t position;
    Shown* shown;
};

void show_again(void* context) {
    const auto* again = static_cast<const ShownAgain*>(context);
    show_entry(*again->table, again->position, *again->shown);
}

// The sources of the command: the entry at `index`, or every marked entry but "." and "..".
std::vector<int32_t> sources_of(const EntryTable& table, int32_t index) {
    std::vector<int32_t> positions;
    if (index >= 0) {
        positions.push_back(index);
        return positions;
    }
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i].mark == 1 && !is_dot_entry(table.entries[i]))
            positions.push_back(i);
    return positions;
}

// The first failure of a command, for its report.
void note_failure(CopyTally& tally, const char* name) {
    if (tally.failed++ > 0)
        return;
    std::snprintf(tally.first_name, sizeof tally.first_name, "%s", name);
    tally.first_error = dos_last_error();
}

// The plan of the sources at `positions`, each the host entry the scan listed, by the name it
// is listed by now: one whose name now leads elsewhere fails at once and is not copied. false,
// with the refusal on the message row, when the plan refuses the command.
bool plan_sources(const EntryTable& table, const std::vector<int32_t>& positions, CopyPlan& plan,
                  std::vector<int32_t>& planned, CopyTally& tally) {
    for (int32_t position : positions) {
        const DirEntry& e = table.entries[position];
        char name[FILE_NAME_BYTES];
        if (listed_name(table, position, name) != 0) {
            entry_file_name(e, name);
            note_failure(tally, name);
            continue;
        }
        if (plan_add(plan, name, is_directory(e), static_cast<uint64_t>(e.size)) != 0) {
            report_failure(FMT_CANNOT_COPY, plan.refused, dos_last_error());
            return false;
        }
        planned.push_back(position);
    }
    if (plan_refuse_destination(plan) != 0) {
        report_failure(FMT_CANNOT_COPY, plan.refused, dos_last_error());
        return false;
    }
    return true;
}

// What the command says at its end: that it stopped, or what failed (the one entry and why,
// when it was the only thing to do; else the counts and the first failure).
void report_tally(const CopyTally& tally, bool stopped, size_t sources) {
    if (stopped)
        report_stopped(FMT_COPY_STOPPED, tally.done, tally.failed);
    else if (tally.failed == 1 && tally.done == 0 && sources <= 1)
        report_failure(FMT_CANNOT_COPY, tally.first_name, tally.first_error);
    else if (tally.failed > 0)
        report_counts(FMT_COPY_COUNTS, tally.done, tally.failed, tally.first_name,
                      tally.first_error);
}

// The copy of the entry at `index` (negative: of the marked entries) into `destination`:
// everything counted and checked first, then the destination made and each source copied
// under one policy, its page and bar shown, with the progress on the message row.
void copy_sources(EntryTable& table, int32_t index, const char* destination) {
    CopyPlan plan;
    if (plan_start(plan, destination) != 0) {
        report_failure(FMT_CANNOT_COPY, destination, dos_last_error());
        return;
    }
    const std::vector<int32_t> positions = sources_of(table, index);
    std::vector<int32_t> planned;
    CopyTally tally;
    if (!plan_sources(table, positions, plan, planned, tally))
        return;
    make_path(destination);
    CopyPolicy policy = COPY_ASK;
    Shown shown;
    progress_begin(FMT_COPY_PROGRESS, plan.files, plan.bytes);
    bool stopped = false;
    for (size_t s = 0; s < planned.size() && !stopped;) {
        show_entry(table, planned[s], shown);
        ShownAgain again{&table, planned[s], &shown};
        // Files go in batches, a directory with its tree alone.
        CopyResult results[COPY_BATCH_SOURCES];
        size_t taken = copy_file_sources(plan, s, policy, tally, results, show_again, &again);
        if (taken == 0) {
            results[0] = copy_source(plan, s, policy, tally, show_again, &again);
            taken = 1;
        }
        for (size_t k = 0; k < taken; ++k)
            if (results[k] == COPY_DONE || results[k] == COPY_PASSED_BY)
                table.entries[planned[s + k]].mark = 0;
        if (taken > 1) // the page and bar follow the sources: the last of the batch
            show_entry(table, planned[s + taken - 1], shown);
        s += taken;
        stopped = progress_stopped();
    }
    progress_end();
    // What was copied reaches the disk before the command says how it went.
    int failed = -1;
    if (dos_command_ends(&failed) != 0) {
        report_failure(FMT_CANNOT_COPY, destination, dos_last_error());
        return;
    }
    report_tally(tally, stopped, positions.size());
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
    copy_sources(table, index, answer);
}

void copy_marked(EntryTable& table, const char* destination) {
    if (strnlen(destination, DOS_TEXT_BYTES) > DEST_MAX)
        return;
    copy_sources(table, -1, destination);
}

void copy_entries(LoopState& s) {
    on_marked_or_cursor(s, copy_command);
}
