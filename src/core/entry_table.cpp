// The entry table and the global totals: allocating the table, filling it from the directory
// scan with every entry, inverting the marks, the disk figures, finding an entry by name, the
// identity check of a listed entry and the last component of the current directory.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

ListTotals list_totals;

namespace {
constexpr int NAME_CHARS = 12; // characters of a found name that are looked at
constexpr int EXT_BYTES = 4;   // the dot and up to three characters
constexpr int32_t MAX_ENTRIES = 0x7FFFFFFF / static_cast<int32_t>(sizeof(DirEntry));
constexpr size_t MAX_NAME_BYTES = 0x7FFFFFFF;

// A plain file's name is cut at its first dot within 12 characters; the dot and up to three
// characters after it become the extension. A directory keeps its whole name.
void split_name(DirEntry& e) {
    if (is_directory(e))
        return;
    for (int i = 0; i < NAME_CHARS; ++i) {
        if (e.name[i] == '\0')
            return;
        if (e.name[i] == '.') {
            std::memcpy(e.ext, e.name + i, EXT_BYTES);
            e.ext[EXT_BYTES] = '\0';
            e.name[i] = '\0';
            return;
        }
    }
}

void count_mark(const DirEntry& e) {
    ++list_totals.mark_count;
    list_totals.mark_bytes += static_cast<uint64_t>(e.size);
}

// Blocks for `entries` entries and `name_bytes` bytes of host names; what the table held is
// dropped. 0, or -2 when they cannot be had (the table is then empty).
int16_t take_blocks(EntryTable& table, size_t entries, size_t name_bytes) {
    release_entries(table);
    if (entries > static_cast<size_t>(MAX_ENTRIES) || name_bytes > MAX_NAME_BYTES)
        return -2;
    table.entries = static_cast<DirEntry*>(mem_alloc(entries * sizeof(DirEntry)));
    table.names = static_cast<char*>(mem_alloc(name_bytes));
    if (!table.entries || !table.names) {
        release_entries(table);
        return -2;
    }
    table.capacity = static_cast<int32_t>(entries);
    table.names_size = static_cast<uint32_t>(name_bytes);
    return 0;
}

// The host name goes into the arena only when it is not the file name (`joined`) itself.
uint32_t store_host(EntryTable& table, const char* host, size_t length, const char* joined) {
    if (std::strlen(joined) == length && std::memcmp(joined, host, length) == 0)
        return 0;
    uint32_t at = table.names_used;
    std::memcpy(table.names + at, host, length);
    table.names[at + length] = '\0';
    table.names_used = static_cast<uint32_t>(at + length + 1);
    return at + 1;
}

void fill_entry(DirEntry& e, const DosScanEntry& found) {
    e = {};
    std::memcpy(e.name, found.name, sizeof e.name - 1);
    e.attribute = found.attribute;
    split_name(e);
    e.time = found.time;
    e.date = found.date;
    e.size = static_cast<int64_t>(found.size & 0x7FFFFFFFFFFFFFFFULL);
    e.device = found.device;
    e.inode = found.inode;
}

// The scan places the entries as they come in search order: the directories from the front
// of the block, the others from its back (in reverse), so that the directories come first
// with no second block; scan_done turns the others round and closes the gap.
struct ScanFill {
    EntryTable* table;
    int32_t front;
    int32_t back;
};

int scan_begin(void* context, size_t entries, size_t host_bytes) {
    ScanFill& f = *static_cast<ScanFill*>(context);
    if (take_blocks(*f.table, entries, host_bytes) != 0)
        return -1;
    f.front = 0;
    f.back = f.table->capacity;
    return 0;
}

int scan_entry(void* context, const DosScanEntry& found) {
    ScanFill& f = *static_cast<ScanFill*>(context);
    if (f.front >= f.back || f.table->names_size - f.table->names_used < found.host_len + 1)
        return -1; // more than the listing announced: it changed under the scan
    bool first = dos_is_directory(found.attribute);
    DirEntry& e = f.table->entries[first ? f.front++ : --f.back];
    fill_entry(e, found);
    e.host = store_host(*f.table, found.host, found.host_len, found.name);
    return 0;
}

void scan_done(ScanFill& f) {
    EntryTable& t = *f.table;
    int32_t others = t.capacity - f.back;
    for (int32_t i = f.back, j = t.capacity - 1; i < j; ++i, --j) {
        DirEntry swap = t.entries[i];
        t.entries[i] = t.entries[j];
        t.entries[j] = swap;
    }
    if (others > 0 && f.back != f.front)
        std::memmove(t.entries + f.front, t.entries + f.back,
                     sizeof(DirEntry) * static_cast<size_t>(others));
    t.count = f.front + others;
}

void count_files(const EntryTable& table) {
    uint64_t bytes = 0;
    for (int32_t i = 0; i < table.count; ++i)
        bytes += static_cast<uint64_t>(table.entries[i].size);
    list_totals.file_count = table.count;
    list_totals.file_bytes = bytes;
}
} // namespace

