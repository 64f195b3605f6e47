// The entries of a new ZIP archive and its central directory, laid out as the public
// description of the format gives them (zip_directory.cpp shows the records). Each entry's
// central record is made as its local header is written and kept until the end, when the
// directory follows the last entry. Data are deflated raw (no zlib wrapper), at zlib's
// default level.
#include "platform/dos/archive/zip_write.h"
#include "platform/dos/archive/archive_libraries.h"
#include "platform/dos/archive/file_range.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/le_bytes.h"
#include "platform/mem.h"

// The declarations only: zlib itself is opened when the first data are deflated.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
#define ZLIB_FUNCTIONS(F)                                                                          \
    F(deflateInit2_)                                                                               \
    F(deflate)                                                                                     \
    F(deflateEnd)                                                                                  \
    F(crc32)

LIBRARY_TABLE(ZLIB_FUNCTIONS)
ArchiveLibrary library = {"libz.so.1", SYMBOLS, std::size(SYMBOLS)};

constexpr size_t IO_BYTES = 65536;
constexpr uint32_t SIG_LOCAL = 0x04034b50;
constexpr uint32_t SIG_CENTRAL = 0x02014b50;
constexpr uint32_t SIG_END = 0x06054b50;
constexpr uint32_t SIG_ZIP64_END = 0x06064b50;
constexpr uint32_t SIG_LOCATOR = 0x07064b50;
constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;
constexpr uint64_t ALL_ONES = 0xFFFFFFFF;
constexpr uint16_t NEEDED_STORED = 10;
constexpr uint16_t NEEDED_DEFLATED = 20;
constexpr uint16_t NEEDED_ZIP64 = 45;
constexpr uint16_t DATA_FLAGS = 0x0006; // the deflate options
constexpr int DEFLATE_WINDOW = -15;     // raw deflate, 32 KiB window
constexpr int DEFLATE_MEMORY = 8;

void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
}
uint32_t field32(uint64_t v) {
    return v >= ALL_ONES ? static_cast<uint32_t>(ALL_ONES) : static_cast<uint32_t>(v);
}

// The ZIP64 field with the values of `v` that do not fit in 32 bits, in the order given.
std::string zip64_extra(std::initializer_list<uint64_t> v) {
    std::string data;
    for (uint64_t x : v)
        if (x >= ALL_ONES)
            put64(data, x);
    if (data.empty())
        return data;
    std::string field;
    put16(field, EXTRA_ZIP64);
    put16(field, static_cast<uint32_t>(data.size()));
    return field + data;
}
} // namespace

struct ZipWriter {
    int fd;
    uint64_t at; // where the next entry goes
    bool failed;
    uint64_t count;
    std::string central; // the central records so far
    GatheredCopy stored; // entries copied as stored, not yet copied
    uint8_t io[IO_BYTES];
    uint8_t coded[IO_BYTES];
};

namespace {
// The central record of an entry whose local header is at `local_at`.
void add_central(ZipWriter* w, const ZipHeader& h, const ZipPacked& p, uint16_t needed,
                 uint64_t local_at) {
    const std::string z = zip64_extra({p.original, p.packed, local_at});
    const std::string extra = z + zip_extra_without(h.central_extra, EXTRA_ZIP64);
    std::string& c = w->central;
    put32(c, SIG_CENTRAL);
    put16(c, h.made_by);
    put16(c, z.empty() ? needed : NEEDED_ZIP64);
    put16(c, (h.flags & DATA_FLAGS) | (h.utf8 ? ZIP_FLAG_UTF8 : 0));
    put16(c, p.method);
    put16(c, h.time);
    put16(c, h.date);
    put32(c, p.crc);
    put32(c, field32(p.packed));
    put32(c, field32(p.original));
    put16(c, static_cast<uint32_t>(h.name.size()));
    put16(c, static_cast<uint32_t>(extra.size()));
    put16(c, static_cast<uint32_t>(h.comment.size()));
    put16(c, 0);
    put16(c, h.internal);
    put32(c, h.external);
    put32(c, field32(local_at));
    c += h.name;
    c += extra;
    c += h.comment;
    ++w->count;
}

bool fits_header(const ZipHeader& h) {
    return h.name.size() <= 0xFFFF && h.local_extra.size() + 20 <= 0xFFFF &&
           h.central_extra.size() + 28 <= 0xFFFF && h.comment.size() <= 0xFFFF;
}

int fail(ZipWriter* w) {
    w->failed = true;
    return -1;
}
} // namespace

ZipWriter* zip_writer_new(int fd) {
    void* block = mem_alloc(sizeof(ZipWriter));
    if (!block)
        return nullptr;
    auto* w = new (block) ZipWriter;
    w->fd = fd;
    w->at = 0;
    w->failed = false;
    w->count = 0;
    return w;
}

