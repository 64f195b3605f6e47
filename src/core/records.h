#pragma once
// Records, no source of their own.
// The records the list and the commands share: one directory entry, the table of them that
// models the current directory, one entry as a single search found it, and the global totals
// of the status lines. Nothing here includes any other part of the program.
#include <cstdint>

inline constexpr int16_t ATTR_DIRECTORY = 0x10;

// One listed entry: what the list shows of it, and the host entry it stands for (host name,
// device and inode from the scan), by which a command makes sure that it acts on that very
// entry. 48 bytes, so that a directory of 100,000 entries takes under 5 MB.
struct DirEntry {
    int64_t size;      // bytes
    uint64_t inode;    // of the host entry itself (a symbolic link as the link)
    uint32_t device;   // of the host entry, folded to 32 bits
    uint32_t host;     // 1 + the offset of its host name in the table's name arena; 0 when the
                       // host name is `name` and `ext` joined, byte for byte
    uint16_t date;     // packed: bits 0-4 day, 5-8 month, 9-15 year - 1980
    uint16_t time;     // packed: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
    int8_t mark;       // 0 not marked, 1 marked; any non-zero shows as marked
    uint8_t attribute; // MS-DOS attribute byte; a directory whenever bit 0x10 is set
    char name[13];     // a file's name before its first dot; a directory's whole name
    char ext[5];       // a file's dot and up to three characters after it; empty otherwise
};
static_assert(sizeof(DirEntry) == 48);

// The whole model of the current directory: `count` entries in list order ("." and "..",
// the directories, then the files, each by name), in one block with room for `capacity`,
// and beside it one block (the name arena) of the host names that differ from their DOS
// names, each ending in a NUL. Positions count from 0; a position of `count` or more holds no
// entry. A zero-filled table is a valid empty one.
struct EntryTable {
    DirEntry* entries;
    int32_t count;
    int32_t capacity;
    char* names;
    uint32_t names_used;
    uint32_t names_size;
};

// FileInfo: one entry as a single directory search found it, in the layout of the search
// record's fields, with the whole name (name and extension joined by their dot) in `name`.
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

// Counts and byte sums in 64 bits: a directory of any size, files of any size.
struct ListTotals {
    int32_t mark_count;
    uint64_t mark_bytes;
    int32_t file_count;
    uint64_t file_bytes;
    uint64_t free_bytes; // space the user may still fill on the current drive
    uint64_t disk_bytes; // the size of the current drive's file system
};

extern ListTotals list_totals;
