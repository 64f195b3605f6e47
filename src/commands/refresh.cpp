// The refresh of the list after a command: the rescan with the disk figures, the cursor
// anchored to the host entry it stood on, the marks that stay, the page that holds the cursor.
#include "commands/refresh.h"
#include "commands/archive_writes.h"
#include "commands/follow.h"

#include "console/message.h"
#include "console/screen.h"
#include "core/list_view.h"
#include "core/real_names.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr char PATTERN[] = "*.*";

// A subdirectory's first entry is ".", so the cursor starts on ".." there.
int16_t top_row(const LoopState& s) {
    return holds_entry(*s.table, 0) && s.table->entries[0].name[0] == '.' ? 1 : 0;
}

// The host name of an entry: the one the table keeps, else its file name, joined into
// `joined`.
const char* host_name_of(const EntryTable& t, const DirEntry& e, char (&joined)[FILE_NAME_BYTES]) {
    const char* host = stored_host_name(t, e);
    if (host)
        return host;
    entry_file_name(e, joined);
    return joined;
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

bool key_less(const EntryKey& a, const EntryKey& b) {
    return a.inode != b.inode ? a.inode < b.inode : a.device < b.device;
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
} // namespace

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
// changed the disk, or the directory may lie on another one. The scan gives the order of the
// DOS names; the real-name view orders the table by the real names.
void rescan(LoopState& s) {
    note_rescan_start(s);
    scan_directory(PATTERN, *s.table);
    note_rescan_end(s);
    if (real_names_shown())
        order_entries(*s.table, true, -1);
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    read_disk_space();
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

void cursor_to_entry(LoopState& s, int32_t i) {
    if (i >= 0)
        s.cursor = cursor_at(i);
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

bool needs_rescan(uint32_t changes_before) {
    return dos_change_count() != changes_before || message_up();
}

// The command's pending changes are written before the rescan, which then lists what is on
// disk; a write that failed has something to show, so the rescan is due.
void refresh_after(LoopState& s, const Anchor& a, const Refresh& r) {
    const bool write_failed = write_pending_changes();
    if (!r.due && !write_failed) {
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