void zip_writer_free(ZipWriter* w) {
    if (!w)
        return;
    w->~ZipWriter();
    mem_free(w);
}

int zip_copy_entry(ZipWriter* w, int fd, const ZipEntry& e) {
    if (w->failed)
        return -1;
    ZipHeader h = zip_header_of(e, e.name, (e.flags & ZIP_FLAG_UTF8) != 0);
    h.flags = e.flags; // as the local header has them
    h.central_extra = e.central_extra;
    ZipPacked p = zip_packed_of(e, fd);
    const uint64_t local_at = w->at;
    if (gather_copy(w->stored, fd, e.local_at, w->fd, w->at, e.end - e.local_at, w->io,
                    sizeof w->io) != 0)
        return fail(w);
    w->at += e.end - e.local_at;
    // The record keeps every flag of the entry, as its local header does.
    const size_t before = w->central.size();
    add_central(w, h, p, e.needed, local_at);
    w->central[before + 8] = static_cast<char>(e.flags & 0xFF);
    w->central[before + 9] = static_cast<char>(e.flags >> 8);
    return 0;
}

int zip_write_packed(ZipWriter* w, const ZipHeader& h, const ZipPacked& p) {
    if (w->failed)
        return -1;
    if (!fits_header(h))
        return dos_fail(DOS_ERR_TOO_LARGE);
    const uint16_t needed = p.method == ZIP_METHOD_DEFLATED ? NEEDED_DEFLATED : NEEDED_STORED;
    const std::string z = zip64_extra({p.original, p.packed});
    // A ZIP64 field in the local header holds both sizes, the original first.
    std::string local_z;
    if (!z.empty()) {
        put16(local_z, EXTRA_ZIP64);
        put16(local_z, 16);
        put64(local_z, p.original);
        put64(local_z, p.packed);
    }
    const std::string extra = local_z + zip_extra_without(h.local_extra, EXTRA_ZIP64);
    std::string l;
    put32(l, SIG_LOCAL);
    put16(l, z.empty() ? needed : NEEDED_ZIP64);
    put16(l, (h.flags & DATA_FLAGS) | (h.utf8 ? ZIP_FLAG_UTF8 : 0));
    put16(l, p.method);
    put16(l, h.time);
    put16(l, h.date);
    put32(l, p.crc);
    put32(l, z.empty() ? static_cast<uint32_t>(p.packed) : static_cast<uint32_t>(ALL_ONES));
    put32(l, z.empty() ? static_cast<uint32_t>(p.original) : static_cast<uint32_t>(ALL_ONES));
    put16(l, static_cast<uint32_t>(h.name.size()));
    put16(l, static_cast<uint32_t>(extra.size()));
    l += h.name;
    l += extra;
    const uint64_t local_at = w->at;
    if (write_at(w->fd, l.data(), l.size(), w->at) != 0 ||
        (p.packed > 0 && copy_file_range_at(p.fd, p.at, w->fd, w->at + l.size(), p.packed, w->io,
                                            sizeof w->io) != 0))
        return fail(w);
    w->at += l.size() + p.packed;
    add_central(w, h, p, needed, local_at);
    return 0;
}

namespace {
// Deflates the `original` bytes of `fd` into the writer's file from `to` on: the coded size,
// or -1 (the DOS error set), or -2 once it would reach `original` (storing is better).
long long deflate_into(ZipWriter* w, int fd, uint64_t original, uint64_t to, uint32_t* crc) {
    z_stream z{};
    if (lib.deflateInit2_(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, DEFLATE_WINDOW, DEFLATE_MEMORY,
                          Z_DEFAULT_STRATEGY, ZLIB_VERSION, static_cast<int>(sizeof z)) != Z_OK)
        return dos_fail(DOS_ERR_NO_MEMORY);
    uint64_t read = 0;
    uint64_t coded = 0;
    long long result = 0;
    uLong sum = lib.crc32(0, nullptr, 0);
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH && result == 0;) {
        ssize_t got = pread(fd, w->io, sizeof w->io, static_cast<off_t>(read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = dos_fail(DOS_ERR_READ_FAULT);
            break;
        }
        read += static_cast<uint64_t>(got);
        sum = lib.crc32(sum, w->io, static_cast<uInt>(got));
        flush = got == 0 || read >= original ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = w->io;
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = w->coded;
            z.avail_out = sizeof w->coded;
            lib.deflate(&z, flush);
            const size_t n = sizeof w->coded - z.avail_out;
            if (coded + n >= original && original > 0) {
                result = -2;
                break;
            }
            if (write_at(w->fd, w->coded, n, to + coded) != 0) {
                result = -1;
                break;
            }
            coded += n;
        } while (z.avail_out == 0);
    }
    lib.deflateEnd(&z);
    if (result == 0 && read != original)
        result = dos_fail(DOS_ERR_READ_FAULT); // the file changed size meanwhile
    *crc = static_cast<uint32_t>(sum);
    return result == 0 ? static_cast<long long>(coded) : result;
}

