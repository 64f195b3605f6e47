#pragma once
// Writing ZIP archives: entries one after another into a new file, then the central directory
// and its end record (in the ZIP64 forms once sizes, offsets or the count need them). An entry
// of another archive goes as it is stored, local header, data and data descriptor byte for
// byte, and gets a central record of its own again; a new or renamed entry gets a new local
// header before its data. New data are deflated through zlib, which is opened when the first
// data are (stored instead when deflating does not shrink them).
//
// Every failure gives -1 and sets the DOS error (platform/dos/dos_error.h): the host's error
// for a write, DOS_ERR_NO_LIBRARY when zlib cannot be loaded, DOS_ERR_TOO_LARGE for a name or
// field too long for its header. After a failed write the archive is unfinished and every
// later call fails too: the caller discards the file.
#include "platform/dos/archive/zip_directory.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Data as they lie in some file, coded by `method` (stored or deflated).
struct ZipPacked {
    uint16_t method;
    uint32_t crc;      // CRC-32 of the decoded data
    uint64_t packed;   // bytes as coded
    uint64_t original; // bytes once decoded
    int fd;            // the file that holds the coded data
    uint64_t at;       // where they begin there
};

// A new entry's header, or an entry's header made anew (renamed).
struct ZipHeader {
    std::string name;  // the bytes to store ('/' between components; a directory ends in
                       // '/'): code page 932, or UTF-8 when `utf8`
    bool utf8 = false; // general purpose bit 11: the name is UTF-8
    uint16_t time = 0; // packed DOS time and date
    uint16_t date = 0;
    uint16_t made_by = 20; // version 2.0 on MS-DOS (host 0): `external` holds DOS attributes
    uint32_t external = 0; // attributes, read as the host byte of `made_by` says
    uint16_t internal = 0;
    uint16_t flags = 0;      // of the data (the deflate options, bits 1 and 2); bit 11 comes from
                             // `utf8`, bit 3 is never written
    std::string local_extra; // extra fields to keep (without ZIP64 ones, which are made here)
    std::string central_extra;
    std::string comment;
};

struct ZipWriter;

// A writer of a new archive into `fd`, a regular file open for writing (the caller keeps it
// and closes it), from offset 0 on. nullptr when memory runs out.
ZipWriter* zip_writer_new(int fd);
void zip_writer_free(ZipWriter* w);

// Copies the entry `e` of the archive `fd` as it is stored. 0 or -1.
int zip_copy_entry(ZipWriter* w, int fd, const ZipEntry& e);

// Writes an entry with the header `h` and the coded data of `p` (none for a directory, whose
// name ends in '/'). 0 or -1.
int zip_write_packed(ZipWriter* w, const ZipHeader& h, const ZipPacked& p);

// Deflates the data of the regular file `fd` (from offset 0 to its end), or stores them when
// that does not shrink them, and appends them without a header after what the writer has
// written: a file of coded data waiting for their headers. `out` tells where they went (its
// `fd` is the writer's). A failure leaves the writer where it was. 0 or -1.
int zip_pack_data(ZipWriter* w, int fd, ZipPacked* out);

// Writes the central directory, the end record with `comment`, and cuts the file after it.
// 0 or -1.
int zip_writer_finish(ZipWriter* w, const std::string& comment);

// The header an entry of an archive keeps when it only changes its name to `name`: its
// attributes, times, data flags and extra fields, the Unicode path field left out (it names
// the old name).
ZipHeader zip_header_of(const ZipEntry& e, const std::string& name, bool utf8);

// The packed data of the entry `e` of the archive `fd`, as they are stored.
ZipPacked zip_packed_of(const ZipEntry& e, int fd);
