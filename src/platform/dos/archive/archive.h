#pragma once
// Archives read as a tree of members: LZH through liblhasa; ZIP, 7z, CAB, RAR, tar with its
// compressions and ISO 9660 CD images through libarchive. An archive is recognised by its
// signature alone, listed from its headers alone, and each member is decoded only when read,
// from its start on, as it is read; its checks (CRC, stated size) hold back the end of data
// that fail them. Nothing an archive holds can name a place outside its own tree.
#include "platform/dos/dos_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t ARCHIVE_WHY_BYTES = 80; // one line of row 24 with its NUL

// One entry of the tree. Node 0 is the root; every other node has a parent directory.
struct ArchiveNode {
    std::string stored;       // the name's bytes as the archive stores them (one component)
    std::string name;         // the name as UTF-8 to show: valid UTF-8 as it is, else valid
                              // code page 932 converted, else '?' for each byte that is
                              // neither; control characters are '?' too
    bool name_exact;          // `name` is the whole reading of the stored bytes, with nothing
                              // put in place of a control character or an unreadable byte
    char dos[DOS_NAME_BYTES]; // the DOS name it is listed by, unique in its directory
    bool own_spelling;        // `dos` is the stored name itself, not an alias
    uint8_t attribute;        // 0x10 directory; 0x20 (with read-only, hidden, system as
                              // stored) a file; 0x04 anything else (links, devices)
    uint64_t size;            // as stored; 0 for directories
    uint16_t time;            // packed DOS time and date as stored, or of the stored Unix time
    uint16_t date;
    int32_t parent;                // -1 for the root
    int32_t member;                // the member that holds the data; -1 for a directory the
                                   // archive implies but does not list, and for the root
    std::vector<int32_t> children; // directories first, then the others, each by DOS name
};

struct Archive;

// 1 when the open file `fd` begins with the signature of an archive this reader opens (a
// compressed stream counts only when a tar header is inside), 0 otherwise: an empty, short or
// unknown file. The file offset is not used. Only a compressed stream needs a decoding
// library to tell (and opens it); without that library it counts as no archive.
int archive_recognise(int fd);

// Lists the archive in `fd` (duplicated; the caller keeps its own). 0 and `*out` (release it
// with archive_close); -1 when it is not an archive; -2 when it is one but cannot be listed
// (damaged, truncated, unreadable), with one line in `why`; -3 when memory runs out; -4 when
// the library that decodes its format is not installed, with one line in `why` naming it.
// That library is opened here, the first time an archive of its format is listed.
int archive_open(int fd, Archive** out, char (&why)[ARCHIVE_WHY_BYTES]);
void archive_close(Archive* a);

int archive_node_count(const Archive* a);
// The node `node` (0 .. count - 1).
const ArchiveNode& archive_node(const Archive* a, int node);

// The child of directory node `dir` whose DOS name equals `dos_name` without ASCII case; -1
// when there is none.
int archive_child(const Archive* a, int dir, const char* dos_name);

// The data of file node `node` read as they are decoded, from the start. Any number of streams
// of one archive may be open at once, each reading on its own. archive_stream_open: 0 and
// `*out` (release it with archive_stream_close, before the archive), or -1.
// archive_stream_read: up to `n` bytes (fewer only at the end); 0 at the end, once the whole
// member has been decoded and has passed its checks; -1 when it fails them (the bytes that
// would complete a member whose CRC is wrong are never handed out), when it would grow past
// its stated size, or cannot be decoded; after -1 every read gives -1. Every -1 sets the DOS
// error (platform/dos/dos_error.h): DOS_ERR_CRC, DOS_ERR_DAMAGED, DOS_ERR_ENCRYPTED,
// DOS_ERR_NO_MEMORY, DOS_ERR_NOT_REGULAR for an entry that is no file.
struct ArchiveStream;
int archive_stream_open(Archive* a, int node, ArchiveStream** out);
long archive_stream_read(ArchiveStream* s, void* buffer, size_t n);
void archive_stream_close(ArchiveStream* s);