// The CRC-32 of the `n` bytes of `fd`, through zlib.
int crc_of(ZipWriter* w, int fd, uint64_t n, uint32_t* crc) {
    uLong sum = lib.crc32(0, nullptr, 0);
    for (uint64_t done = 0; done < n;) {
        ssize_t got = pread(fd, w->io, sizeof w->io, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return dos_fail(DOS_ERR_READ_FAULT);
        sum = lib.crc32(sum, w->io, static_cast<uInt>(got));
        done += static_cast<uint64_t>(got);
    }
    *crc = static_cast<uint32_t>(sum);
    return 0;
}
} // namespace

int zip_pack_data(ZipWriter* w, int fd, ZipPacked* out) {
    if (w->failed)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return dos_fail(DOS_ERR_READ_FAULT);
    if (!library_ready(library))
        return dos_fail(DOS_ERR_NO_LIBRARY);
    const auto original = static_cast<uint64_t>(st.st_size);
    ZipPacked p = {ZIP_METHOD_DEFLATED, 0, 0, original, w->fd, w->at};
    long long coded = original > 0 ? deflate_into(w, fd, original, w->at, &p.crc) : -2;
    if (coded == -1)
        return -1;
    if (coded >= 0) {
        p.packed = static_cast<uint64_t>(coded);
    } else {
        p.method = ZIP_METHOD_STORED;
        p.packed = original;
        if (crc_of(w, fd, original, &p.crc) != 0 ||
            copy_file_range_at(fd, 0, w->fd, w->at, original, w->io, sizeof w->io) != 0)
            return -1;
    }
    w->at += p.packed;
    *out = p;
    return 0;
}

int zip_writer_finish(ZipWriter* w, const std::string& comment) {
    if (w->failed)
        return -1;
    if (comment.size() > 0xFFFF)
        return dos_fail(DOS_ERR_TOO_LARGE);
    const uint64_t dir_at = w->at;
    const uint64_t dir_size = w->central.size();
    std::string end;
    const bool zip64 = w->count >= 0xFFFF || dir_at >= ALL_ONES || dir_size >= ALL_ONES;
    if (zip64) {
        const uint64_t record_at = dir_at + dir_size;
        put32(end, SIG_ZIP64_END);
        put64(end, 44);
        put16(end, NEEDED_ZIP64);
        put16(end, NEEDED_ZIP64);
        put32(end, 0);
        put32(end, 0);
        put64(end, w->count);
        put64(end, w->count);
        put64(end, dir_size);
        put64(end, dir_at);
        put32(end, SIG_LOCATOR);
        put32(end, 0);
        put64(end, record_at);
        put32(end, 1);
    }
    const uint32_t count16 = w->count >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(w->count);
    put32(end, SIG_END);
    put16(end, 0);
    put16(end, 0);
    put16(end, count16);
    put16(end, count16);
    put32(end, field32(dir_size));
    put32(end, field32(dir_at));
    put16(end, static_cast<uint32_t>(comment.size()));
    end += comment;
    const std::string tail = w->central + end;
    if (flush_gathered(w->stored, w->fd, w->io, sizeof w->io) != 0 ||
        write_at(w->fd, tail.data(), tail.size(), w->at) != 0)
        return fail(w);
    if (ftruncate(w->fd, static_cast<off_t>(w->at + tail.size())) != 0) {
        dos_fail_errno();
        return fail(w);
    }
    w->at += tail.size();
    return 0;
}

ZipHeader zip_header_of(const ZipEntry& e, const std::string& name, bool utf8) {
    ZipHeader h;
    h.name = name;
    h.utf8 = utf8;
    h.time = e.time;
    h.date = e.date;
    h.made_by = e.made_by;
    h.external = e.external;
    h.internal = e.internal;
    h.flags = e.flags & DATA_FLAGS;
    h.local_extra = zip_extra_without(e.local_extra, EXTRA_UNICODE_PATH);
    h.central_extra = zip_extra_without(e.central_extra, EXTRA_UNICODE_PATH);
    h.comment = e.comment;
    return h;
}

ZipPacked zip_packed_of(const ZipEntry& e, int fd) {
    return {e.method, e.crc, e.packed, e.original, fd, e.data_at};
}
