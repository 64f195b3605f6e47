// Delete: the confirmation window, and the deletion of the entry under the cursor or of every
// marked entry (a directory with its whole tree in both forms), each shown as it goes. A
// directory that holds entries is counted first, and the question names what goes and starts
// at "n". What could not be deleted shows on the message row with the reason, and a long delete
// shows its progress there and stops on Esc.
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
#include "fileops/progress.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_tree.h"

#include <cstdio>
#include <cstring>

namespace {
// How far the count before the question goes: beyond it the question says "以上".
constexpr uint64_t COUNT_LIMIT = 100000;

// The window holds its message and the question; a longer message widens it about the middle
// of the screen.
constexpr int16_t WINDOW_INNER_MIN = 29;
constexpr int16_t SCREEN_MIDDLE = 40;
constexpr int16_t ANSWER_OFFSET = 24; // from the question's start

struct AnswerKey {
    KeyCode key;
    char answer; // 'y' or 'n'; 0 for the answer shown
};

constexpr AnswerKey ANSWER_KEYS[] = {
    {KEY_ENTER, 0}, {'Y', 'y'}, {'y', 'y'}, {KEY_ESC, 'n'}, {KEY_SPACE, 'n'},
    {'N', 'n'},     {'n', 'n'}, {'Q', 'n'}, {'q', 'n'},
};

// The window on the screen: where its text starts and how many cells it holds. The messages of
// today's width start at column 26; a wider one widens the window about the middle.
struct Window {
    int16_t text_x = 26;
    int16_t inner = WINDOW_INNER_MIN;
};
Window window;

void draw_window(const char* message) {
    window.inner = static_cast<int16_t>(std::strlen(message) + 1);
    if (window.inner < WINDOW_INNER_MIN)
        window.inner = WINDOW_INNER_MIN;
    const int16_t left = static_cast<int16_t>(SCREEN_MIDDLE - (window.inner + 1) / 2);
    const int16_t right = static_cast<int16_t>(left + window.inner + 1);
    window.text_x = static_cast<int16_t>(left + 1);
    char blank[DOS_TEXT_BYTES + 1];
    std::snprintf(blank, sizeof blank, "%*s", window.inner + 1, "");
    for (int16_t y = 9; y <= 13; ++y)
        put_text(left, y, blank, COLOR_TEXT);
    draw_box(left, 8, right, 14, 1);
    put_text(window.text_x, 10, message, COLOR_TEXT);
    put_text(window.text_x, 12, MSG_DELETE_CONFIRM, COLOR_TEXT);
}

// Reads keys until one answers; true for yes. The answer shown starts at `shown`, and Enter
// takes it. Keys typed before the window showed (a paste, keys typed ahead) never answer it.
bool confirmed(char shown) {
    const int16_t x = static_cast<int16_t>(window.text_x + ANSWER_OFFSET);
    char answer[2] = {shown, '\0'};
    bool done = false;
    drop_typed_ahead();
    while (!done) {
        put_text(x, 12, answer, COLOR_REVERSE);
        KeyCode key = read_key();
        for (const AnswerKey& k : ANSWER_KEYS)
            if (k.key == key) {
                answer[0] = k.answer != 0 ? k.answer : answer[0];
                done = true;
            }
    }
    put_text(x, 12, answer, COLOR_REVERSE);
    return answer[0] == 'y';
}

// The entry going, on the message's line of the window, and the question's line cleared.
void show_progress(const char* name) {
    DosText line;
    char blank[DOS_TEXT_BYTES + 1];
    std::snprintf(line, sizeof line, FMT_DELETING, name);
    std::snprintf(blank, sizeof blank, "%*s", window.inner - 1, "");
    put_text(window.text_x, 10, blank, COLOR_TEXT);
    put_text(window.text_x, 10, line, COLOR_TEXT);
    put_text(window.text_x, 12, blank, COLOR_TEXT);
    screen_sync();
}

// What a delete has done so far: the entries gone, at every level.
struct Deleted {
    uint64_t entries = 0;
};

// Each entry of a tree as it goes: shown, counted; Esc stops the delete before the next one.
int show_tree_progress(const char* name, void* context) {
    if (progress_stopped())
        return 1;
    show_progress(name);
    ++static_cast<Deleted*>(context)->entries;
    progress_items(1, 0);
    return 0;
}

// What the question names: the entries and bytes below the directories it deletes, counted up
// to COUNT_LIMIT.
struct Holding {
    DosTreeCount count{};
    bool any = false; // some directory holds entries
};

void count_into(Holding& h, const char* name) {
    DosTreeCount one{};
    if (h.count.entries >= COUNT_LIMIT) {
        h.count.more = true;
        return;
    }
    if (dos_count_tree(name, COUNT_LIMIT - h.count.entries, &one) != 0)
        return;
    h.count.entries += one.entries;
    h.count.bytes += one.bytes;
    h.count.more = h.count.more || one.more;
    h.any = h.any || one.entries > 0;
}

// The message of a question that names what a tree holds: `head` is the entry's name
// (FMT_DELETE_TREE) or the count of the marked entries (FMT_DELETE_MARKED_TREE).
void tree_message(DosText& message, const char* format, const char* head, const Holding& h) {
    char entries[FIGURE_BYTES], bytes[FIGURE_BYTES];
    format_count(h.count.entries, entries);
    format_size(h.count.bytes, bytes);
    // The figures and an 8.3 name always fit; a longer text is cut at the window's room.
    if (std::snprintf(message, sizeof message, format, head, entries,
                      h.count.more ? TEXT_AT_LEAST : "", bytes) >= static_cast<int>(sizeof message))
        message[sizeof message - 1] = '\0';
}

// The single-entry form: a directory goes with its whole tree, anything else alone. What
// stayed shows on the message row. The entry is the host entry that was listed, by the name
// it is listed by now.
void delete_one(const EntryTable& table, int32_t index, uint64_t inside) {
    const DirEntry& entry = table.entries[index];
    char name[FILE_NAME_BYTES];
    if (listed_name(table, index, name) != 0) {
        entry_file_name(entry, name);
        report_failure(FMT_CANNOT_DELETE, name, dos_last_error());
        return;
    }
    if (!is_directory(entry)) {
        if (dos_delete(name) != 0)
            report_failure(FMT_CANNOT_DELETE, name, dos_last_error());
        return;
    }
    DosText failed;
    Deleted deleted;
    progress_begin(FMT_DELETE_PROGRESS, inside + 1, 0);
    const int rc = dos_delete_tree(name, show_tree_progress, &deleted, failed);
    progress_end();
    if (rc == -2)
        report_stopped(FMT_DELETE_STOPPED, deleted.entries);
    else if (rc != 0)
        report_failure(FMT_CANNOT_DELETE, failed, dos_last_error());
}

bool is_dot_name(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// One marked entry: a file is deleted, a directory with its whole tree. 0, -1 failed (`failed`
// names the entry that stayed), -2 stopped.
int delete_marked_one(const char* name, const DirEntry& entry, Deleted& deleted, DosText& failed) {
    std::snprintf(failed, sizeof failed, "%s", name);
    if (is_directory(entry))
        return dos_delete_tree(name, show_tree_progress, &deleted, failed);
    progress_items(1, 0);
    if (dos_delete(name) != 0)
        return -1;
    ++deleted.entries;
    return 0;
}

// Deletes every marked entry, `total` entries at every level with what the directories hold.
void delete_marked_of(EntryTable& table, uint64_t total) {
    uint64_t done = 0;
    uint64_t failed = 0;
    DosText first_name = "";
    int first_error = DOS_ERR_NONE;
    Deleted deleted;
    progress_begin(FMT_DELETE_PROGRESS, total, 0);
    for (int32_t i = 0; i < table.count && !progress_stopped(); ++i) {
        DirEntry& entry = table.entries[i];
        char name[FILE_NAME_BYTES];
        entry_file_name(entry, name);
        if (entry.mark != 1 || is_dot_name(name))
            continue;
        show_progress(name);
        // An entry whose name now leads elsewhere is left alone, and stays marked.
        char listed[FILE_NAME_BYTES];
        DosText stayed;
        std::snprintf(stayed, sizeof stayed, "%s", name);
        const int rc = listed_name(table, i, listed) == 0
                           ? delete_marked_one(listed, entry, deleted, stayed)
                           : -1;
        if (rc == 0) {
            entry.mark = 0;
            ++done;
        } else if (rc == -1 && failed++ == 0) {
            std::memcpy(first_name, stayed, sizeof first_name);
            first_error = dos_last_error();
        }
    }
    const bool stopped = progress_stopped();
    progress_end();
    if (stopped)
        report_stopped(FMT_DELETE_STOPPED, deleted.entries);
    else if (failed > 0)
        report_counts(FMT_DELETE_COUNTS, done, failed, first_name, first_error);
}

// The question of the marked form: what the marked directories hold, when any holds anything.
// Returns how many entries go at every level.
uint64_t marked_question(const EntryTable& table, DosText& message, char& shown) {
    Holding h;
    uint64_t marked = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        const DirEntry& e = table.entries[i];
        char name[FILE_NAME_BYTES], listed[FILE_NAME_BYTES];
        entry_file_name(e, name);
        if (e.mark != 1 || is_dot_name(name))
            continue;
        ++marked;
        if (is_directory(e) && listed_name(table, i, listed) == 0)
            count_into(h, listed);
    }
    shown = h.any ? 'n' : 'y';
    if (!h.any) {
        std::snprintf(message, sizeof message, "%s", MSG_DELETE_MARKED);
        return marked;
    }
    char head[FIGURE_BYTES];
    format_count(marked, head);
    tree_message(message, FMT_DELETE_MARKED_TREE, head, h);
    return marked + h.count.entries;
}
} // namespace

