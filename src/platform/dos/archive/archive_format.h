#pragma once
// A table and its record, no source of its own: what each archive format (archive_lzh.cpp,
// archive_libarchive.cpp) fills in for archive.cpp.
// Inside the archive reader: the record of an open archive, and the table of functions each
// archive format provides (LZH through liblhasa, the others through libarchive), as a DOS
// device driver provides its entries.
#include "platform/dos/archive/archive.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

// What a format's listing reports of one member, in archive order.
struct MemberFacts {
    std::string path;  // the stored path bytes; '/' or '\' separate its components
    uint8_t attribute; // as ArchiveNode::attribute
    uint64_t size;     // the stated size; 0 when not known
    bool size_known;   // the header states the size
    bool dos_time;     // `time`/`date` hold the stored packed words, else `mtime` counts
    uint16_t time;
    uint16_t date;
    time_t mtime;
    std::string link_to; // a hard link: the stored path of the member whose data it shares
    uint64_t where;      // the format's own locator: a header offset, or the entry's ordinal
    uint16_t crc;        // the stored CRC, for formats that leave the check to the reader
};

struct ArchiveFormat;
// A member being read: each format's own record of it derives from this one.
struct MemberReader {};

struct Archive {
    int fd = -1; // the archive file, owned; read with pread only
    uint64_t file_size = 0;
    time_t file_mtime = 0; // the date of the root and of the directories it implies
    const ArchiveFormat* format = nullptr;
    std::vector<MemberFacts> members;
    std::vector<ArchiveNode> nodes;
    // Every node but the root by its directory and the folded key of its DOS name.
    std::unordered_map<std::string, int32_t> by_name;
    void* state = nullptr; // the format's own, released by its `release`
};

struct ArchiveFormat {
    const char* name;
    // 1 when `head` (the first `n` bytes of the file, n up to ARCHIVE_HEAD_BYTES) carries this
    // format's signature; the file itself is there for a look further in.
    int (*recognise)(const uint8_t* head, size_t n, int fd);
    // Appends every member to `a.members`. 0, or -2 with `why` for a damaged archive, -3
    // when memory runs out, -4 with `why` when the format's library cannot be loaded.
    int (*list)(Archive& a, char (&why)[ARCHIVE_WHY_BYTES]);
    // The data of member `m` from its start, as they are decoded: open_member gives a reader
    // (nullptr, with the DOS error set, when the member cannot be reached), read_member up to
    // `n` bytes of it (how many; 0 at the end, once what the format checks itself has passed;
    // -1 with the DOS error set on a failure), close_member releases the reader. A check at the end
    // (a CRC) is made before the last bytes are handed out, and a failed one withholds them.
    // Readers of one archive are independent of each other: any number may be open at once.
    MemberReader* (*open_member)(Archive& a, const MemberFacts& m);
    long (*read_member)(MemberReader* r, void* buffer, size_t n);
    void (*close_member)(MemberReader* r);
    void (*release)(Archive& a);
};

inline constexpr size_t ARCHIVE_HEAD_BYTES = 512;

extern const ArchiveFormat LZH_FORMAT;
extern const ArchiveFormat LIBARCHIVE_FORMAT;

// Builds `a.nodes` from `a.members`: components split and cleaned, directories the archive
// implies made, names taken by the name rule and told apart. 0, or -3 when memory runs out.
int build_archive_tree(Archive& a);

// The key of `a.by_name` for the DOS name `dos` in the directory node `dir`.
std::string archive_name_key(int32_t dir, const char* dos);

// Copies `text` into `why`, cut to fit.
void set_archive_why(char (&why)[ARCHIVE_WHY_BYTES], const char* text);