bool holds_entry(const EntryTable& table, int32_t position) {
    return position >= 0 && position < table.count;
}

int16_t alloc_entry_table(EntryTable** out) {
    *out = static_cast<EntryTable*>(mem_alloc(sizeof(EntryTable)));
    if (*out)
        **out = {};
    return *out ? 0 : -1;
}

void free_entry_table(EntryTable* table) {
    if (!table)
        return;
    release_entries(*table);
    mem_free(table);
}

void release_entries(EntryTable& table) {
    mem_free(table.entries);
    mem_free(table.names);
    table = {};
}

int32_t scan_directory(const char* pattern, EntryTable& table) {
    release_entries(table);
    ScanFill fill = {&table, 0, 0};
    DosScanSink sink = {&fill, scan_begin, scan_entry};
    int rc = dos_scan_dir(pattern, DOS_SEARCH_ALL, sink);
    if (table.entries)
        scan_done(fill);
    count_files(table);
    if (rc == -2 && !table.entries)
        return -2;
    return table.count;
}

const char* stored_host_name(const EntryTable& table, const DirEntry& e) {
    if (e.host == 0 || e.host > table.names_used)
        return nullptr;
    return table.names + (e.host - 1);
}

void entry_file_name(const DirEntry& e, char (&out)[FILE_NAME_BYTES]) {
    std::snprintf(out, sizeof out, "%.12s%.4s", e.name, e.ext);
}

int16_t listed_name(const EntryTable& table, int32_t position, char (&out)[FILE_NAME_BYTES]) {
    if (!holds_entry(table, position))
        return static_cast<int16_t>(dos_fail(DOS_ERR_CHANGED));
    const DirEntry& e = table.entries[position];
    char joined[FILE_NAME_BYTES];
    entry_file_name(e, joined);
    const char* host = stored_host_name(table, e);
    DosEntryId id = {joined, host ? host : joined, e.device, e.inode};
    char now[13];
    if (dos_listed_name(id, now) != 0)
        return static_cast<int16_t>(dos_fail(DOS_ERR_CHANGED));
    std::snprintf(out, sizeof out, "%s", now);
    return 0;
}

void count_marks(const EntryTable& table) {
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i].mark != 0)
            count_mark(table.entries[i]);
}

// Every marked entry is counted afterwards, the directories whose marks stay included, so
// that the totals always equal the marked entries and a later unmark of a directory keeps
// them right.
void invert_marks(EntryTable& table) {
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    int8_t new_mark = 0;
    bool decided = false;
    for (int32_t i = 0; holds_entry(table, i); ++i) {
        DirEntry& e = table.entries[i];
        if (!is_directory(e)) {
            if (!decided) {
                new_mark = e.mark == 0 ? 1 : 0;
                decided = true;
            }
            e.mark = new_mark;
        }
        if (e.mark != 0)
            count_mark(e);
    }
}

void set_disk_space(const DosExtDiskFree& f) {
    uint64_t cluster = static_cast<uint64_t>(f.bytes_per_sector) * f.sectors_per_cluster;
    list_totals.free_bytes = f.avail_clusters * cluster;
    list_totals.disk_bytes = f.total_clusters * cluster;
}

void read_disk_space() {
    DosExtDiskFree f = {};
    dos_ext_disk_free(0, &f);
    set_disk_space(f);
}

int32_t find_entry(const char* name, uint16_t mask, const EntryTable& table) {
    for (int32_t i = 0; holds_entry(table, i); ++i) {
        const DirEntry& e = table.entries[i];
        if ((static_cast<uint16_t>(e.attribute) & mask) != 0 && std::strcmp(e.name, name) == 0)
            return i;
    }
    return -1;
}

int16_t current_dir_name(char* out) {
    DosText dir = "";
    dos_current_dir(dir, sizeof dir);
    // The first character is never a separator (the drive letter).
    int i = last_backslash(dir, 1);
    if (i < 0) {
        out[0] = '\0';
        return -1;
    }
    std::strncpy(out, dir + i + 1, NAME_CHARS);
    out[NAME_CHARS] = '\0';
    return 0;
}
