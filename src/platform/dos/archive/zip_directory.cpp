// The central directory of a ZIP archive as the public description of the format lays it out:
// the end record (and, for large archives, the ZIP64 end record its locator points at), then
// one central record per entry, each pointing at the entry's local header, after which the
// data and, when the flags say so, a data descriptor follow.
//
//   end record:      "PK\5\6", disk (2), disk of the directory (2), entries here (2), entries
//                    (2), directory size (4), directory offset (4), comment length (2), comment
//   ZIP64 locator:   "PK\6\7", disk (4), offset of the ZIP64 end record (8), disks (4)
//   ZIP64 end:       "PK\6\6", size (8), made by (2), needed (2), disk (4), disk (4), entries
//                    here (8), entries (8), directory size (8), directory offset (8)
//   central record:  "PK\1\2", made by, needed, flags, method, time, date (2 each), CRC (4),
//                    packed, original (4 each), name, extra, comment lengths (2 each), disk (2),
//                    internal (2), external (4) attributes, local header offset (4), name,
//                    extra fields, comment
//   local header:    "PK\3\4", needed, flags, method, time, date, CRC, packed, original, name
//                    and extra lengths, name, extra fields
//   extra field:     id (2), size (2), data; ZIP64 (0x0001) holds, in this order, the original
//                    size, packed size and offset whose 32-bit fields are all ones
//   data descriptor: ["PK\7\8"], CRC (4), packed and original sizes (4 each, 8 in ZIP64)
#include "platform/dos/archive/zip_directory.h"
#include "platform/codepage.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/le_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t END_BYTES = 22;
constexpr size_t END_SEARCH = END_BYTES + 0xFFFF; // the end record with the longest comment
constexpr size_t LOCATOR_BYTES = 20;
constexpr size_t ZIP64_END_BYTES = 56;
constexpr size_t CENTRAL_BYTES = 46;
constexpr size_t LOCAL_BYTES = 30;
constexpr size_t LOCAL_GUESS = 512; // read with a local header: its name and extra fields
constexpr uint32_t SIG_END = 0x06054b50;
constexpr uint32_t SIG_LOCATOR = 0x07064b50;
constexpr uint32_t SIG_ZIP64_END = 0x06064b50;
constexpr uint32_t SIG_CENTRAL = 0x02014b50;
constexpr uint32_t SIG_LOCAL = 0x04034b50;
constexpr uint32_t SIG_DESCRIPTOR = 0x08074b50;
constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;
constexpr uint32_t ALL_ONES = 0xFFFFFFFF;

uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

bool read_at(int fd, void* out, size_t n, uint64_t at) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
    }
    return true;
}

