// The command loop: start-up, the cycle of status, cursor bar and one key, the key table with
// one small action per key, the two refresh sequences after commands, and shutdown.
#include "core/command_loop.h"
#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/drive_files.h"
#include "core/fault_texts.h"
#include "core/list_view.h"
#include "core/report.h"
#include "dialogs/prompt.h"
#include "fileops/copy_command.h"
#include "fileops/delete.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/mem.h"
#include "viewer/viewer.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char PATTERN[] = "*.*";
constexpr int16_t LAST_ROW = COLUMN_ROWS - 1;

int16_t page_first(const LoopState& s) {
    return static_cast<int16_t>(s.cursor.page * PAGE_ENTRIES);
}

void redraw_page(LoopState& s) {
    clear_screen();
    draw_list(*s.table, page_first(s));
}

void read_path_text(LoopState& s) {
    dos_current_dir(s.path_text, sizeof s.path_text);
}

void rescan(LoopState& s) {
    scan_directory(PATTERN, *s.table);
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
}

// A subdirectory's first entry is ".", so the cursor starts on ".." there.
int16_t top_row(const LoopState& s) {
    return s.table->entries[0].name[0] == '.' ? 1 : 0;
}

void cursor_to_top(LoopState& s) {
    s.cursor = {0, 0, top_row(s)};
}

void refresh_in_place(LoopState& s) {
    rescan(s);
    redraw_page(s);
}

// The marks a command left standing survive its rescan: copy and delete unmark each entry they
// carried out, so the ones that failed stay marked for the user to see, and a cancelled
// command keeps every mark it found. An entry is known again by its name and extension.
bool same_entry_name(const DirEntry& a, const DirEntry& b) {
    return std::strncmp(a.name, b.name, sizeof a.name) == 0 &&
           std::strncmp(a.ext, b.ext, sizeof a.ext) == 0 && is_directory(a) == is_directory(b);
}

void mark_again(EntryTable& table, const EntryTable& before) {
    for (DirEntry& e : table.entries) {
        if (e.name[0] == '\0')
            break;
        for (const DirEntry& old : before.entries) {
            if (old.name[0] == '\0')
                break;
            if (old.mark == 1 && same_entry_name(old, e)) {
                e.mark = 1;
                ++list_totals.mark_count;
                list_totals.mark_bytes = static_cast<int32_t>(
                    static_cast<uint32_t>(list_totals.mark_bytes) + static_cast<uint32_t>(e.size));
                break;
            }
        }
    }
}

void rescan_keeping_marks(LoopState& s) {
    auto* before = static_cast<EntryTable*>(mem_alloc(sizeof(EntryTable)));
    if (before)
        std::memcpy(before, s.table, sizeof(EntryTable));
    rescan(s);
    if (before) {
        mark_again(*s.table, *before);
        mem_free(before);
    }
}

void refresh_keeping_marks(LoopState& s) {
    rescan_keeping_marks(s);
    redraw_page(s);
}

// After a prompt command: a cancelled one keeps the marks, one that acted clears them.
void refresh_after_prompt(LoopState& s, int16_t result) {
    if (result == 1)
        refresh_keeping_marks(s);
    else
        refresh_in_place(s);
}

void refresh_to_top(LoopState& s, bool keep_marks = false) {
    if (keep_marks)
        rescan_keeping_marks(s);
    else
        rescan(s);
    clear_screen();
    draw_list(*s.table, 0);
    cursor_to_top(s);
}

// Whether a next page exists: its first position holds an entry.
bool has_next_page(const LoopState& s) {
    return holds_entry(*s.table, (s.cursor.page + 1) * PAGE_ENTRIES);
}

void column_left(LoopState& s) {
    if (s.cursor.column > 0)
        s.cursor.column = 0;
}

void column_right(LoopState& s) {
    if (s.cursor.column < 1)
        s.cursor.column = 1;
}

void cursor_up(LoopState& s) {
    CursorPos& c = s.cursor;
    if (--c.row >= 0)
        return;
    c.row = LAST_ROW;
    c.column = static_cast<int16_t>(1 - c.column);
    if (c.column == 1 && c.page > 0) {
        --c.page;
        redraw_page(s);
    }
}

