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
#include "core/texts.h"
#include "dialogs/prompt.h"
#include "fileops/copy_command.h"
#include "fileops/delete.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr char PATTERN[] = "*.*";
constexpr int16_t LAST_ROW = COLUMN_ROWS - 1;
constexpr int HOST_NAME_BYTES = 256; // a host name of up to 255 bytes and its NUL

int32_t page_first(const LoopState& s) {
    return s.cursor.page * PAGE_ENTRIES;
}

void redraw_page(LoopState& s) {
    clear_screen();
    draw_list(*s.table, page_first(s));
}

void read_path_text(LoopState& s) {
    dos_current_dir(s.path_text, sizeof s.path_text);
}

// Every rescan also reads the disk figures again: whatever made a rescan due may have
// changed the disk, or the directory may lie on another one.
void rescan(LoopState& s) {
    scan_directory(PATTERN, *s.table);
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    read_disk_space();
}

// A subdirectory's first entry is ".", so the cursor starts on ".." there.
int16_t top_row(const LoopState& s) {
    return holds_entry(*s.table, 0) && s.table->entries[0].name[0] == '.' ? 1 : 0;
}

void cursor_to_top(LoopState& s) {
    s.cursor = {0, 0, top_row(s)};
}

void refresh_to_top(LoopState& s) {
    rescan(s);
    clear_screen();
    draw_list(*s.table, 0);
    cursor_to_top(s);
}

// The entry under the cursor before a command, by the host entry it stands for, so that the
// cursor can stay on it whatever the rescan puts before it: the device and inode (which a
// rename keeps) and the host name (which tells two names of one file apart).
struct Anchor {
    bool held;
    int32_t position;
    uint32_t device;
    uint64_t inode;
    char host[HOST_NAME_BYTES];
};

// The host name of an entry: the one the table keeps, else its file name, joined into
// `joined`.
const char* host_name_of(const EntryTable& t, const DirEntry& e, char (&joined)[FILE_NAME_BYTES]) {
    const char* host = stored_host_name(t, e);
    if (host)
        return host;
    entry_file_name(e, joined);
    return joined;
}

Anchor anchor_of(const LoopState& s) {
    Anchor a = {};
    a.position = cursor_position(s.cursor);
    if (!holds_entry(*s.table, a.position))
        return a;
    const DirEntry& e = s.table->entries[a.position];
    char joined[FILE_NAME_BYTES];
    std::snprintf(a.host, sizeof a.host, "%s", host_name_of(*s.table, e, joined));
    a.device = e.device;
    a.inode = e.inode;
    a.held = true;
    return a;
}

bool same_object(const DirEntry& e, const Anchor& a) {
    return e.device == a.device && e.inode == a.inode;
}

// Where the anchored entry stands now: the same host entry by name, else the same object
// under another name (after a rename); when it is gone, the entry now at its position, or the
// last entry.
int32_t anchored_position(const EntryTable& t, const Anchor& a) {
    int32_t renamed = -1;
    for (int32_t i = 0; a.held && i < t.count; ++i) {
        if (!same_object(t.entries[i], a))
            continue;
        char joined[FILE_NAME_BYTES];
        if (std::strcmp(host_name_of(t, t.entries[i], joined), a.host) == 0)
            return i;
        if (renamed < 0)
            renamed = i;
    }
    if (renamed >= 0)
        return renamed;
    return a.position < t.count ? a.position : (t.count > 0 ? t.count - 1 : 0);
}

void cursor_to_entry(LoopState& s, int32_t i) {
    if (i >= 0)
        s.cursor = cursor_at(i);
}

// Entries known by their host identity across a rescan: the directories listed before K
// (the one listed afterwards that is not among them is the directory just made), and the
// entries still marked after C or D (copy and delete unmark each entry they carried out, so
// those that failed stay marked for the user to see).
struct EntryKey {
    uint64_t inode;
    uint32_t device;
};