// The data of the first extra field of `id` in `extra`; false when there is none.
bool find_extra(const std::string& extra, uint16_t id, std::string* data) {
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    for (size_t at = 0; at + 4 <= extra.size();) {
        const size_t size = le16(p + at + 2);
        if (at + 4 + size > extra.size())
            return false;
        if (le16(p + at) == id) {
            data->assign(extra, at + 4, size);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// The 64-bit values of the ZIP64 field for the 32-bit fields that are all ones.
bool apply_zip64(ZipEntry& e, bool offset_too) {
    std::string z;
    const bool original = e.original == ALL_ONES;
    const bool packed = e.packed == ALL_ONES;
    if (!original && !packed && !offset_too)
        return true;
    if (!find_extra(e.central_extra, EXTRA_ZIP64, &z))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(z.data());
    size_t at = 0;
    for (uint64_t* field : {original ? &e.original : nullptr, packed ? &e.packed : nullptr,
                            offset_too ? &e.local_at : nullptr}) {
        if (!field)
            continue;
        if (at + 8 > z.size())
            return false;
        *field = le64(p + at);
        at += 8;
    }
    return true;
}

// The Unicode path field belongs to the name when it carries the CRC-32 of the name's bytes.
std::string unicode_name(const std::string& extra, const std::string& name) {
    std::string u;
    if (!find_extra(extra, EXTRA_UNICODE_PATH, &u) || u.size() < 5 || u[0] != 1)
        return "";
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : name) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFF;
    const std::string text = u.substr(5);
    if (le32(reinterpret_cast<const uint8_t*>(u.data() + 1)) != crc ||
        !is_utf8(text.data(), text.size()))
        return "";
    return text;
}

// Where the end record lies: the last signature whose comment reaches the end of the file.
bool find_end(int fd, uint64_t size, uint64_t* end_at, std::vector<uint8_t>* tail) {
    const uint64_t span = std::min<uint64_t>(size, END_SEARCH);
    tail->resize(static_cast<size_t>(span));
    if (span < END_BYTES || !read_at(fd, tail->data(), tail->size(), size - span))
        return false;
    for (size_t i = tail->size() - END_BYTES + 1; i-- > 0;) {
        const uint8_t* p = tail->data() + i;
        if (le32(p) == SIG_END && i + END_BYTES + le16(p + 20) == tail->size()) {
            *end_at = size - span + i;
            return true;
        }
    }
    return false;
}

// The local header of `e`: where its data begin and end, checked against the central record.
// The header, its name and (mostly) its extra fields come in one read.
bool read_local(int fd, uint64_t file_size, ZipEntry& e) {
    uint8_t head[LOCAL_BYTES + LOCAL_GUESS];
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(sizeof head, file_size > e.local_at ? file_size - e.local_at : 0));
    if (want < LOCAL_BYTES || !read_at(fd, head, want, e.local_at) || le32(head) != SIG_LOCAL)
        return false;
    const size_t name_len = le16(head + 26);
    const size_t extra_len = le16(head + 28);
    std::string bytes(name_len + extra_len, '\0');
    if (LOCAL_BYTES + bytes.size() <= want)
        std::memcpy(bytes.data(), head + LOCAL_BYTES, bytes.size());
    else if (!read_at(fd, bytes.data(), bytes.size(), e.local_at + LOCAL_BYTES))
        return false;
    if (bytes.compare(0, name_len, e.name) != 0)
        return false;
    e.local_extra = bytes.substr(name_len);
    const uint8_t* h = head;
    e.data_at = e.local_at + LOCAL_BYTES + name_len + extra_len;
    e.end = e.data_at + e.packed;
    if ((le16(h + 6) & ZIP_FLAG_DESCRIPTOR) != 0) {
        // The descriptor's signature is optional, and its sizes are 8 bytes in ZIP64: the form
        // whose CRC and sizes match the central record is the one there.
        uint8_t d[24] = {};
        const uint64_t left = file_size > e.end ? file_size - e.end : 0;
        if (!read_at(fd, d, static_cast<size_t>(std::min<uint64_t>(left, sizeof d)), e.end))
            return false;
        const size_t sig = le32(d) == SIG_DESCRIPTOR ? 4 : 0;
        const uint8_t* q = d + sig;
        if (le32(q) != e.crc)
            return false;
        if (le32(q + 4) == static_cast<uint32_t>(e.packed) &&
            le32(q + 8) == static_cast<uint32_t>(e.original) && e.packed < ALL_ONES &&
            e.original < ALL_ONES)
            e.end += sig + 12;
        else if (le64(q + 4) == e.packed && le64(q + 12) == e.original)
            e.end += sig + 20;
        else
            return false;
    }
    return e.end <= file_size;
}

// One central record at `p` (`left` bytes of the directory from there): its length, or 0.
size_t read_central(const uint8_t* p, size_t left, ZipEntry& e) {
    if (left < CENTRAL_BYTES || le32(p) != SIG_CENTRAL)
        return 0;
    const size_t name_len = le16(p + 28);
    const size_t extra_len = le16(p + 30);
    const size_t comment_len = le16(p + 32);
    const size_t length = CENTRAL_BYTES + name_len + extra_len + comment_len;
    if (length > left || le16(p + 34) != 0)
        return 0;
    e.made_by = le16(p + 4);
    e.needed = le16(p + 6);
    e.flags = le16(p + 8);
    e.method = le16(p + 10);
    e.time = le16(p + 12);
    e.date = le16(p + 14);
    e.crc = le32(p + 16);
    e.packed = le32(p + 20);
    e.original = le32(p + 24);
    e.internal = le16(p + 36);
    e.external = le32(p + 38);
    e.local_at = le32(p + 42);
    const char* text = reinterpret_cast<const char*>(p + CENTRAL_BYTES);
    e.name.assign(text, name_len);
    e.central_extra.assign(text + name_len, extra_len);
    e.comment.assign(text + name_len + extra_len, comment_len);
    if (!apply_zip64(e, e.local_at == ALL_ONES))
        return 0;
    e.unicode_name = unicode_name(e.central_extra, e.name);
    return length;
}
} // namespace