void cursor_down(LoopState& s) {
    CursorPos& c = s.cursor;
    if (++c.row <= LAST_ROW)
        return;
    c.row = 0;
    c.column = static_cast<int16_t>(1 - c.column);
    if (c.column == 0 && has_next_page(s)) {
        ++c.page;
        redraw_page(s);
    }
}

void previous_page(LoopState& s) {
    if (s.cursor.page == 0)
        return;
    s.cursor = {static_cast<int16_t>(s.cursor.page - 1), 1, LAST_ROW};
    redraw_page(s);
}

void next_page(LoopState& s) {
    if (!has_next_page(s))
        return;
    ++s.cursor.page;
    redraw_page(s);
}

void toggle_mark(LoopState& s) {
    int16_t position = cursor_position(s.cursor);
    if (!holds_entry(*s.table, position))
        return;
    DirEntry& e = s.table->entries[position];
    e.mark = static_cast<int16_t>(1 - e.mark);
    // The 32-bit total wraps instead of overflowing a signed value.
    uint32_t bytes = static_cast<uint32_t>(list_totals.mark_bytes);
    uint32_t size = static_cast<uint32_t>(e.size);
    list_totals.mark_bytes = static_cast<int32_t>(e.mark == 1 ? bytes + size : bytes - size);
    list_totals.mark_count = static_cast<int16_t>(list_totals.mark_count + (e.mark == 1 ? 1 : -1));
    draw_list(*s.table, page_first(s));
    if (++s.cursor.row > LAST_ROW) {
        s.cursor.row = 0;
        s.cursor.column = static_cast<int16_t>(1 - s.cursor.column);
    }
}

void invert(LoopState& s) {
    invert_marks(*s.table);
    draw_list(*s.table, page_first(s));
}

void cursor_to_entry(LoopState& s, int16_t i) {
    if (i >= 0)
        s.cursor = cursor_at(i);
}

void enter_directory(LoopState& s, const char* name) {
    char left[16];
    current_dir_name(left);
    char target[sizeof s.table->entries[0].name];
    std::memcpy(target, name, sizeof target); // the rescan below overwrites the entry
    dos_change_dir(target);
    rescan(s);
    cursor_to_top(s);
    cursor_to_entry(s, find_entry(left, ATTR_DIRECTORY, *s.table));
    read_path_text(s);
    redraw_page(s);
}

// The viewer on an entry; what cannot be shown (a FIFO, a device, a file that cannot be read)
// says why on the message row instead of a viewer that never opened.
void show_file(const DirEntry& e) {
    dos_set_error(DOS_ERR_GENERAL);
    if (view_file(e.name, e.ext) != -1)
        return;
    char name[sizeof e.name + sizeof e.ext];
    std::snprintf(name, sizeof name, "%.12s%.4s", e.name, e.ext);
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
    read_disk_space();
    return true;
}

bool leave_drive(LoopState& s, const DirEntry& e) {
    char file[sizeof e.name];
    if (std::strcmp(e.name, "..") != 0 || !leave_drive_file(file))
        return false;
    rescan(s);
    cursor_to_top(s);
    for (int16_t i = 0; holds_entry(*s.table, i); ++i)
        if (!is_directory(s.table->entries[i]) && std::strcmp(s.table->entries[i].name, file) == 0)
            cursor_to_entry(s, i);
    read_path_text(s);
    redraw_page(s);
    read_disk_space();
    return true;
}

