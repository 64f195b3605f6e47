// The members of a new LZH archive and their headers. Each member's header is laid out first
// with its sizes empty (its length does not depend on them), the data follow it, coded as they
// are read, and the header is written again over the first one once the sizes and the CRC are
// known. Data that do not shrink are stored instead, written again over the coded bytes.
//
// The headers, as the public descriptions of the format give them (offsets from the start):
//   level 0: size - 2 (1), checksum (1), method (5), packed size (4), original size (4),
//            DOS time and date (4), attribute (1), level (1), name length (1), the path with
//            '\' between components, data CRC (2). The checksum sums the bytes after it.
//   level 1: the same up to the name (0x20 for the attribute, the file's own name only),
//            then data CRC (2), OS (1) and the size of the first extended header (2); the size
//            byte and the checksum cover only this much, and the packed size counts the
//            extended headers too.
//   level 2: whole size (2), method, packed size, original size, Unix time in UTC (4), 0x20
//            (1), level (1), data CRC (2), OS (1), size of the first extended header (2). The
//            header's own CRC is in the extended header 0x00; a header whose size would end in
//            a zero byte (read as the end mark) gets one byte more.
//   extended headers (levels 1, 2): type (1), its bytes, the size of the next one (2; 0 for
//            none), each size counting all three parts. 0x01 the file name, 0x02 the directory
//            (each component followed by 0xFF), 0x40 the attribute (2), 0x44 and 0x45 the file
//            and directory names in UTF-16LE (each directory followed by 0xFFFF).
#include "platform/dos/archive/lzh_write.h"
#include "platform/codepage.h"
#include "platform/dos/archive/file_range.h"
#include "platform/dos/archive/lzh_crc.h"
#include "platform/dos/archive/lzh_encode.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t IO_BYTES = 65536;
constexpr size_t HEADER_BYTES = 8192; // the longest header written (names included)
constexpr size_t UTF16_BYTES = 2048;  // the real file name, or its directories, in UTF-16
constexpr size_t REAL_PATH_BYTES = 2048;
// The size byte of a level 0 header counts 22 bytes and the path, which leaves 233 bytes for
// it; libarchive takes 221 at most, keeping room for what Unix archivers add after the CRC.
constexpr size_t LEVEL0_NAME_MAX = 221;
constexpr size_t LEVEL1_NAME_MAX = 230; // that of level 1, 25 bytes and the name
constexpr uint64_t MEMBER_MAX = 0xFFFFFFFFu;
constexpr uint8_t OS_MSDOS = 'M';
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_PLAIN = 0x20; // what readers take when no attribute header says more
constexpr uint8_t EXT_HEADER_CRC = 0x00;
constexpr uint8_t EXT_FILENAME = 0x01;
constexpr uint8_t EXT_DIRNAME = 0x02;
constexpr uint8_t EXT_ATTRIBUTE = 0x40;
constexpr uint8_t EXT_UTF16_FILENAME = 0x44;
constexpr uint8_t EXT_UTF16_DIRNAME = 0x45;
constexpr uint8_t DIR_SEPARATOR = 0xFF;
constexpr size_t LEVEL2_CRC_AT = 27; // the header CRC, when its extended header comes first
constexpr char METHOD_LH5[] = "-lh5-";
constexpr char METHOD_STORED[] = "-lh0-";
constexpr char METHOD_DIR[] = "-lhd-";

// A member's names taken apart: the DOS directories as the extended header 0x02 has them, the
// file's own DOS name, and the real names in UTF-16 when they are to be written.
struct Names {
    const uint8_t* path; // the DOS path
    size_t path_len;
    size_t file_at; // where the last component begins (path_len for a directory entry)
    uint8_t dirs[LZH_PATH_BYTES + 1];
    size_t dirs_len;
    bool unicode; // the real names are written
    uint8_t u16_file[UTF16_BYTES];
    size_t u16_file_len;
    uint8_t u16_dirs[UTF16_BYTES];
    size_t u16_dirs_len;
};

// Bytes laid into a fixed buffer; `over` once something did not fit.
struct Out {
    uint8_t* p;
    size_t cap;
    size_t len = 0;
    bool over = false;
    void put(const void* d, size_t n) {
        if (over || n > cap - len) {
            over = true;
            return;
        }
        if (n == 0)
            return;
        std::memcpy(p + len, d, n);
        len += n;
    }
    void u8(uint8_t v) {
        put(&v, 1);
    }
    void u16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        put(b, 2);
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void set16(size_t at, uint16_t v) {
        if (at + 2 > len) {
            over = true;
            return;
        }
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    }
};

