#pragma once
// Binary file streams on MS-DOS paths, unbuffered: each read or write is one host call for
// the whole block (repeated only when the host moves fewer bytes than asked).
#include <cstddef>

struct DosStream;

// Opens "rb" (reading) or "wb" (create or truncate, writing). Regular files only: "wb" never
// writes into a FIFO, a device or a directory, and refuses a read-only file. nullptr on failure.
DosStream* dos_fopen(const char* path, const char* mode);

// Begins replacing `path` safely: writes go to a new temporary file in the same directory,
// which takes the name only at dos_fcommit. Refused (nullptr) when `path` exists and is not a
// regular file, or is read-only. When the program ends (exit) before the commit, the temporary
// file is removed.
DosStream* dos_fopen_replace(const char* path);

// As dos_fopen_replace; a new file on a host directory takes the long name that `source` (a
// stream open for reading) keeps, when it has one (a VFAT long name of a disk image) and no
// entry of that host name is there yet; else the name `path` gives it.
DosStream* dos_fopen_replace_as(const char* path, const DosStream* source);

// Bytes moved; fewer than `n` on an error or at the end of the file (or a full disk).
size_t dos_fread(void* buffer, size_t n, DosStream* s);
size_t dos_fwrite(const void* buffer, size_t n, DosStream* s);

int dos_fseek(DosStream* s, long offset, int whence); // 0 or -1, whence as SEEK_SET etc.
long dos_ftell(DosStream* s);                         // position, or -1

// Closes the stream; a replacement that was not committed is discarded (its temporary file
// removed, the target untouched). 0, or -1 when the host reported an error.
int dos_fclose(DosStream* s);

// Finishes a replacement: flushes, closes and renames the temporary file over the target. On
// any failure the temporary file is removed and the target stays as it was; -1. The stream is
// gone afterwards either way.
int dos_fcommit(DosStream* s);