void open_entry(LoopState& s) {
    int16_t position = cursor_position(s.cursor);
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

void go_root(LoopState& s) {
    dos_change_dir("\\");
    read_path_text(s);
    refresh_to_top(s);
}

void change_drive(LoopState& s) {
    bool cancelled = change_dir_command() == 1;
    read_path_text(s);
    refresh_to_top(s, cancelled);
    read_disk_space();
}

// Copy and delete act on the marked entries when there are any, else on the entry under
// the cursor; with neither nothing happens at all.
void on_marked_or_cursor(LoopState& s, void (*command)(int16_t, EntryTable&)) {
    int16_t position = cursor_position(s.cursor);
    if (list_totals.mark_count != 0)
        command(-1, *s.table);
    else if (holds_entry(*s.table, position))
        command(position, *s.table);
    else
        return;
    refresh_keeping_marks(s);
}

void copy_entries(LoopState& s) {
    on_marked_or_cursor(s, copy_command);
}

void delete_entries(LoopState& s) {
    on_marked_or_cursor(s, delete_command);
}

void rename_entry(LoopState& s) {
    refresh_after_prompt(s, rename_command(cursor_position(s.cursor), *s.table));
}

void make_directory(LoopState& s) {
    refresh_after_prompt(s, make_dir_command());
}

void run_shell(LoopState& s) {
    clear_screen();
    dos_exec("command");
    refresh_in_place(s);
}

void quit_list(LoopState& s) {
    s.quit = true;
}

struct KeyAction {
    KeyCode key;
    void (*action)(LoopState&);
};

// The whole key table of the list: every other code does nothing.
const KeyAction KEY_ACTIONS[] = {
    {KEY_LEFT, column_left},
    {KEY_ESC_LEFT, column_left},
    {KEY_X_LEFT, column_left},
    {KEY_RIGHT, column_right},
    {KEY_ESC_RIGHT, column_right},
    {KEY_X_RIGHT, column_right},
    {KEY_UP, cursor_up},
    {KEY_ESC_UP, cursor_up},
    {KEY_X_UP, cursor_up},
    {KEY_DOWN, cursor_down},
    {KEY_ESC_DOWN, cursor_down},
    {KEY_X_DOWN, cursor_down},
    {KEY_ROLL_UP, previous_page},
    {KEY_X_PGUP, previous_page},
    {KEY_ROLL_DOWN, next_page},
    {KEY_X_PGDN, next_page},
    {KEY_TAB, toggle_mark},
    {KEY_SPACE, toggle_mark},
    {KEY_CTRL_Z, invert},
    {KEY_X_HOME, invert},
    {KEY_ENTER, open_entry},
    {KEY_BACKSLASH, go_root},
    {'L', change_drive},
    {'l', change_drive},
    {'C', copy_entries},
    {'c', copy_entries},
    {'D', delete_entries},
    {'d', delete_entries},
    {'R', rename_entry},
    {'r', rename_entry},
    {'K', make_directory},
    {'k', make_directory},
    {'H', run_shell},
    {'h', run_shell},
    {KEY_ESC, quit_list},
    {'Q', quit_list},
    {'q', quit_list},
};

void carry_out(LoopState& s, KeyCode key) {
    for (const KeyAction& k : KEY_ACTIONS) {
        if (k.key == key) {
            k.action(s);
            return;
        }
    }
}
} // namespace

int16_t loop_open(LoopState& s) {
    s = {};
    dos_current_dir(s.start_dir, sizeof s.start_dir);
    std::memcpy(s.path_text, s.start_dir, sizeof s.path_text);
    return alloc_entry_table(&s.table);
}

void loop_begin(LoopState& s) {
    s.cursor = {0, 0, 0};
    s.quit = false;
    scan_directory(PATTERN, *s.table);
    cursor_to_top(s);
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    clear_screen();
    draw_list(*s.table, 0);
    read_disk_space();
}

void loop_cycle(LoopState& s) {
    draw_status(cursor_position(s.cursor), *s.table, s.path_text, s.cursor.page);
    redraw_message();
    paint_bar(s.cursor, COLOR_BAR);
    KeyCode key = read_key();
    paint_bar(s.cursor, COLOR_TEXT);
    carry_out(s, key);
}

int loop_close(LoopState& s) {
    clear_screen();
    dos_change_dir(s.start_dir);
    free_entry_table(s.table);
    s.table = nullptr;
    return 0;
}

int loop_run(LoopState& s) {
    loop_begin(s);
    while (!s.quit)
        loop_cycle(s);
    return loop_close(s);
}
