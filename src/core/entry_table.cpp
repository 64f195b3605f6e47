// The entry table and the global totals: allocating the table, filling it from the directory
// search, inverting the marks, the disk figures, finding an entry by name and the last
// component of the current directory.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <cstring>

ListTotals list_totals;

namespace {
constexpr int NAME_CHARS = 12; // characters of a found name that are looked at
constexpr int EXT_BYTES = 4;   // the dot and up to three characters

// 32-bit sums wrap, as 32-bit totals do, without signed overflow.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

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

void store_entry(DirEntry& e, const DosSearchRecord& rec) {
    std::memcpy(e.name, rec.name, sizeof e.name - 1);
    e.name[sizeof e.name - 1] = '\0';
    e.attribute = rec.attribute;
    split_name(e);
    e.time = rec.time;
    e.date = rec.date;
    e.size = static_cast<int32_t>(rec.size);
}

void count_mark(const DirEntry& e) {
    list_totals.mark_count = static_cast<int16_t>(list_totals.mark_count + 1);
    list_totals.mark_bytes = add32(list_totals.mark_bytes, e.size);
}
} // namespace

bool holds_entry(const EntryTable& table, int position) {
    return position >= 0 && position < ENTRY_COUNT && table.entries[position].name[0] != '\0';
}

int16_t alloc_entry_table(EntryTable** out) {
    *out = static_cast<EntryTable*>(mem_alloc(sizeof(EntryTable)));
    return *out ? 0 : -1;
}

void free_entry_table(EntryTable* table) {
    mem_free(table);
}

int16_t scan_directory(const char* pattern, EntryTable& table) {
    std::memset(&table, 0, sizeof table);
    DosSearchRecord rec;
    int16_t count = 0;
    int32_t bytes = 0;
    int found = dos_find_first(pattern, DOS_SEARCH_ALL, &rec);
    while (found == 0) {
        DirEntry& e = table.entries[count];
        store_entry(e, rec);
        bytes = add32(bytes, e.size);
        if (++count == ENTRY_COUNT)
            break;
        found = dos_find_next(&rec);
    }
    list_totals.file_count = count;
    list_totals.file_bytes = bytes;
    return count;
}

// Every marked entry is counted afterwards, the directories whose marks stay included, so
// that the totals always equal the marked entries and a later unmark of a directory keeps
// them right.
void invert_marks(EntryTable& table) {
    list_totals.mark_count = 0;
    list_totals.mark_bytes = 0;
    int16_t new_mark = 0;
    bool decided = false;
    for (int i = 0; holds_entry(table, i); ++i) {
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

void set_disk_space(const DosDiskFree& f) {
    // Bytes per cluster is a 16-bit product: its high half is dropped.
    uint16_t cluster =
        static_cast<uint16_t>(static_cast<uint32_t>(f.bytes_per_sector) * f.sectors_per_cluster);
    list_totals.free_bytes = static_cast<uint32_t>(f.avail_clusters) * cluster;
    list_totals.disk_bytes = static_cast<uint32_t>(f.total_clusters) * cluster;
}

void read_disk_space() {
    DosDiskFree f = {};
    dos_disk_free(0, &f);
    set_disk_space(f);
}

int16_t find_entry(const char* name, uint16_t mask, const EntryTable& table) {
    for (int i = 0; holds_entry(table, i); ++i) {
        const DirEntry& e = table.entries[i];
        if ((static_cast<uint16_t>(e.attribute) & mask) != 0 && std::strcmp(e.name, name) == 0)
            return static_cast<int16_t>(i);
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
