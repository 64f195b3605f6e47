#pragma once
// Inside the archive kind: an archive with its pending changes written as a new file. The new
// file is made beside the old one without a name, written whole (members that did not change
// copied as they are stored, without decoding; new members from the spool, where they wait
// coded), synced, and only then takes the old file's name in one rename, under the lock the
// drive holds on the archive, with the old file's mode and owner. So an end of the program at
// any moment leaves the old archive or the new one, never a broken one.
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/archive/lzh_write.h"
#include "platform/dos/archive/zip_write.h"
#include "platform/dos/dos.h"

#include <cstdint>
#include <string>
#include <vector>

enum class EditFormat : uint8_t { lzh, zip, tar, tgz };

// The data of a new member where they wait in the spool, coded as the format codes them
// (tar: as they are).
struct SpoolData {
    char lzh_method[5];
    uint16_t zip_method;
    uint32_t crc; // LZH: CRC-16; ZIP: CRC-32
    uint64_t packed;
    uint64_t original;
    uint64_t at;
};

// What changed about one node of the tree.
struct EditNode {
    bool renamed = false;  // its name or directory changed: it, and all below it, get new headers
    bool fresh = false;    // its data are new, in the spool
    bool made = false;     // a directory made, written as an entry of its own
    bool gone = false;     // removed from the tree
    bool zip_utf8 = false; // ZIP, a name given here: it is stored in UTF-8 (it is no 8.3 name
                           // in code page 932)
    std::string real;      // a new member: the host name it came with (UTF-8), when it has one
    SpoolData data{};
};

struct ArchiveEdit {
    bool writable = false;
    bool pending = false; // changes wait for the rewrite
    EditFormat format = EditFormat::lzh;
    int level = 2;               // LZH: the header level of new members
    std::vector<EditNode> nodes; // by node of the tree
    std::vector<uint64_t> ids;   // the identity of each node, kept across rewrites by path
    uint64_t next_id = 0;
    bool placed = false;          // the members below have been placed in the file
    std::vector<LzhSpan> spans;   // LZH: each member of the file as it lies there
    ZipDirectory zip;             // ZIP: the entries of the file
    std::vector<int32_t> entries; // ZIP: the entry of each member
    int spool_fd = -1;
    LzhWriter* lzh_spool = nullptr;
    ZipWriter* zip_spool = nullptr;
    uint64_t spool_end = 0; // tar: where the next data go
    // A new archive has no file yet: it is made in `new_dir_fd` under `new_name`.
    bool is_new = false;
    int new_dir_fd = -1;
    std::string new_name;
};

// Writes `a` with the changes of `e` as a new file that takes the place of the archive's file
// (or, for a new archive, is made at its place). 0 and `*reopened`, the new file listed again;
// -1 with the DOS error set, when nothing has changed on disk.
int rewrite_archive(const Archive& a, const ArchiveEdit& e, DosFinishProgress progress,
                    void* context, int drive, Archive** reopened);

// The directory the archive's file lies in (O_PATH) and its name there, found from the open
// file itself; -1 with DOS_ERR_CHANGED when the name there now leads to another file.
int archive_place(int fd, int* dir_fd, std::string* name);

// An archive of `format` that holds nothing (an LZH whose last member went, a new archive not
// yet written), reading `fd` (duplicated) when it is 0 or more; nullptr when memory runs out.
Archive* empty_archive(int fd, const ArchiveFormat* format);

// A new file in the directory `dir_fd`, locked: without a name where the file system allows it
// (`*name` empty), else under a temporary name of the form the listings pass over (`*name`).
// -1 on failure.
int new_file_in(int dir_fd, std::string* name);
