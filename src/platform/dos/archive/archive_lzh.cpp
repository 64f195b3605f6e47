// LZH archives through liblhasa, opened when the first of them is listed: it finds the
// headers and decodes every method (-lh0- to -lh7-, LHarc's -lh1-, -lzs- and -lz5-). The names
// are read from the raw header bytes, because the library lower-cases MS-DOS names and breaks
// Shift-JIS names whose second byte is 0x5C; the dates are the stored DOS words of level 0
// and 1 headers and the Unix time of level 2, the attributes those of the header or of its
// extended header. The data's CRC-16 is checked here, since the library's reading does not.
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/archive/archive_libraries.h"
#include "platform/dos/archive/lzh_crc.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/le_bytes.h"

// The declarations only: the library itself is opened when the first LZH archive is listed.
#include <lhasa.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
constexpr size_t SOURCE_BUFFER = 65536;

// The library's functions that the reader calls, each of its declared type.
#define LHASA_FUNCTIONS(F)                                                                         \
    F(lha_input_stream_new)                                                                        \
    F(lha_input_stream_free)                                                                       \
    F(lha_reader_new)                                                                              \
    F(lha_reader_free)                                                                             \
    F(lha_reader_set_dir_policy)                                                                   \
    F(lha_reader_next_file)                                                                        \
    F(lha_reader_current_is_fake)                                                                  \
    F(lha_reader_read)

LIBRARY_TABLE(LHASA_FUNCTIONS)
ArchiveLibrary library = {"liblhasa.so.0", SYMBOLS, std::size(SYMBOLS)};

constexpr uint8_t LZH_END = 0x00;    // the byte after the last member
constexpr uint8_t CPM_EOF = 0x1A;    // padding that old transfers left after it
constexpr size_t BASIC_HEADER = 22;  // up to the name length of level 0 and 1
constexpr size_t LEVEL2_EXT_AT = 24; // where the first extended header's size lies
constexpr uint8_t EXT_FILENAME = 0x01;
constexpr uint8_t EXT_DIRNAME = 0x02;
constexpr uint8_t EXT_ATTRIBUTE = 0x40;
constexpr uint8_t DIR_SEPARATOR = 0xFF; // between the directories of an extended header

// The archive file read at an offset of its own, so that each reader has its own place,
// through a buffer: the decoders ask for a few bytes at a time.
struct Source {
    int fd;
    uint64_t pos;
    uint64_t size;
    uint64_t buf_at = 0;   // the file offset of buf[0]
    uint64_t fill_end = 0; // where the member read ends, as far as is known (0: not known)
    size_t buf_len = 0;
    uint8_t buf[SOURCE_BUFFER];
};

// Copies what the buffer holds at the current place; refills it when it holds nothing there,
// up to the end of the member being read when that is known (a small member costs no more
// than its own bytes), a whole buffer past it. Bytes copied, 0 at the end of the file, -1 on a
// read error.
int source_take(Source* s, uint8_t* out, size_t len) {
    if (s->pos < s->buf_at || s->pos >= s->buf_at + s->buf_len) {
        size_t want = sizeof s->buf;
        if (s->fill_end > s->pos && s->fill_end - s->pos < want)
            want = static_cast<size_t>(s->fill_end - s->pos);
        ssize_t got = pread(s->fd, s->buf, want, static_cast<off_t>(s->pos));
        if (got < 0)
            return -1;
        s->buf_at = s->pos;
        s->buf_len = static_cast<size_t>(got);
        if (got == 0)
            return 0;
    }
    size_t at = static_cast<size_t>(s->pos - s->buf_at);
    size_t n = len < s->buf_len - at ? len : s->buf_len - at;
    std::memcpy(out, s->buf + at, n);
    s->pos += n;
    return static_cast<int>(n);
}

int source_read(void* handle, void* buf, size_t len) {
    auto* s = static_cast<Source*>(handle);
    if (s->pos >= s->size)
        return 0;
    uint64_t left = s->size - s->pos;
    if (len > left)
        len = static_cast<size_t>(left);
    if (len > static_cast<size_t>(INT32_MAX))
        len = INT32_MAX;
    auto* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < len) {
        int got = source_take(s, out + done, len - done);
        if (got < 0)
            return done > 0 ? static_cast<int>(done) : -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int>(done);
}

int source_skip(void* handle, size_t bytes) {
    auto* s = static_cast<Source*>(handle);
    if (bytes > s->size - s->pos)
        return 0;
    s->pos += bytes;
    return 1;
}

