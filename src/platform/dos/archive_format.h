#pragma once
// Inside the archive reader: the record of an open archive, and the table of functions each
// archive format provides (LZH through liblhasa, the others through libarchive), as a DOS
// device driver provides its entries.
#include "platform/dos/archive.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// What a format's listing reports of one member, in archive order.
struct MemberFacts {
    std::string path;  // the stored path bytes; '/' or '\' separate its components
    bool path_is_utf8; // the format says the bytes are UTF-8 (a ZIP entry's flag)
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

// The data of one member being decoded: bytes are appended to a temporary file until the
// limit. Results as archive_sink_write.
struct MemberSink {
    int fd;
    uint64_t written;
    uint64_t limit; // the stated size (or, not known, what the temporary directory can hold)
    bool over;      // the data went past the limit
    bool failed;    // the temporary file took fewer bytes than given (no space)
};

// 0, or -1 once the data go past the sink's limit or the temporary file fails; nothing more
// is written after that.
int archive_sink_write(MemberSink& sink, const void* data, size_t n);

struct ArchiveFormat;

struct Archive {
    int fd = -1; // the archive file, owned; read with pread only
    uint64_t file_size = 0;
    time_t file_mtime = 0; // the date of the root and of the directories it implies
    const ArchiveFormat* format = nullptr;
    std::vector<MemberFacts> members;
    std::vector<ArchiveNode> nodes;
    void* state = nullptr; // the format's own, released by its `release`
};

struct ArchiveFormat {
    const char* name;
    // 1 when `head` (the first `n` bytes of the file, n up to ARCHIVE_HEAD_BYTES) carries this
    // format's signature; the file itself is there for a look further in.
    int (*recognise)(const uint8_t* head, size_t n, int fd);
    // Appends every member to `a.members`. 0, or -2 with `why` for a damaged archive, -3
    // when memory runs out.
    int (*list)(Archive& a, char (&why)[ARCHIVE_WHY_BYTES]);
    // Decodes member `m` into `sink`, checking what the format can check. 0, or -1 with `why`.
    int (*extract)(Archive& a, const MemberFacts& m, MemberSink& sink,
                   char (&why)[ARCHIVE_WHY_BYTES]);
    void (*release)(Archive& a);
};

inline constexpr size_t ARCHIVE_HEAD_BYTES = 512;

extern const ArchiveFormat LZH_FORMAT;
extern const ArchiveFormat LIBARCHIVE_FORMAT;

// Builds `a.nodes` from `a.members`: components split and cleaned, directories the archive
// implies made, names taken by the name rule and told apart. 0, or -3 when memory runs out.
int build_archive_tree(Archive& a);

// Copies `text` into `why`, cut to fit.
void set_archive_why(char (&why)[ARCHIVE_WHY_BYTES], const char* text);