bool key_less(const EntryKey& a, const EntryKey& b) {
    return a.inode != b.inode ? a.inode < b.inode : a.device < b.device;
}

struct KeySet {
    EntryKey* keys; // sorted
    int32_t count;
};

KeySet keys_of(const EntryTable& t, bool (*pick)(const DirEntry&)) {
    KeySet k = {};
    int32_t n = 0;
    for (int32_t i = 0; i < t.count; ++i)
        n += pick(t.entries[i]) ? 1 : 0;
    k.keys = static_cast<EntryKey*>(mem_alloc(sizeof(EntryKey) * static_cast<size_t>(n)));
    if (!k.keys)
        return k;
    for (int32_t i = 0; i < t.count; ++i)
        if (pick(t.entries[i]))
            k.keys[k.count++] = {t.entries[i].inode, t.entries[i].device};
    std::sort(k.keys, k.keys + k.count, key_less);
    return k;
}

bool holds_key(const KeySet& k, const DirEntry& e) {
    EntryKey key = {e.inode, e.device};
    return k.keys && std::binary_search(k.keys, k.keys + k.count, key, key_less);
}

bool is_marked(const DirEntry& e) {
    return e.mark != 0;
}

int32_t new_directory(const EntryTable& t, const KeySet& before) {
    for (int32_t i = 0; before.keys && i < t.count && is_directory(t.entries[i]); ++i)
        if (t.entries[i].name[0] != '.' && !holds_key(before, t.entries[i]))
            return i;
    return -1;
}

void mark_again(EntryTable& t, const KeySet& marked) {
    for (int32_t i = 0; marked.count > 0 && i < t.count; ++i) {
        DirEntry& e = t.entries[i];
        if (!holds_key(marked, e))
            continue;
        e.mark = 1;
        ++list_totals.mark_count;
        list_totals.mark_bytes += static_cast<uint64_t>(e.size);
    }
}

// Whether the command that just ran left the directory for a rescan: a service changed
// something, or a message tells of something that went wrong, whose rescan shows the real
// state. A command that changed nothing (a cancelled prompt) keeps the list and its marks.
bool needs_rescan(uint32_t changes_before) {
    return dos_change_count() != changes_before || message_up();
}

// How the refresh after a command reads the list again.
struct Refresh {
    bool due;                  // something changed (or a message tells of a fault): rescan
    bool keep_marks;           // the marks the command left stay (C, D)
    const KeySet* dirs_before; // K: the cursor goes onto the directory just made
};

