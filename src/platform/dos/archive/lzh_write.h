#pragma once
// Writing LZH archives: members one after another into a new file, each with a header of
// level 0, 1 or 2 and its data coded -lh5- (or stored -lh0- when coding does not shrink them),
// then the end mark. Names are the DOS names the drives show: Shift-JIS bytes with '\' between
// directories; at levels 1 and 2 the name the host has, where its bytes differ from the DOS
// name, goes beside it in UTF-16 (so that readers of Unicode names find the real name, and
// readers of DOS names the DOS name).
//
// Every failure gives -1 and sets the DOS error (platform/dos/dos_error.h): DOS_ERR_BAD_NAME for
// a path a header of that level cannot hold, DOS_ERR_TOO_LARGE for a member of 4 GiB or more,
// the code of the host's error for a write that fails, the stream's for a read. A member refused
// for its name or size leaves the archive as it was; after any other failure the archive is
// unfinished and every later call fails too: the caller discards the file.
#include <cstddef>
#include <cstdint>

struct DosStream;

inline constexpr size_t LZH_PATH_BYTES = 512; // the longest DOS path of a member

enum class LzhMethod : uint8_t {
    automatic, // -lh5-, or -lh0- when the coded data would not be smaller
    stored,    // -lh0- always
    lh5,       // -lh5- always, even when it grows
};

struct LzhEntry {
    // The DOS path: Shift-JIS bytes, '\' between components ("DOCS\表示.TXT"), none empty,
    // "." or "..". A '\' that is the second byte of a double-byte character is part of it.
    const char* dos_path = "";
    // The host's path of the same entry, UTF-8 with '/' between as many components; nullptr
    // or "" when it is the DOS path read as code page 932.
    const char* real_path = nullptr;
    int level = 2;               // 0, 1 or 2 (level 0 holds no directory entries)
    uint8_t attribute = 0x20;    // MS-DOS attributes; 0x10 makes a directory entry
    uint16_t time = 0, date = 0; // packed DOS time and date, local time
    LzhMethod method = LzhMethod::automatic;
};

struct LzhWriter;

// A writer of a new archive into `fd`, a regular file open for writing (the caller keeps it and
// closes it), from offset 0 on. nullptr when memory runs out.
LzhWriter* lzh_writer_new(int fd);
void lzh_writer_free(LzhWriter* w);

// Writes a member with the `n` bytes at `data` (none for a directory entry). 0 or -1.
int lzh_write_member(LzhWriter* w, const LzhEntry& m, const void* data, size_t n);

// Writes a member with the data read from `in` (opened "rb", read from its start to its end;
// read again from the start when they are stored after all). 0 or -1.
int lzh_write_stream(LzhWriter* w, const LzhEntry& m, DosStream* in);

// Writes the end mark and cuts the file after it. 0 or -1.
int lzh_writer_finish(LzhWriter* w);

// Members copied without decoding: their data as they lie coded in some file, by the method
// they were coded with, and the facts a header states of them.
struct LzhPacked {
    char method[5];    // "-lh5-", "-lh0-", ... as stored (no NUL)
    uint32_t packed;   // bytes of coded data
    uint32_t original; // bytes once decoded
    uint16_t crc;      // of the decoded data
    int fd;            // the file that holds the coded data
    uint64_t at;       // where they begin there
};

// Codes the data of the regular file `fd` (from offset 0 to its end) by `method` and appends
// them without a header after what the writer has written: a file of coded data waiting for
// their headers, such as members to be added to an archive that is written later. `out` tells
// where they went (its `fd` is the writer's). 0 or -1.
int lzh_pack_data(LzhWriter* w, int fd, LzhMethod method, LzhPacked* out);

// Writes a member whose data are coded already: the header of `m` (for a file: its method,
// sizes and CRC those of `p`), then the coded bytes of `p` as they are. 0 or -1.
int lzh_write_packed(LzhWriter* w, const LzhEntry& m, const LzhPacked& p);

// Copies the `length` bytes at `at` of `fd` as they are: a whole member of another archive, its
// header and data. 0 or -1.
int lzh_copy_member(LzhWriter* w, int fd, uint64_t at, uint64_t length);

// A member of an existing archive whose header begins at `at` in `fd`: its header level, the
// length of the whole member (headers and data), and its coded data. 0, or -1 (DOS_ERR_DAMAGED)
// when the header does not hold together or the data would pass the end of the file.
struct LzhSpan {
    int level;
    uint64_t length;
    LzhPacked data;
};
int lzh_member_span(int fd, uint64_t at, LzhSpan* out);