void delete_command(int32_t index, EntryTable& table) {
    DosText message;
    char shown = 'y';
    uint64_t inside = 0;
    if (refuse_read_only_drive(""))
        return;
    if (index < 0) {
        inside = marked_question(table, message, shown);
    } else {
        if (!holds_entry(table, index) || table.entries[index].name[0] == '.')
            return;
        const DirEntry& e = table.entries[index];
        char name[FILE_NAME_BYTES], listed[FILE_NAME_BYTES];
        entry_file_name(e, name);
        Holding h;
        if (is_directory(e) && listed_name(table, index, listed) == 0)
            count_into(h, listed);
        inside = h.count.entries;
        if (h.any) {
            tree_message(message, FMT_DELETE_TREE, name, h);
            shown = 'n';
        } else {
            if (std::snprintf(message, sizeof message, FMT_DELETE_ONE, name) >=
                static_cast<int>(sizeof message))
                message[sizeof message - 1] = '\0';
        }
    }
    draw_window(message);
    if (!confirmed(shown))
        return;
    if (index < 0)
        delete_marked_of(table, inside);
    else
        delete_one(table, index, inside);
}

// "." and ".." are passed over without being shown; a failure does not stop the walk, Esc does.
void delete_marked(EntryTable& table) {
    delete_marked_of(table, static_cast<uint64_t>(list_totals.mark_count));
}

void delete_entries(LoopState& s) {
    on_marked_or_cursor(s, delete_command);
}