int zip_read_directory(int fd, ZipDirectory* out) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return dos_fail(DOS_ERR_READ_FAULT);
    const auto size = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> tail;
    uint64_t end_at = 0;
    if (!find_end(fd, size, &end_at, &tail))
        return dos_fail(DOS_ERR_DAMAGED);
    const uint8_t* e = tail.data() + (end_at - (size - tail.size()));
    uint64_t count = le16(e + 10);
    uint64_t dir_size = le32(e + 12);
    uint64_t dir_at = le32(e + 16);
    uint64_t dir_end = end_at; // where the directory must end
    if (le16(e + 4) != 0 || le16(e + 6) != 0 || le16(e + 8) != le16(e + 10))
        return dos_fail(DOS_ERR_DAMAGED); // split over disks
    uint8_t loc[LOCATOR_BYTES];
    if (end_at >= LOCATOR_BYTES && read_at(fd, loc, sizeof loc, end_at - LOCATOR_BYTES) &&
        le32(loc) == SIG_LOCATOR) {
        uint8_t z[ZIP64_END_BYTES];
        const uint64_t z_at = le64(loc + 8);
        if (!read_at(fd, z, sizeof z, z_at) || le32(z) != SIG_ZIP64_END || le32(z + 16) != 0 ||
            le32(z + 20) != 0)
            return dos_fail(DOS_ERR_DAMAGED);
        count = le64(z + 32);
        dir_size = le64(z + 40);
        dir_at = le64(z + 48);
        dir_end = z_at;
    }
    if (dir_at + dir_size != dir_end || dir_size > size)
        return dos_fail(DOS_ERR_DAMAGED);
    std::vector<uint8_t> dir(static_cast<size_t>(dir_size));
    if (!read_at(fd, dir.data(), dir.size(), dir_at))
        return dos_fail(DOS_ERR_DAMAGED);
    ZipDirectory d;
    d.comment.assign(reinterpret_cast<const char*>(e + END_BYTES), le16(e + 20));
    for (size_t at = 0; at < dir.size();) {
        ZipEntry entry{};
        const size_t n = read_central(dir.data() + at, dir.size() - at, entry);
        if (n == 0 || entry.local_at >= dir_at || !read_local(fd, size, entry))
            return dos_fail(DOS_ERR_DAMAGED);
        d.entries.push_back(std::move(entry));
        at += n;
    }
    if (d.entries.size() != count)
        return dos_fail(DOS_ERR_DAMAGED);
    *out = std::move(d);
    return 0;
}

bool zip_encrypted(const ZipEntry& e) {
    return (e.flags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_STRONG)) != 0 || e.method == ZIP_METHOD_AES;
}

std::string zip_extra_without(const std::string& extra, uint16_t id) {
    std::string kept;
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    for (size_t at = 0; at + 4 <= extra.size();) {
        const size_t size = le16(p + at + 2);
        if (at + 4 + size > extra.size())
            break;
        if (le16(p + at) != id)
            kept.append(extra, at, 4 + size);
        at += 4 + size;
    }
    return kept;
}
