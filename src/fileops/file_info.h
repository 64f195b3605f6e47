#pragma once
// FileInfo: one entry as a single directory search found it, in the layout of DirEntry but
// with the whole name (name and extension joined by their dot) in `name`.
#include <cstdint>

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
