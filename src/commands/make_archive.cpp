// The new-archive command (A): the archive's path asked for in the prompt window (and the
// header level when it is an LZH), a new archive made there as a drive of its own, the entries
// copied into it by the copy rules (files with their dates, directories with everything they
// hold), each shown on its page as it goes, and the archive written once, when all are in. What
// fails shows on the message row with the reason.
#include "commands/make_archive.h"

#include "commands/archive_writes.h"
#include "commands/refresh.h"
#include "commands/typed_path.h"
#include "console/colors.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/list_view.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
constexpr int DEFAULT_LEVEL = 2;

// What the command stored: the entries in, the ones that failed, the first failure.
struct Stored {
    int done = 0;
    int failed = 0;
    char first_name[FILE_NAME_BYTES] = {};
    int first_error = DOS_ERR_NONE;
};

void count_failure(Stored& st, const char* name) {
    if (st.failed++ == 0) {
        std::snprintf(st.first_name, sizeof st.first_name, "%s", name);
        st.first_error = dos_last_error();
    }
}

// `dir` followed by `name` (and a backslash when `as_dir`), when it fits a path text.
bool joined(DosText& out, const char* dir, const char* name, bool as_dir) {
    const int n = std::snprintf(out, sizeof out, "%s%s%s", dir, name, as_dir ? "\\" : "");
    if (n >= 0 && n < DOS_TEXT_BYTES)
        return true;
    dos_set_error(DOS_ERR_TOO_DEEP);
    return false;
}

bool is_dot_name(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// One file of `source_dir` into `dest_dir`.
bool store_file(const char* source_dir, const char* dest_dir, const char* name, Stored& st) {
    CopyPolicy policy = COPY_OVERWRITE;
    if (copy_one(source_dir, dest_dir, name, policy) == COPY_DONE) {
        ++st.done;
        return true;
    }
    count_failure(st, name);
    return false;
}

// The directory `name` of `source_dir` with everything it holds, into `dest_dir`: the
// directory made there, then its files, then each directory below it.
bool store_tree(const char* source_dir, const char* dest_dir, const char* name, Stored& st) {
    DosText from, made, to, pattern;
    if (!joined(from, source_dir, name, true) || !joined(made, dest_dir, name, false) ||
        !joined(to, dest_dir, name, true) || !joined(pattern, from, "*.*", false) ||
        dos_make_dir(made) != 0) {
        count_failure(st, name);
        return false;
    }
    std::vector<std::string> files, dirs;
    DosSearchRecord rec;
    for (int r = dos_find_first(pattern, DOS_SEARCH_ALL, &rec); r == 0; r = dos_find_next(&rec)) {
        if (is_dot_name(rec.name))
            continue;
        (dos_is_directory(rec.attribute) ? dirs : files).push_back(rec.name);
    }
    bool whole = true;
    for (const std::string& f : files)
        whole = store_file(from, to, f.c_str(), st) && whole;
    for (const std::string& d : dirs)
        whole = store_tree(from, to, d.c_str(), st) && whole;
    if (whole)
        ++st.done;
    return whole;
}

// The entry at `position`, shown on its page with its bar lit, then stored.
bool store_entry(const EntryTable& table, int32_t position, const char* dest, Stored& st) {
    const CursorPos at = cursor_at(position);
    draw_list(table, at.page * PAGE_ENTRIES);
    paint_bar(at, COLOR_BAR);
    screen_sync();
    char name[FILE_NAME_BYTES];
    if (listed_name(table, position, name) != 0) {
        entry_file_name(table.entries[position], name);
        count_failure(st, name);
        return false;
    }
    const DirEntry& e = table.entries[position];
    return is_directory(e) ? store_tree("", dest, name, st) : store_file("", dest, name, st);
}

// The extension of the last component of `path`, "LZH" for "A:\X\NEW.lzh".
bool is_lzh_path(const char* path) {
    const char* name = path + last_backslash(path) + 1;
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot, ".LZH") == 0;
}