void source_close(void*) {}

const LHAInputStreamType SOURCE_TYPE = {source_read, source_skip, source_close};

// A reader of the archive from `offset` on, released with its parts.
struct Reader {
    std::unique_ptr<Source> src;
    LHAInputStream* in = nullptr;
    LHAReader* reader = nullptr;
    Reader(const Archive& a, uint64_t offset, uint64_t fill_end = 0) : src(new Source) {
        src->fd = a.fd;
        src->pos = offset;
        src->size = a.file_size;
        src->fill_end = fill_end;
        in = lib.lha_input_stream_new(&SOURCE_TYPE, src.get());
        if (in)
            reader = lib.lha_reader_new(in);
        if (reader)
            lib.lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
    }
    ~Reader() {
        if (reader)
            lib.lha_reader_free(reader);
        if (in)
            lib.lha_input_stream_free(in);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

bool is_method(const uint8_t* p) {
    return p[0] == '-' && p[1] == 'l' && (p[2] == 'h' || p[2] == 'z') && p[4] == '-';
}

// The stored path of a header from its raw bytes: the name field of levels 0 and 1, the
// file and directory names of the extended headers of levels 1 and 2; and the MS-DOS
// attribute of the extended header 0x40 (-1 when there is none). false when the bytes do not
// hold together.
bool stored_path(const LHAFileHeader* h, std::string* path, int* attribute) {
    *attribute = -1;
    const uint8_t* r = h->raw_data;
    size_t n = h->raw_data_len;
    if (!r || n < BASIC_HEADER)
        return false;
    uint8_t level = r[20];
    std::string name, dir;
    size_t ext = 0;
    if (level == 0 || level == 1) {
        size_t len = r[21];
        if (BASIC_HEADER + len > n)
            return false;
        name.assign(reinterpret_cast<const char*>(r + BASIC_HEADER), len);
        ext = BASIC_HEADER + len + 3; // the CRC and the OS byte come between
    } else if (level == 2) {
        ext = LEVEL2_EXT_AT;
    } else {
        return false;
    }
    if (level != 0) {
        if (ext + 2 > n)
            return false;
        size_t size = le16(r + ext);
        size_t pos = ext + 2;
        while (size != 0) {
            if (size < 3 || pos + size > n)
                return false;
            const char* data = reinterpret_cast<const char*>(r + pos + 1);
            if (r[pos] == EXT_FILENAME)
                name.assign(data, size - 3);
            else if (r[pos] == EXT_DIRNAME)
                dir.assign(data, size - 3), dir += '/';
            else if (r[pos] == EXT_ATTRIBUTE && size >= 4)
                *attribute = r[pos + 1];
            size_t next = le16(r + pos + size - 2);
            pos += size;
            size = next;
        }
    }
    *path = dir + name;
    for (char& c : *path)
        if (static_cast<uint8_t>(c) == DIR_SEPARATOR)
            c = '/';
    return true;
}

// The path as the library has it, when the raw bytes cannot be read.
std::string library_path(const LHAFileHeader* h) {
    std::string path = h->path ? h->path : "";
    if (h->filename)
        path += h->filename;
    return path;
}

MemberFacts facts_of(const LHAFileHeader* h, uint64_t header_at) {
    MemberFacts m{};
    int ext_attribute = -1;
    if (!stored_path(h, &m.path, &ext_attribute))
        m.path = library_path(h);
    bool dir_method = std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
    if (h->symlink_target) {
        // A Unix link keeps "name|target" across its name fields.
        size_t bar = m.path.find('|');
        if (bar != std::string::npos)
            m.path.resize(bar);
        m.attribute = DOS_ATTR_SYSTEM;
    } else if (dir_method) {
        m.attribute = DOS_ATTR_DIRECTORY;
    } else {
        // Levels 1 and 2 keep the attribute in an extended header; the byte of level 0's
        // is 0x20 there when it is written as described.
        uint8_t stored = ext_attribute >= 0     ? static_cast<uint8_t>(ext_attribute)
                         : h->raw_data_len > 19 ? h->raw_data[19]
                                                : 0;
        m.attribute = static_cast<uint8_t>(DOS_ATTR_ARCHIVE | (stored & 0x07));
    }
    m.size = dos_is_directory(m.attribute) ? 0 : h->length;
    m.size_known = true;
    if (h->header_level <= 1 && h->raw_data_len >= 19) {
        m.dos_time = true;
        m.time = le16(h->raw_data + 15);
        m.date = le16(h->raw_data + 17);
    } else {
        m.mtime = static_cast<time_t>(h->timestamp);
    }
    m.where = header_at;
    m.crc = h->crc;
    return m;
}

// The method at its place and a header level LHA writes. The header's checksum is not
// asked for here: a damaged first header is an archive that says it is damaged.
int lzh_recognise(const uint8_t* head, size_t n, int) {
    if (n < BASIC_HEADER + 2 || !is_method(head + 2))
        return 0;
    uint8_t level = head[20];
    if (level == 0 || level == 1)
        return head[0] >= BASIC_HEADER;
    return level == 2 && le16(head) > LEVEL2_EXT_AT + 2;
}

int lzh_list(Archive& a, char (&why)[ARCHIVE_WHY_BYTES]) {
    if (!library_ready(library)) {
        say_library_missing(library, why);
        return -4;
    }
    Reader r(a, 0);
    if (!r.reader)
        return -3;
    const Source& src = *r.src;
    uint64_t data_end = 0;
    while (LHAFileHeader* h = lib.lha_reader_next_file(r.reader)) {
        if (lib.lha_reader_current_is_fake(r.reader))
            continue;
        if (h->raw_data_len > src.pos) {
            set_archive_why(why, "Damaged archive: a header cannot be placed");
            return -2;
        }
        a.members.push_back(facts_of(h, src.pos - h->raw_data_len));
        data_end = src.pos + h->compressed_length;
    }
    // The headers end at the end of the file or at the end mark (with padding after it);
    // anything else is a header the library could not read.
    uint8_t after = LZH_END;
    if (a.members.empty() || data_end > a.file_size ||
        (data_end < a.file_size && (pread(a.fd, &after, 1, static_cast<off_t>(data_end)) != 1 ||
                                    (after != LZH_END && after != CPM_EOF)))) {
        set_archive_why(why, data_end > a.file_size ? "Damaged archive: it is cut short"
                                                    : "Damaged archive: a header is broken");
        return -2;
    }
    return 0;
}

// Where the member's bytes end as far as the listing tells: at the next member's header
// (members are listed in the order of the file), else at the end of the file.
uint64_t member_end(const Archive& a, const MemberFacts& m) {
    const size_t i = static_cast<size_t>(&m - a.members.data());
    if (i < a.members.size() && i + 1 < a.members.size() && a.members[i + 1].where > m.where)
        return a.members[i + 1].where;
    return a.file_size;
}

// One member from its header on; the CRC-16 of its data summed as they come.
struct LzhReader : MemberReader {
    Reader r;
    uint64_t length;
    uint64_t done = 0;
    uint16_t crc = 0;
    uint16_t stored_crc;
    LzhReader(const Archive& a, const MemberFacts& m)
        : r(a, m.where, member_end(a, m)), length(m.size), stored_crc(m.crc) {}
};

MemberReader* lzh_open_member(Archive& a, const MemberFacts& m) {
    auto* lr = new LzhReader(a, m);
    LHAFileHeader* h = lr->r.reader ? lib.lha_reader_next_file(lr->r.reader) : nullptr;
    if (!h || h->length != m.size || h->crc != m.crc) {
        dos_set_error(DOS_ERR_DAMAGED);
        delete lr;
        return nullptr;
    }
    return lr;
}

// The data as decoded; the read that completes the member checks its CRC first, and hands
// nothing out when it is wrong.
long lzh_read_member(MemberReader* reader, void* buffer, size_t n) {
    auto* lr = static_cast<LzhReader*>(reader);
    size_t got = lib.lha_reader_read(lr->r.reader, buffer, n);
    lr->crc = lzh_crc16(lr->crc, buffer, got);
    lr->done += got;
    if (got > 0 && lr->done == lr->length && lr->crc != lr->stored_crc) {
        dos_set_error(DOS_ERR_CRC);
        return -1;
    }
    return static_cast<long>(got);
}

void lzh_close_member(MemberReader* reader) {
    delete static_cast<LzhReader*>(reader);
}

void lzh_release(Archive&) {}
} // namespace

const ArchiveFormat LZH_FORMAT = {
    .name = "LZH",
    .recognise = lzh_recognise,
    .list = lzh_list,
    .open_member = lzh_open_member,
    .read_member = lzh_read_member,
    .close_member = lzh_close_member,
    .release = lzh_release,
};