// The refresh after C, D, R, K and H: the rescan when due, the cursor on the entry it stood
// on (after K on the directory just made), the page that holds it. The disk figures are read
// again in any case, so that they show what a command did to any disk.
void refresh_after(LoopState& s, const Anchor& a, const Refresh& r) {
    if (!r.due) {
        count_marks(*s.table); // the command may have unmarked what it passed by
        read_disk_space();
        redraw_page(s);
        return;
    }
    KeySet marked = r.keep_marks ? keys_of(*s.table, is_marked) : KeySet{};
    rescan(s);
    mark_again(*s.table, marked);
    mem_free(marked.keys);
    int32_t made = r.dirs_before ? new_directory(*s.table, *r.dirs_before) : -1;
    cursor_to_entry(s, made >= 0 ? made : anchored_position(*s.table, a));
    redraw_page(s);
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

// A subdirectory lists "." and ".." whatever it holds: one that lists nothing could be
// searched but not read.
bool unreadable_subdirectory(const LoopState& s) {
    return s.table->count == 0 && std::strlen(s.path_text) > 3;
}

void enter_directory(LoopState& s, const char* name) {
    char left[16];
    current_dir_name(left);
    char target[sizeof s.table->entries[0].name];
    std::memcpy(target, name, sizeof target); // the rescan below overwrites the entry
    dos_change_dir(target);
    rescan(s);
    read_path_text(s);
    cursor_to_top(s);
    if (unreadable_subdirectory(s)) {
        // Back where it was, on the directory that cannot be read, and the message row says so.
        dos_change_dir("..");
        rescan(s);
        read_path_text(s);
        cursor_to_entry(s, find_entry(target, ATTR_DIRECTORY, *s.table));
        DosText line;
        std::snprintf(line, sizeof line, FMT_CANNOT_READ_DIR, target);
        show_message(line);
    } else {
        cursor_to_entry(s, find_entry(left, ATTR_DIRECTORY, *s.table));
    }
    redraw_page(s);
}

// The viewer on an entry; what cannot be shown (a FIFO, a device, a file that cannot be read)
// says why on the message row instead of a viewer that never opened.
void show_file(const DirEntry& e) {
    dos_set_error(DOS_ERR_GENERAL);
    if (view_file(e.name, e.ext) != -1)
        return;
    char name[FILE_NAME_BYTES];
    entry_file_name(e, name);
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
    return true;
}

bool leave_drive(LoopState& s, const DirEntry& e) {
    char file[sizeof e.name];
    if (std::strcmp(e.name, "..") != 0 || !leave_drive_file(file))
        return false;
    rescan(s);
    cursor_to_top(s);
    for (int32_t i = 0; holds_entry(*s.table, i); ++i)
        if (!is_directory(s.table->entries[i]) && std::strcmp(s.table->entries[i].name, file) == 0)
            cursor_to_entry(s, i);
    read_path_text(s);
    redraw_page(s);
    return true;
}

void open_entry(LoopState& s) {
    int32_t position = cursor_position(s.cursor);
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

// A cancelled prompt, or a change to the very directory shown, changes nothing: the list
// stays as it is, cursor and marks included.
void change_drive(LoopState& s) {
    DosText before;
    std::memcpy(before, s.path_text, sizeof before);
    uint32_t changes = dos_change_count();
    change_dir_command();
    read_path_text(s);
    if (std::strcmp(before, s.path_text) == 0 && !needs_rescan(changes)) {
        read_disk_space();
        redraw_page(s);
        return;
    }
    refresh_to_top(s);
}

// Copy and delete act on the marked entries when there are any, else on the entry under
// the cursor; with neither nothing happens at all.
void on_marked_or_cursor(LoopState& s, void (*command)(int32_t, EntryTable&)) {
    int32_t position = cursor_position(s.cursor);
    Anchor a = anchor_of(s);
    uint32_t changes = dos_change_count();
    if (list_totals.mark_count != 0)
        command(-1, *s.table);
    else if (holds_entry(*s.table, position))
        command(position, *s.table);
    else
        return;
    refresh_after(s, a, {needs_rescan(changes), true, nullptr});
}

void copy_entries(LoopState& s) {
    on_marked_or_cursor(s, copy_command);
}

void delete_entries(LoopState& s) {
    on_marked_or_cursor(s, delete_command);
}

void rename_entry(LoopState& s) {
    Anchor a = anchor_of(s);
    uint32_t changes = dos_change_count();
    rename_command(cursor_position(s.cursor), *s.table);
    refresh_after(s, a, {needs_rescan(changes), false, nullptr});
}

void make_directory(LoopState& s) {
    Anchor a = anchor_of(s);
    KeySet before = keys_of(*s.table, is_directory);
    uint32_t changes = dos_change_count();
    make_dir_command();
    refresh_after(s, a, {needs_rescan(changes), false, &before});
    mem_free(before.keys);
}

// The shell may change anything: the list is always read again.
void run_shell(LoopState& s) {
    Anchor a = anchor_of(s);
    clear_screen();
    dos_exec("command");
    refresh_after(s, a, {true, false, nullptr});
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
    rescan(s);
    cursor_to_top(s);
    clear_screen();
    draw_list(*s.table, 0);
}

void loop_cycle(LoopState& s) {
    draw_status(cursor_position(s.cursor), *s.table, s.path_text, s.cursor.page);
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
