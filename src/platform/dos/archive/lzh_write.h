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
