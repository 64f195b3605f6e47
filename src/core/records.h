#pragma once
// The records the list and the commands share: one directory entry, the table of them that
// models the current directory, one entry as a single search found it, and the global totals
// of the status lines. Nothing here includes any other part of the program.
#include <cstdint>

inline constexpr int ENTRY_COUNT = 2048;
inline constexpr int16_t ATTR_DIRECTORY = 0x10;

#pragma pack(push, 2)
struct DirEntry {
    int16_t mark;      // 0 not marked, 1 marked; any non-zero shows as marked
    int16_t attribute; // MS-DOS attribute byte; a directory only when exactly 0x10
    uint16_t date;     // packed: bits 0-4 day, 5-8 month, 9-15 year - 1980
    uint16_t time;     // packed: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
    int32_t size;
    char name[13]; // a file's name before its first dot; a directory's whole name
    char ext[5];   // a file's dot and up to three characters after it; empty otherwise
};
#pragma pack(pop)
static_assert(sizeof(DirEntry) == 30);

struct EntryTable {
    DirEntry entries[ENTRY_COUNT];
};
static_assert(sizeof(EntryTable) == 61440);

// FileInfo: one entry as a single directory search found it, in the layout of DirEntry but
// with the whole name (name and extension joined by their dot) in `name`.
#pragma pack(push, 2)
struct FileInfo {
    int16_t mark;      // not written by the search
    int16_t attribute; // the search record's attribute byte
    uint16_t date;     // packed MS-DOS date
    uint16_t time;     // packed MS-DOS time
    int32_t size;
    char name[13];
    char ext[5]; // not written by the search
};
#pragma pack(pop)
static_assert(sizeof(FileInfo) == 30);

struct ListTotals {
    int16_t mark_count;
    int32_t mark_bytes;
    int16_t file_count;
    int32_t file_bytes;
    uint32_t free_bytes;
    uint32_t disk_bytes;
    FileInfo source_info; // scratch of the file transfer: the file about to be copied
    FileInfo target_info; // scratch of the file transfer: the file of that name at the target
};

extern ListTotals list_totals;