// The header level asked for: 0, 1 or 2; -1 cancelled, -2 an answer that is none of them.
int ask_level() {
    DosText text;
    std::snprintf(text, sizeof text, "%d", DEFAULT_LEVEL);
    if (prompt_box(MSG_LZH_LEVEL, text) == -1)
        return -1;
    if (text[0] == '\0')
        return DEFAULT_LEVEL;
    if (text[1] == '\0' && text[0] >= '0' && text[0] <= '2')
        return text[0] - '0';
    return -2;
}

bool is_stored(const DirEntry& e) {
    return !is_dot_name(e.name);
}
} // namespace

int16_t make_archive_command(int32_t index, EntryTable& table, char (&made)[FILE_NAME_BYTES]) {
    made[0] = '\0';
    if (index >= 0 && (!holds_entry(table, index) || !is_stored(table.entries[index])))
        return 1;
    DosText text = "";
    if (prompt_box(MSG_ARCHIVE_PATH, text) == -1 || text[0] == '\0')
        return 1;
    DosText typed;
    std::memcpy(typed, text, sizeof typed);
    if (clean_typed_path(text) != 0) {
        report_failure(FMT_CANNOT_MAKE_ARCHIVE, typed, DOS_ERR_BAD_NAME);
        return -1;
    }
    int level = -1;
    if (is_lzh_path(text)) {
        level = ask_level();
        if (level == -1)
            return 1;
        if (level < 0) {
            report_failure(FMT_CANNOT_MAKE_ARCHIVE, typed, DOS_ERR_BAD_NAME);
            return -1;
        }
    }
    if (refuse_read_only_drive(text))
        return -1;
    const int drive = dos_create_drive(text, level);
    if (drive < 0) {
        report_failure(FMT_CANNOT_MAKE_ARCHIVE, typed, dos_last_error());
        return -1;
    }
    char dest[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    Stored st;
    for (int32_t i = index < 0 ? 0 : index; i < (index < 0 ? table.count : index + 1); ++i) {
        DirEntry& e = table.entries[i];
        if ((index < 0 && e.mark != 1) || !is_stored(e))
            continue;
        if (store_entry(table, i, dest, st))
            e.mark = 0;
    }
    DosText dir;
    char name[FILE_NAME_BYTES] = "";
    DosText here;
    dos_drive_origin(drive, dir, sizeof dir, name, sizeof name);
    int16_t result = -1;
    if (st.done == 0 && st.failed == 0) {
        show_message_of(FMT_CANNOT_MAKE_ARCHIVE, typed, REASON_NOTHING_STORED);
    } else if (st.done == 0) {
        report_counts(FMT_ARCHIVE_COUNTS, st.done, st.failed, st.first_name, st.first_error);
    } else if (!write_pending_changes()) {
        result = 0;
        if (dos_current_dir(here, sizeof here) == 0 && strcasecmp(here, dir) == 0)
            std::memcpy(made, name, sizeof made);
        if (st.failed > 0)
            report_counts(FMT_ARCHIVE_COUNTS, st.done, st.failed, st.first_name, st.first_error);
    }
    dos_close_drive(drive);
    return result;
}

void make_archive(LoopState& s) {
    const int32_t position = cursor_position(s.cursor);
    Anchor a = anchor_of(s);
    uint32_t changes = dos_change_count();
    char made[FILE_NAME_BYTES];
    int16_t r = make_archive_command(list_totals.mark_count != 0 ? -1 : position, *s.table, made);
    refresh_after(s, a, {needs_rescan(changes), true, nullptr});
    if (r != 0 || made[0] == '\0')
        return;
    for (int32_t i = 0; i < s.table->count; ++i) {
        char name[FILE_NAME_BYTES];
        entry_file_name(s.table->entries[i], name);
        if (strcasecmp(name, made) == 0) {
            cursor_to_entry(s, i);
            redraw_page(s);
            return;
        }
    }
}
