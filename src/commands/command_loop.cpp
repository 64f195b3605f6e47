// The command loop: start-up, the cycle of status, cursor bar and one key, the key table with
// one small action per key (the cursor, the pages and the marks here, each command in a file
// of its own), and shutdown.
#include "commands/command_loop.h"
#include "commands/archive_writes.h"
#include "commands/change_dir.h"
#include "commands/copy.h"
#include "commands/delete.h"
#include "commands/find_name.h"
#include "commands/follow.h"
#include "commands/make_archive.h"
#include "commands/make_dir.h"
#include "commands/name_view.h"
#include "commands/open_entry.h"
#include "commands/refresh.h"
#include "commands/rename.h"
#include "commands/shell.h"
#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/list_view.h"
#include "core/report.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int16_t LAST_ROW = COLUMN_ROWS - 1;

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
    s.cursor = {s.cursor.page - 1, 1, LAST_ROW};
    redraw_page(s);
}

void next_page(LoopState& s) {
    if (!has_next_page(s))
        return;
    ++s.cursor.page;
    redraw_page(s);
}

void toggle_mark(LoopState& s) {
    int32_t position = cursor_position(s.cursor);
    if (!holds_entry(*s.table, position))
        return;
    DirEntry& e = s.table->entries[position];
    e.mark = static_cast<int8_t>(1 - e.mark);
    uint64_t size = static_cast<uint64_t>(e.size);
    list_totals.mark_bytes =
        e.mark == 1 ? list_totals.mark_bytes + size : list_totals.mark_bytes - size;
    list_totals.mark_count += e.mark == 1 ? 1 : -1;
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
    {KEY_DIR_CHANGED, follow_directory},
    {KEY_CTRL_R, read_again},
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
    {'A', make_archive},
    {'a', make_archive},
    {'H', run_shell},
    {'h', run_shell},
    {'N', switch_name_view},
    {'n', switch_name_view},
    {'/', find_name},
    {KEY_ESC, quit_list},
    {'Q', quit_list},
    {'q', quit_list},
};

// What a command held back on its drives is written once it is done; a command that reports
// what it did has written it before (a copy, a directory made), so that what fails here is
// only said here.
void end_command() {
    int failed = -1;
    if (dos_command_ends(&failed) == 0)
        return;
    char name[4];
    std::snprintf(name, sizeof name, "%c:", failed >= 0 ? 'A' + failed : '?');
    report_failure(FMT_CANNOT_CHANGE, name, dos_last_error());
}

void carry_out(LoopState& s, KeyCode key) {
    for (const KeyAction& k : KEY_ACTIONS) {
        if (k.key == key) {
            // Whatever the key does, it starts from the drives as they are now: an image that
            // another program changed is read again first.
            dos_command_begins();
            k.action(s);
            end_command();
            return;
        }
    }
}

// The cursor stands only on entries: a key that would leave it on an empty position (Down
// past the last entry, Up from the top to an empty right column, the next page onto a shorter
// one) puts it on the last entry instead, so that a command key always finds an entry there.
// The page of the last entry is drawn when it is not the one on the screen.
void keep_on_entry(LoopState& s) {
    if (s.table->count == 0 || holds_entry(*s.table, cursor_position(s.cursor)))
        return;
    const int32_t page = s.cursor.page;
    s.cursor = cursor_at(s.table->count - 1);
    if (s.cursor.page != page)
        redraw_page(s);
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
    rescan(s);
    cursor_to_top(s);
    clear_screen();
    draw_list(*s.table, 0);
}

void loop_cycle(LoopState& s) {
    draw_status(cursor_position(s.cursor), *s.table, s.path_text, s.cursor.page);
    paint_bar(s.cursor, COLOR_BAR);
    // Esc pressed while a message is up only takes the message down (read_key does that for
    // every key), so that dismissing it never quits; Q still does.
    const bool message = message_up();
    KeyCode key = read_list_key(s);
    paint_bar(s.cursor, COLOR_TEXT);
    if (message && key == KEY_ESC)
        return;
    carry_out(s, key);
    keep_on_entry(s);
}

int loop_close(LoopState& s) {
    write_pending_changes();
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