// What is known of the member's data when its header is laid out.
struct DataFacts {
    const char* method;
    uint32_t packed;
    uint32_t original;
    uint16_t crc;
};
} // namespace

struct LzhWriter {
    int fd;
    uint64_t at; // where the next member's header goes
    bool failed;
    LzhEncoder* encoder;
    uint64_t data_at; // the data of the member being written, and how many bytes of it are out
    uint64_t data_len;
    Names names;
    GatheredCopy stored; // members copied as they are, not yet copied
    uint8_t header[HEADER_BYTES];
    uint8_t io[IO_BYTES];
};

namespace {

// Names

// One UTF-8 text as UTF-16LE, after what `out` holds: false when it is not UTF-8 or does not fit.
bool put_utf16(const char* s, size_t n, uint8_t* out, size_t cap, size_t* len) {
    for (size_t i = 0; i < n;) {
        char32_t c = 0;
        const int k = decode_utf8(s + i, n - i, &c);
        if (k == 0)
            return false;
        i += static_cast<size_t>(k);
        uint16_t units[2];
        int count = 1;
        if (c >= 0x10000) {
            units[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            units[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<uint16_t>(c);
        }
        for (int u = 0; u < count; ++u) {
            if (*len + 2 > cap)
                return false;
            out[(*len)++] = static_cast<uint8_t>(units[u]);
            out[(*len)++] = static_cast<uint8_t>(units[u] >> 8);
        }
    }
    return true;
}

// The ends of the components of a DOS path (the offset of each separator, and of the end),
// taken by whole characters. The count, or -1 for a path no header holds: empty components,
// "." or "..", a control character, the separator byte 0xFF, a double-byte character cut off.
int dos_components(const uint8_t* p, size_t n, size_t* ends, int max) {
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= n;) {
        if (i == n || p[i] == '\\') {
            const size_t len = i - start;
            if (len == 0 || count == max)
                return -1;
            if ((len == 1 && p[start] == '.') ||
                (len == 2 && p[start] == '.' && p[start + 1] == '.'))
                return -1;
            ends[count++] = i;
            start = ++i;
            continue;
        }
        if (p[i] < 0x20 || p[i] == DIR_SEPARATOR)
            return -1;
        if (is_dos_lead_byte(p[i])) {
            if (i + 1 >= n || !is_dos_trail_byte(p[i + 1]))
                return -1;
            i += 2;
        } else {
            ++i;
        }
    }
    return count;
}

// The real path's components as UTF-16 (the file, then each directory followed by 0xFFFF),
// when they are to be written: only where their bytes differ from the DOS names'. A real path
// given must be UTF-8 of as many components as the DOS path; one not given is the DOS path
// read as code page 932 (none is written when it cannot be read so).
int real_names(const LzhEntry& m, const size_t* ends, int count, bool directory, Names* nm) {
    char buf[REAL_PATH_BYTES];
    size_t len = 0;
    if (m.real_path && m.real_path[0]) {
        len = std::strlen(m.real_path);
        if (len >= sizeof buf || !is_utf8(m.real_path, len))
            return -1;
        std::memcpy(buf, m.real_path, len);
    } else {
        for (int c = 0; c < count; ++c) {
            const size_t from = c == 0 ? 0 : ends[c - 1] + 1;
            if (c > 0)
                buf[len++] = '/';
            int got = cp932_to_utf8(reinterpret_cast<const char*>(nm->path) + from, ends[c] - from,
                                    buf + len, sizeof buf - len);
            if (got < 0)
                return 0;
            len += static_cast<size_t>(got);
        }
    }
    // Split at '/', the components compared with the DOS ones.
    size_t starts[LZH_PATH_BYTES / 2 + 1];
    size_t stops[LZH_PATH_BYTES / 2 + 1];
    int parts = 0;
    for (size_t i = 0, from = 0; i <= len; ++i) {
        if (i < len && buf[i] != '/')
            continue;
        if (i == from || parts == count)
            return -1;
        starts[parts] = from;
        stops[parts++] = i;
        from = i + 1;
    }
    if (parts != count)
        return -1;
    bool differs = false;
    for (int c = 0; c < count && !differs; ++c) {
        const size_t from = c == 0 ? 0 : ends[c - 1] + 1;
        differs = stops[c] - starts[c] != ends[c] - from ||
                  std::memcmp(buf + starts[c], nm->path + from, ends[c] - from) != 0;
    }
    if (!differs)
        return 0;
    const int dirs = directory ? count : count - 1;
    for (int c = 0; c < dirs; ++c) {
        if (!put_utf16(buf + starts[c], stops[c] - starts[c], nm->u16_dirs, sizeof nm->u16_dirs,
                       &nm->u16_dirs_len) ||
            nm->u16_dirs_len + 2 > sizeof nm->u16_dirs)
            return -1;
        nm->u16_dirs[nm->u16_dirs_len++] = 0xFF;
        nm->u16_dirs[nm->u16_dirs_len++] = 0xFF;
    }
    if (!directory && !put_utf16(buf + starts[count - 1], stops[count - 1] - starts[count - 1],
                                 nm->u16_file, sizeof nm->u16_file, &nm->u16_file_len))
        return -1;
    nm->unicode = true;
    return 0;
}

// The names of `m` taken apart into `nm`. 0, or -1 (DOS_ERR_BAD_NAME).
int take_names(const LzhEntry& m, bool directory, Names* nm) {
    *nm = Names{};
    nm->path = reinterpret_cast<const uint8_t*>(m.dos_path ? m.dos_path : "");
    nm->path_len = std::strlen(reinterpret_cast<const char*>(nm->path));
    size_t ends[LZH_PATH_BYTES / 2 + 1];
    const int count = nm->path_len > LZH_PATH_BYTES
                          ? -1
                          : dos_components(nm->path, nm->path_len, ends, LZH_PATH_BYTES / 2 + 1);
    if (count <= 0)
        return dos_fail(DOS_ERR_BAD_NAME);
    const int dirs = directory ? count : count - 1;
    nm->file_at = directory ? nm->path_len : (dirs == 0 ? 0 : ends[dirs - 1] + 1);
    for (int c = 0; c < dirs; ++c) {
        const size_t from = c == 0 ? 0 : ends[c - 1] + 1;
        std::memcpy(nm->dirs + nm->dirs_len, nm->path + from, ends[c] - from);
        nm->dirs_len += ends[c] - from;
        nm->dirs[nm->dirs_len++] = DIR_SEPARATOR;
    }
    if (m.level != 0 && real_names(m, ends, count, directory, nm) != 0)
        return dos_fail(DOS_ERR_BAD_NAME);
    return 0;
}

// Headers

void put_ext(Out& h, uint8_t type, const void* data, size_t n) {
    if (n + 3 > 0xFFFF) {
        h.over = true;
        return;
    }
    h.u8(type);
    h.put(data, n);
    h.u16(0); // the size of the next one, set when it is known
}

// The extended headers of levels 1 and 2 after the size field at `first`, each one's size
// written into the field before it.
void put_ext_headers(Out& h, const LzhEntry& m, const Names& nm, bool name_in_ext, size_t first) {
    size_t size_at = first;
    auto one = [&](uint8_t type, const void* data, size_t n) {
        const size_t begin = h.len;
        put_ext(h, type, data, n);
        if (!h.over) {
            h.set16(size_at, static_cast<uint16_t>(h.len - begin));
            size_at = h.len - 2;
        }
    };
    if (m.level == 2) {
        const uint8_t crc[2] = {0, 0};
        one(EXT_HEADER_CRC, crc, 2);
    }
    if (name_in_ext)
        one(EXT_FILENAME, nm.path + nm.file_at, nm.path_len - nm.file_at);
    if (nm.dirs_len > 0)
        one(EXT_DIRNAME, nm.dirs, nm.dirs_len);
    if (m.attribute != ATTR_PLAIN) {
        const uint8_t a[2] = {m.attribute, 0};
        one(EXT_ATTRIBUTE, a, 2);
    }
    if (nm.unicode && nm.u16_file_len > 0)
        one(EXT_UTF16_FILENAME, nm.u16_file, nm.u16_file_len);
    if (nm.unicode && nm.u16_dirs_len > 0)
        one(EXT_UTF16_DIRNAME, nm.u16_dirs, nm.u16_dirs_len);
}

uint8_t byte_sum(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return static_cast<uint8_t>(s);
}

// The fields every level begins with, from the method on.
// The attribute byte is the attribute at level 0 and 0x20 at levels 1 and 2, where the
// attribute has an extended header (libarchive takes no other value there).
void put_common(Out& h, const LzhEntry& m, const DataFacts& d, uint32_t stamp) {
    h.put(d.method, 5);
    h.u32(d.packed);
    h.u32(d.original);
    h.u32(stamp);
    h.u8(m.level == 0 ? m.attribute : ATTR_PLAIN);
    h.u8(static_cast<uint8_t>(m.level));
}

// The header of `m` for data of `d`, into `w->header`: its length, or 0 (DOS_ERR_BAD_NAME)
// when it cannot hold the names.
size_t lay_header(LzhWriter* w, const LzhEntry& m, const DataFacts& d) {
    const Names& nm = w->names;
    Out h{w->header, sizeof w->header};
    const uint32_t dos_stamp = static_cast<uint32_t>(m.date) << 16 | m.time;
    if (m.level == 0) {
        // A directory entry is its path with a backslash after it.
        const bool directory = nm.file_at == nm.path_len;
        const size_t name_len = nm.path_len + (directory ? 1 : 0);
        if (name_len > LEVEL0_NAME_MAX)
            return 0;
        h.u16(0);
        put_common(h, m, d, dos_stamp);
        h.u8(static_cast<uint8_t>(name_len));
        h.put(nm.path, nm.path_len);
        if (directory)
            h.u8('\\');
        h.u16(d.crc);
        h.p[0] = static_cast<uint8_t>(h.len - 2);
        h.p[1] = byte_sum(h.p + 2, h.len - 2);
    } else if (m.level == 1) {
        const size_t name_len = nm.path_len - nm.file_at;
        // A name too long for the basic header, or holding a byte 0x5C (the second byte of
        // a Shift-JIS character such as 表 or ソ, which readers of the basic header's paths
        // such as lhasa take for a separator), goes into the extended header instead.
        const bool name_in_ext = name_len > LEVEL1_NAME_MAX ||
                                 std::memchr(nm.path + nm.file_at, '\\', name_len) != nullptr;
        h.u16(0);
        put_common(h, m, d, dos_stamp);
        h.u8(name_in_ext ? 0 : static_cast<uint8_t>(name_len));
        if (!name_in_ext)
            h.put(nm.path + nm.file_at, name_len);
        h.u16(d.crc);
        h.u8(OS_MSDOS);
        h.u16(0);
        const size_t basic = h.len;
        put_ext_headers(h, m, nm, name_in_ext, basic - 2);
        if (h.over || h.len - basic + static_cast<uint64_t>(d.packed) > MEMBER_MAX)
            return 0;
        h.p[0] = static_cast<uint8_t>(basic - 2);
        const auto skip = static_cast<uint32_t>(d.packed + (h.len - basic));
        h.p[7] = static_cast<uint8_t>(skip);
        h.p[8] = static_cast<uint8_t>(skip >> 8);
        h.p[9] = static_cast<uint8_t>(skip >> 16);
        h.p[10] = static_cast<uint8_t>(skip >> 24);
        h.p[1] = byte_sum(h.p + 2, basic - 2);
    } else {
        time_t t = unpack_dos_time(m.time, m.date);
        const uint32_t unix_stamp = t < 0 ? 0 : static_cast<uint32_t>(t);
        h.u16(0);
        put_common(h, m, d, unix_stamp);
        h.u16(d.crc);
        h.u8(OS_MSDOS);
        h.u16(0);
        put_ext_headers(h, m, nm, nm.path_len > nm.file_at, h.len - 2);
        if ((h.len & 0xFF) == 0)
            h.u8(0);
        if (h.over || h.len > 0xFFFF)
            return 0;
        h.set16(0, static_cast<uint16_t>(h.len));
        h.set16(LEVEL2_CRC_AT, lzh_crc16(0, h.p, h.len));
    }
    return h.over ? 0 : h.len;
}

// Data

// Where a member's data come from: bytes in memory, a stream read from its start, or a file
// read from its start (`fd` 0 or more).
struct Source {
    const uint8_t* bytes;
    size_t size;
    DosStream* stream;
    size_t taken; // of `bytes`, or of the file
    int fd = -1;
};

// The next part of the data: its length, 0 at the end, -1 when the stream or file failed.
long next_part(LzhWriter* w, Source& s, const uint8_t** part) {
    if (s.fd >= 0) {
        ssize_t got;
        do
            got = pread(s.fd, w->io, sizeof w->io, static_cast<off_t>(s.taken));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return dos_fail(DOS_ERR_READ_FAULT);
        s.taken += static_cast<size_t>(got);
        *part = w->io;
        return static_cast<long>(got);
    }
    if (!s.stream) {
        const size_t n = std::min(IO_BYTES, s.size - s.taken);
        *part = s.bytes + s.taken;
        s.taken += n;
        return static_cast<long>(n);
    }
    const size_t got = dos_fread(w->io, sizeof w->io, s.stream);
    if (got == 0 && dos_ferror(s.stream))
        return -1;
    *part = w->io;
    return static_cast<long>(got);
}

int rewind_source(Source& s) {
    s.taken = 0;
    return s.stream ? dos_fseek(s.stream, 0, SEEK_SET) : 0;
}

int sink_to_file(void* context, const uint8_t* bytes, size_t n) {
    auto* w = static_cast<LzhWriter*>(context);
    if (write_at(w->fd, bytes, n, w->data_at + w->data_len) != 0)
        return -1;
    w->data_len += n;
    return 0;
}

// The data coded -lh5- after the header: 0, 1 when they do not shrink below `limit` bytes, -1.
int code_data(LzhWriter* w, Source& s, uint64_t limit, DataFacts* d) {
    w->data_len = 0;
    lzh_encode_start(w->encoder, sink_to_file, w, limit);
    uint64_t original = 0;
    uint16_t crc = 0;
    int r = 0;
    const uint8_t* part = nullptr;
    for (long n; r == 0 && (n = next_part(w, s, &part)) != 0;) {
        if (n < 0)
            return -1;
        original += static_cast<uint64_t>(n);
        if (original > MEMBER_MAX)
            return dos_fail(DOS_ERR_TOO_LARGE);
        crc = lzh_crc16(crc, part, static_cast<size_t>(n));
        r = lzh_encode(w->encoder, part, static_cast<size_t>(n));
    }
    uint64_t coded = 0;
    if (r == 0)
        r = lzh_encode_finish(w->encoder, &coded);
    if (r != 0)
        return r;
    if (coded > MEMBER_MAX)
        return dos_fail(DOS_ERR_TOO_LARGE);
    *d = {METHOD_LH5, static_cast<uint32_t>(coded), static_cast<uint32_t>(original), crc};
    return 0;
}

// The data stored as they are after the header. 0 or -1.
int store_data(LzhWriter* w, Source& s, DataFacts* d) {
    uint64_t original = 0;
    uint16_t crc = 0;
    const uint8_t* part = nullptr;
    for (long n; (n = next_part(w, s, &part)) != 0;) {
        if (n < 0)
            return -1;
        if (original + static_cast<uint64_t>(n) > MEMBER_MAX)
            return dos_fail(DOS_ERR_TOO_LARGE);
        if (write_at(w->fd, part, static_cast<size_t>(n), w->data_at + original) != 0)
            return -1;
        original += static_cast<uint64_t>(n);
        crc = lzh_crc16(crc, part, static_cast<size_t>(n));
    }
    *d = {METHOD_STORED, static_cast<uint32_t>(original), static_cast<uint32_t>(original), crc};
    return 0;
}

// The names and the header of a member checked and laid out before anything is written: the
// header's length, or 0 (the DOS error set) when it is refused.
size_t prepare(LzhWriter* w, const LzhEntry& m, bool directory, uint64_t size) {
    if (m.level < 0 || m.level > 2) {
        dos_set_error(DOS_ERR_BAD_NAME);
        return 0;
    }
    if (size > MEMBER_MAX) {
        dos_set_error(DOS_ERR_TOO_LARGE);
        return 0;
    }
    if (take_names(m, directory, &w->names) != 0)
        return 0;
    const DataFacts d = {directory ? METHOD_DIR : METHOD_LH5, 0, 0, 0};
    const size_t header_len = lay_header(w, m, d);
    if (header_len == 0)
        dos_set_error(DOS_ERR_BAD_NAME);
    return header_len;
}

// One member whose data come from `s`, of `size` bytes as far as is known beforehand. A
// member refused for its names or size leaves the archive as it was; a failure after that
// leaves it unfinished for good.
int write_from(LzhWriter* w, const LzhEntry& m, Source& s, uint64_t size) {
    if (w->failed)
        return -1;
    const bool directory = (m.attribute & ATTR_DIRECTORY) != 0;
    const size_t header_len = prepare(w, m, directory, size);
    if (header_len == 0)
        return -1;
    w->data_at = w->at + header_len;
    DataFacts d = {METHOD_DIR, 0, 0, 0};
    int r = 0;
    if (!directory) {
        r = 1;
        if (m.method == LzhMethod::lh5 || (m.method == LzhMethod::automatic && size > 0))
            r = code_data(w, s, m.method == LzhMethod::lh5 ? UINT64_MAX : size - 1, &d);
        if (r == 1)
            r = rewind_source(s) != 0 || store_data(w, s, &d) != 0 ? -1 : 0;
    }
    if (r == 0 && lay_header(w, m, d) != header_len)
        r = dos_fail(DOS_ERR_TOO_LARGE); // the packed size outgrew what a level 1 header counts
    if (r == 0)
        r = write_at(w->fd, w->header, header_len, w->at);
    if (r != 0) {
        w->failed = true;
        return -1;
    }
    w->at = w->data_at + d.packed;
    return 0;
}
} // namespace

LzhWriter* lzh_writer_new(int fd) {
    void* block = mem_alloc(sizeof(LzhWriter));
    if (!block)
        return nullptr;
    auto* w = new (block) LzhWriter;
    w->fd = fd;
    w->at = 0;
    w->failed = false;
    w->encoder = lzh_encoder_new();
    if (!w->encoder) {
        lzh_writer_free(w);
        return nullptr;
    }
    return w;
}

void lzh_writer_free(LzhWriter* w) {
    if (!w)
        return;
    lzh_encoder_free(w->encoder);
    w->~LzhWriter();
    mem_free(w);
}

int lzh_write_member(LzhWriter* w, const LzhEntry& m, const void* data, size_t n) {
    Source s = {static_cast<const uint8_t*>(data), n, nullptr, 0};
    return write_from(w, m, s, n);
}

int lzh_write_stream(LzhWriter* w, const LzhEntry& m, DosStream* in) {
    long size = -1;
    if (dos_fseek(in, 0, SEEK_END) == 0)
        size = dos_ftell(in);
    if (size < 0 || dos_fseek(in, 0, SEEK_SET) != 0)
        return -1;
    Source s = {nullptr, 0, in, 0};
    return write_from(w, m, s, static_cast<uint64_t>(size));
}

int lzh_writer_finish(LzhWriter* w) {
    if (w->failed)
        return -1;
    const uint8_t end_mark = 0;
    int r = flush_gathered(w->stored, w->fd, w->io, sizeof w->io);
    if (r == 0)
        r = write_at(w->fd, &end_mark, 1, w->at);
    if (r == 0 && ftruncate(w->fd, static_cast<off_t>(w->at + 1)) != 0)
        r = dos_fail_errno();
    w->failed = r != 0;
    return r;
}

// Members copied without decoding.

namespace {
constexpr size_t SPAN_HEAD = 26;  // the basic header up to the first extended header's size
constexpr size_t BASIC_HEAD = 22; // of levels 0 and 1, up to the name

int read_at(int fd, void* out, size_t n, uint64_t at) {
    ssize_t got;
    do
        got = pread(fd, out, n, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return dos_fail(DOS_ERR_READ_FAULT);
    return static_cast<size_t>(got) == n ? 0 : dos_fail(DOS_ERR_DAMAGED);
}
} // namespace

// A failure leaves the writer where it was: the next data go where these would have gone.
int lzh_pack_data(LzhWriter* w, int fd, LzhMethod method, LzhPacked* out) {
    if (w->failed)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return dos_fail(DOS_ERR_READ_FAULT);
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > MEMBER_MAX)
        return dos_fail(DOS_ERR_TOO_LARGE);
    Source s = {nullptr, 0, nullptr, 0, fd};
    w->data_at = w->at;
    DataFacts d = {METHOD_STORED, 0, 0, 0};
    int r = 1;
    if (method == LzhMethod::lh5 || (method == LzhMethod::automatic && size > 0))
        r = code_data(w, s, method == LzhMethod::lh5 ? UINT64_MAX : size - 1, &d);
    if (r == 1)
        r = rewind_source(s) != 0 || store_data(w, s, &d) != 0 ? -1 : 0;
    if (r != 0)
        return -1;
    std::memcpy(out->method, d.method, sizeof out->method);
    out->packed = d.packed;
    out->original = d.original;
    out->crc = d.crc;
    out->fd = w->fd;
    out->at = w->data_at;
    w->at = w->data_at + d.packed;
    return 0;
}

int lzh_write_packed(LzhWriter* w, const LzhEntry& m, const LzhPacked& p) {
    if (w->failed)
        return -1;
    const bool directory = (m.attribute & ATTR_DIRECTORY) != 0;
    const size_t header_len = prepare(w, m, directory, directory ? 0 : p.original);
    if (header_len == 0)
        return -1;
    const DataFacts d = directory ? DataFacts{METHOD_DIR, 0, 0, 0}
                                  : DataFacts{p.method, p.packed, p.original, p.crc};
    if (lay_header(w, m, d) != header_len)
        return dos_fail(DOS_ERR_TOO_LARGE);
    const uint32_t packed = directory ? 0 : p.packed;
    if (write_at(w->fd, w->header, header_len, w->at) != 0 ||
        copy_file_range_at(p.fd, p.at, w->fd, w->at + header_len, packed, w->io, sizeof w->io) !=
            0) {
        w->failed = true;
        return -1;
    }
    w->at += header_len + packed;
    return 0;
}

int lzh_copy_member(LzhWriter* w, int fd, uint64_t at, uint64_t length) {
    if (w->failed)
        return -1;
    if (gather_copy(w->stored, fd, at, w->fd, w->at, length, w->io, sizeof w->io) != 0) {
        w->failed = true;
        return -1;
    }
    w->at += length;
    return 0;
}

// Levels 0 and 1 count the basic header in its first byte, level 2 in its first two; the
// packed size of level 1 counts its extended headers too, which lie between header and data.
int lzh_member_span(int fd, uint64_t at, LzhSpan* out) {
    struct stat st;
    uint8_t b[SPAN_HEAD];
    if (fstat(fd, &st) != 0 || read_at(fd, b, sizeof b, at) != 0)
        return -1;
    const auto file_size = static_cast<uint64_t>(st.st_size);
    if (b[2] != '-' || b[6] != '-')
        return dos_fail(DOS_ERR_DAMAGED);
    LzhSpan s{};
    s.level = b[20];
    std::memcpy(s.data.method, b + 2, sizeof s.data.method);
    const uint32_t packed = le32(b + 7);
    s.data.original = le32(b + 11);
    s.data.fd = fd;
    uint64_t header = 0;
    uint64_t extended = 0;
    if (s.level == 0 || s.level == 1) {
        header = uint64_t{b[0]} + 2;
        const size_t name_len = b[21];
        uint8_t crc[2];
        if (BASIC_HEAD + name_len + 2 > header || read_at(fd, crc, 2, at + 22 + name_len) != 0)
            return dos_fail(DOS_ERR_DAMAGED);
        s.data.crc = le16(crc);
        if (s.level == 1) {
            uint8_t size[2];
            if (read_at(fd, size, 2, at + header - 2) != 0)
                return -1;
            for (uint64_t next = le16(size); next != 0;) {
                if (next < 3 || extended + next > packed ||
                    read_at(fd, size, 2, at + header + extended + next - 2) != 0)
                    return dos_fail(DOS_ERR_DAMAGED);
                extended += next;
                next = le16(size);
            }
        }
    } else if (s.level == 2) {
        header = le16(b);
        s.data.crc = le16(b + 21);
        if (header < SPAN_HEAD)
            return dos_fail(DOS_ERR_DAMAGED);
    } else {
        return dos_fail(DOS_ERR_DAMAGED);
    }
    s.length = header + packed;
    s.data.packed = static_cast<uint32_t>(packed - extended);
    s.data.at = at + header + extended;
    if (at + s.length > file_size)
        return dos_fail(DOS_ERR_DAMAGED);
    *out = s;
    return 0;
}
