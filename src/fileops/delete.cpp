// Delete: the confirmation window, and the deletion of the entry under the cursor or of every
// marked entry. Failures (a read-only file, a directory that is not empty) pass in silence;
// the rescan after the command shows what is left.
#include "fileops/delete.h"

#include "console/colors.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/notice.h"
#include "core/texts.h"
#include "fileops/entry_name.h"
#include "platform/dos/dos.h"

#include <cstdio>

namespace {
// Plain, read-only, hidden and system files; no directories.
constexpr uint16_t FILE_ATTRIBUTES = 0x07;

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

// Reads keys until one answers; true for yes. The answer starts at "y".
bool confirmed() {
    char answer[2] = {'y', '\0'};
    bool done = false;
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

// Deletes the files directly inside `dir` in one pass of the directory search. Returns how
// many were deleted. Each file is deleted within `dir` only while `dir` is still the
// directory itself: a link to another directory put in its place while the files go leads
// no deletion there.
int delete_files_once(const char* dir) {
    DosText pattern;
    std::snprintf(pattern, sizeof pattern, "%s\\*.*", dir);
    DosSearchRecord rec;
    int deleted = 0;
    for (int found = dos_find_first(pattern, FILE_ATTRIBUTES, &rec); found == 0;
         found = dos_find_next(&rec)) {
        if (rec.attribute & DOS_ATTR_DIRECTORY)
            continue;
        if (dos_delete_in(dir, rec.name) == 0)
            ++deleted;
        screen_sync();
    }
    return deleted;
}

// Deletes every file directly inside `dir` that can be deleted; subdirectories are not
// entered. The search goes over the directory again after a pass that deleted something, so
// no file is missed by a search that its own deletions disturbed.
void delete_files_in(const char* dir) {
    while (delete_files_once(dir) > 0) {
    }
}

// The single-entry form of a directory: the directory is emptied of its files and removed.
// An entry that is a link to a directory goes at the first attempt, as the link alone, so
// nothing behind it is emptied; so does an empty directory.
void delete_directory(const char* name) {
    if (dos_remove_dir(name) == 0 || dos_delete(name) == 0)
        return;
    delete_files_in(name);
    dos_remove_dir(name);
}

void delete_one(const DirEntry& entry) {
    char name[FILE_NAME_BYTES];
    entry_file_name(entry, name);
    if (is_directory(entry))
        delete_directory(name);
    else
        dos_delete(name);
}

void show_progress(const char* name) {
    DosText line;
    std::snprintf(line, sizeof line, FMT_DELETING, name);
    put_text(26, 10, line, COLOR_TEXT);
    put_text(26, 12, "                            ", COLOR_TEXT);
    screen_sync();
}
} // namespace

void delete_command(int16_t index, EntryTable& table) {
    DosText message;
    if (refuse_read_only_drive(""))
        return;
    if (index < 0) {
        std::snprintf(message, sizeof message, "%s", MSG_DELETE_MARKED);
    } else {
        if (index >= ENTRY_COUNT || table.entries[index].name[0] == '.' ||
            table.entries[index].name[0] == '\0')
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
        delete_one(table.entries[index]);
}

void delete_marked(EntryTable& table) {
    for (const DirEntry& entry : table.entries) {
        if (entry.mark != 1 || entry.name[0] == '\0')
            continue;
        char name[FILE_NAME_BYTES];
        entry_file_name(entry, name);
        show_progress(name);
        if (!is_directory(entry))
            dos_delete(name);
        else if (entry.name[0] != '.')
            dos_remove_dir(name);
    }
}
