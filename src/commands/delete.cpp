// Delete: the confirmation window, and the deletion of the entry under the cursor (a
// directory with its whole tree) or of every marked entry, each shown as it goes. What could
// not be deleted shows on the message row with the reason.
#include "commands/delete.h"

#include "commands/refresh.h"
#include "console/colors.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/notice.h"
#include "core/report.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_tree.h"

#include <cstdio>
#include <cstring>

namespace {
struct AnswerKey {
    KeyCode key;
    char answer; // 'y' or 'n'
};

constexpr AnswerKey ANSWER_KEYS[] = {
    {KEY_ENTER, 'y'}, {'Y', 'y'}, {'y', 'y'}, {KEY_ESC, 'n'}, {KEY_SPACE, 'n'},
    {'N', 'n'},       {'n', 'n'}, {'Q', 'n'}, {'q', 'n'},
};

void draw_window(const char* message) {
    for (int16_t y = 9; y <= 13; ++y)
        put_text(25, y, "                              ", COLOR_TEXT);
    draw_box(25, 8, 55, 14, 1);
    put_text(26, 10, message, COLOR_TEXT);
    put_text(26, 12, MSG_DELETE_CONFIRM, COLOR_TEXT);
}

// Reads keys until one answers; true for yes. The answer starts at "y". Keys typed before
// the window showed (a paste, keys typed ahead) never answer it.
bool confirmed() {
    char answer[2] = {'y', '\0'};
    bool done = false;
    drop_typed_ahead();
    while (!done) {
        put_text(50, 12, answer, COLOR_REVERSE);
        KeyCode key = read_key();
        for (const AnswerKey& k : ANSWER_KEYS)
            if (k.key == key) {
                answer[0] = k.answer;
                done = true;
            }
    }
    put_text(50, 12, answer, COLOR_REVERSE);
    return answer[0] == 'y';
}

void show_progress(const char* name) {
    DosText line;
    std::snprintf(line, sizeof line, FMT_DELETING, name);
    put_text(26, 10, line, COLOR_TEXT);
    put_text(26, 12, "                            ", COLOR_TEXT);
    screen_sync();
}

void show_tree_progress(const char* name, void*) {
    show_progress(name);
}

// The single-entry form: a directory goes with its whole tree, anything else alone. What
// stayed shows on the message row. The entry is the host entry that was listed, by the name
// it is listed by now.
void delete_one(const EntryTable& table, int32_t index) {
    const DirEntry& entry = table.entries[index];
    char name[FILE_NAME_BYTES];
    if (listed_name(table, index, name) != 0) {
        entry_file_name(entry, name);
        report_failure(FMT_CANNOT_DELETE, name, dos_last_error());
        return;
    }
    DosText failed;
    int rc = is_directory(entry) ? dos_delete_tree(name, show_tree_progress, nullptr, failed)
                                 : dos_delete(name);
    if (rc != 0)
        report_failure(FMT_CANNOT_DELETE, is_directory(entry) ? failed : name, dos_last_error());
}

bool is_dot_name(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// One marked entry: a file is deleted, a directory removed when it is empty.
int delete_marked_one(const char* name, const DirEntry& entry) {
    return is_directory(entry) ? dos_remove_dir(name) : dos_delete(name);
}
} // namespace

void delete_command(int32_t index, EntryTable& table) {
    DosText message;
    if (refuse_read_only_drive(""))
        return;
    if (index < 0) {
        std::snprintf(message, sizeof message, "%s", MSG_DELETE_MARKED);
    } else {
        if (!holds_entry(table, index) || table.entries[index].name[0] == '.')
            return;
        char name[FILE_NAME_BYTES];
        entry_file_name(table.entries[index], name);
        std::snprintf(message, sizeof message, FMT_DELETE_ONE, name);
    }
    draw_window(message);
    if (!confirmed())
        return;
    if (index < 0)
        delete_marked(table);
    else
        delete_one(table, index);
}

// "." and ".." are passed over without being shown; a failure does not stop the walk.
void delete_marked(EntryTable& table) {
    int done = 0;
    int failed = 0;
    char first_name[FILE_NAME_BYTES] = {};
    int first_error = DOS_ERR_NONE;
    for (int32_t i = 0; i < table.count; ++i) {
        DirEntry& entry = table.entries[i];
        if (entry.mark != 1)
            continue;
        char name[FILE_NAME_BYTES];
        entry_file_name(entry, name);
        if (is_dot_name(name))
            continue;
        show_progress(name);
        // An entry whose name now leads elsewhere is left alone, and stays marked.
        char listed[FILE_NAME_BYTES];
        if (listed_name(table, i, listed) == 0 && delete_marked_one(listed, entry) == 0) {
            entry.mark = 0;
            ++done;
        } else if (failed++ == 0) {
            std::memcpy(first_name, name, sizeof first_name);
            first_error = dos_last_error();
        }
    }
    if (failed > 0)
        report_counts(FMT_DELETE_COUNTS, done, failed, first_name, first_error);
}

void delete_entries(LoopState& s) {
    on_marked_or_cursor(s, delete_command);
}
