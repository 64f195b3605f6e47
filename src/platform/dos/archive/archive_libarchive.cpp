// ZIP, 7z, CAB, RAR, tar with its compressions and ISO 9660 images through libarchive, opened
// when the first of them is listed (or a compressed stream is looked into). The library runs
// in a UTF-8 locale of its own, so that it hands over the names as their bytes (a ZIP entry
// without its UTF-8 flag, a tar name) or as UTF-8 (a flagged ZIP entry, 7z, Joliet), whatever
// locale the program runs in. Each member is read by a reader of its own, so that members are
// read side by side; the reader of the member read last is kept, and lent to the next member
// after its place, so that members read in archive order cost one pass over the archive.
#include "platform/codepage.h"
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/archive/archive_libraries.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_work.h"

// The declarations only: the library itself is opened when the first archive needs it.
#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <locale.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t READ_BLOCK = 65536;

// The library's functions that the reader calls, each of its declared type.
#define LIBARCHIVE_FUNCTIONS(F)                                                                    \
    F(archive_read_new)                                                                            \
    F(archive_read_free)                                                                           \
    F(archive_read_support_filter_gzip)                                                            \
    F(archive_read_support_filter_bzip2)                                                           \
    F(archive_read_support_filter_xz)                                                              \
    F(archive_read_support_filter_lzma)                                                            \
    F(archive_read_support_filter_lzip)                                                            \
    F(archive_read_support_filter_compress)                                                        \
    F(archive_read_support_filter_lz4)                                                             \
    F(archive_read_support_filter_zstd)                                                            \
    F(archive_read_support_format_tar)                                                             \
    F(archive_read_support_format_zip)                                                             \
    F(archive_read_support_format_7zip)                                                            \
    F(archive_read_support_format_cab)                                                             \
    F(archive_read_support_format_rar)                                                             \
    F(archive_read_support_format_rar5)                                                            \
    F(archive_read_support_format_iso9660)                                                         \
    F(archive_read_set_callback_data)                                                              \
    F(archive_read_set_read_callback)                                                              \
    F(archive_read_set_skip_callback)                                                              \
    F(archive_read_set_seek_callback)                                                              \
    F(archive_read_open1)                                                                          \
    F(archive_read_next_header)                                                                    \
    F(archive_read_data)                                                                           \
    F(archive_error_string)                                                                        \
    F(archive_entry_pathname)                                                                      \
    F(archive_entry_pathname_utf8)                                                                 \
    F(archive_entry_pathname_w)                                                                    \
    F(archive_entry_hardlink)                                                                      \
    F(archive_entry_filetype)                                                                      \
    F(archive_entry_perm)                                                                          \
    F(archive_entry_size_is_set)                                                                   \
    F(archive_entry_size)                                                                          \
    F(archive_entry_mtime_is_set)                                                                  \
    F(archive_entry_mtime)                                                                         \
    F(archive_entry_is_data_encrypted)

LIBRARY_TABLE(LIBARCHIVE_FUNCTIONS)
ArchiveLibrary library = {"libarchive.so.13", SYMBOLS, std::size(SYMBOLS)};

constexpr off_t ISO_SIGNATURE_AT = 32769; // "CD001" of the first volume descriptor
constexpr size_t TAR_MAGIC_AT = 257;      // "ustar"

// Runs libarchive in the C.UTF-8 locale while it lives.
class LibraryLocale {
public:
    LibraryLocale() {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        before_ = uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
    }
    ~LibraryLocale() {
        uselocale(before_);
    }
    LibraryLocale(const LibraryLocale&) = delete;
    LibraryLocale& operator=(const LibraryLocale&) = delete;

private:
    locale_t before_;
};

// The archive file read at an offset of its own. The listing of a compressed tar decodes the
// whole archive, so its reads are steps of long work, which the user may stop.
struct Source {
    int fd;
    uint64_t pos;
    uint64_t size;
    uint8_t buf[READ_BLOCK];
    bool listing = false;
};

la_ssize_t source_read(struct archive*, void* data, const void** block) {
    auto* s = static_cast<Source*>(data);
    *block = s->buf;
    if (s->pos >= s->size)
        return 0;
    if (s->listing && !dos_work_step(s->pos, s->size))
        return -1;
    ssize_t got = pread(s->fd, s->buf, sizeof s->buf, static_cast<off_t>(s->pos));
    if (got < 0)
        return -1;
    s->pos += static_cast<uint64_t>(got);
    return got;
}

la_int64_t source_skip(struct archive*, void* data, la_int64_t request) {
    auto* s = static_cast<Source*>(data);
    if (request <= 0)
        return 0;
    uint64_t left = s->size - s->pos;
    uint64_t n = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
    s->pos += n;
    return static_cast<la_int64_t>(n);
}

la_int64_t source_seek(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(data);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(s->pos)
                                        : static_cast<int64_t>(s->size);
    int64_t to = base + offset;
    if (to < 0 || static_cast<uint64_t>(to) > s->size)
        return ARCHIVE_FATAL;
    s->pos = static_cast<uint64_t>(to);
    return to;
}

using FilterSupport = int (*Library::*)(struct archive*);
const FilterSupport FILTERS[] = {
    &Library::archive_read_support_filter_gzip, &Library::archive_read_support_filter_bzip2,
    &Library::archive_read_support_filter_xz,   &Library::archive_read_support_filter_lzma,
    &Library::archive_read_support_filter_lzip, &Library::archive_read_support_filter_compress,
    &Library::archive_read_support_filter_lz4,  &Library::archive_read_support_filter_zstd,
};
constexpr size_t FILTER_COUNT = sizeof FILTERS / sizeof FILTERS[0];

// The filters the library decodes itself. One that it would hand to an outside program (for
// want of a library built in) is never used: no program is started for an archive.
const bool* built_in_filters() {
    static bool built_in[FILTER_COUNT];
    static bool probed = false;
    if (!probed) {
        for (size_t i = 0; i < FILTER_COUNT; ++i) {
            struct archive* a = lib.archive_read_new();
            built_in[i] = a && (lib.*FILTERS[i])(a) == ARCHIVE_OK;
            lib.archive_read_free(a);
        }
        probed = true;
    }
    return built_in;
}

enum class Formats { all, tar_only };

// A reader over `src` (which must outlive it); nullptr when the archive cannot be opened.
struct archive* open_reader(Source* src, Formats formats) {
    struct archive* a = lib.archive_read_new();
    if (!a)
        return nullptr;
    const bool* built_in = built_in_filters();
    for (size_t i = 0; i < FILTER_COUNT; ++i)
        if (built_in[i])
            (lib.*FILTERS[i])(a);
    lib.archive_read_support_format_tar(a);
    if (formats == Formats::all) {
        lib.archive_read_support_format_zip(a);
        lib.archive_read_support_format_7zip(a);
        lib.archive_read_support_format_cab(a);
        lib.archive_read_support_format_rar(a);
        lib.archive_read_support_format_rar5(a);
        lib.archive_read_support_format_iso9660(a);
    }
    lib.archive_read_set_callback_data(a, src);
    lib.archive_read_set_read_callback(a, source_read);
    lib.archive_read_set_skip_callback(a, source_skip);
    lib.archive_read_set_seek_callback(a, source_seek);
    if (lib.archive_read_open1(a) != ARCHIVE_OK) {
        lib.archive_read_free(a);
        return nullptr;
    }
    return a;
}

struct ReaderDeleter {
    void operator()(struct archive* a) const {
        lib.archive_read_free(a);
    }
};
using ReaderPtr = std::unique_ptr<struct archive, ReaderDeleter>;

// A reader over the archive, and the ordinal of the entry it last read the header of (-1
// before the first).
struct Cursor {
    std::unique_ptr<Source> src;
    ReaderPtr reader;
    int64_t index = -1;
};

// The cursor of the member read last, kept between members while no member holds it.
struct State {
    Cursor kept;
};

State& state_of(Archive& a) {
    if (!a.state)
        a.state = new State;
    return *static_cast<State*>(a.state);
}

bool has_at(const uint8_t* head, size_t n, size_t at, const char* sig, size_t len) {
    return n >= at + len && std::memcmp(head + at, sig, len) == 0;
}

bool is_compressed_stream(const uint8_t* h, size_t n) {
    return has_at(h, n, 0, "\x1F\x8B", 2) || has_at(h, n, 0, "BZh", 3) ||
           has_at(h, n, 0,
                  "\xFD"
                  "7zXZ\0",
                  6) ||
           has_at(h, n, 0, "\x28\xB5\x2F\xFD", 4) || has_at(h, n, 0, "\x04\x22\x4D\x18", 4) ||
           has_at(h, n, 0, "\x1F\x9D", 2) || has_at(h, n, 0, "LZIP", 4) ||
           has_at(h, n, 0, "\x5D\x00\x00", 3);
}

// A compressed stream counts as an archive when a tar header comes out of it.
bool holds_tar(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    auto src = std::make_unique<Source>();
    *src = Source{fd, 0, static_cast<uint64_t>(st.st_size), {}};
    LibraryLocale locale;
    ReaderPtr r(open_reader(src.get(), Formats::tar_only));
    struct archive_entry* e = nullptr;
    if (!r)
        return false;
    int result = lib.archive_read_next_header(r.get(), &e);
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

int la_recognise(const uint8_t* h, size_t n, int fd) {
    if (has_at(h, n, 0, "PK\x03\x04", 4) || has_at(h, n, 0, "PK\x05\x06", 4) ||
        has_at(h, n, 0, "PK\x07\x08PK\x03\x04", 8) || has_at(h, n, 0, "7z\xBC\xAF\x27\x1C", 6) ||
        has_at(h, n, 0, "MSCF\0\0\0\0", 8) || has_at(h, n, 0, "Rar!\x1A\x07", 6) ||
        has_at(h, n, TAR_MAGIC_AT, "ustar", 5))
        return 1;
    char cd[5];
    if (pread(fd, cd, sizeof cd, ISO_SIGNATURE_AT) == sizeof cd && !std::memcmp(cd, "CD001", 5))
        return 1;
    return is_compressed_stream(h, n) && library_ready(library) && holds_tar(fd) ? 1 : 0;
}

// The wide name as UTF-8 (each wide character a Unicode scalar, as glibc has them).
std::string utf8_of_wide(const wchar_t* w) {
    std::string out;
    for (; *w; ++w) {
        auto c = static_cast<char32_t>(*w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = '?';
        char bytes[4];
        int n = encode_utf8(c, bytes);
        out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

// The entry's path: its bytes as stored, or UTF-8 where the format stores another encoding.
std::string entry_path(struct archive_entry* e) {
    if (const char* p = lib.archive_entry_pathname(e))
        return p;
    if (const char* p = lib.archive_entry_pathname_utf8(e))
        return p;
    if (const wchar_t* w = lib.archive_entry_pathname_w(e))
        return utf8_of_wide(w);
    return "?";
}

MemberFacts facts_of(struct archive_entry* e, int64_t index, time_t fallback_time) {
    MemberFacts m{};
    m.path = entry_path(e);
    if (const char* link = lib.archive_entry_hardlink(e))
        m.link_to = link;
    unsigned type = lib.archive_entry_filetype(e);
    if (!m.link_to.empty() || type == AE_IFREG) {
        bool writable = (lib.archive_entry_perm(e) & 0200) != 0;
        m.attribute = static_cast<uint8_t>(DOS_ATTR_ARCHIVE | (writable ? 0 : DOS_ATTR_READONLY));
    } else if (type == AE_IFDIR) {
        m.attribute = DOS_ATTR_DIRECTORY;
    } else {
        m.attribute = DOS_ATTR_SYSTEM;
    }
    m.size_known = lib.archive_entry_size_is_set(e) != 0 && lib.archive_entry_size(e) >= 0;
    m.size = m.size_known ? static_cast<uint64_t>(lib.archive_entry_size(e)) : 0;
    m.mtime = lib.archive_entry_mtime_is_set(e) ? lib.archive_entry_mtime(e) : fallback_time;
    m.where = static_cast<uint64_t>(index);
    return m;
}

void la_release(Archive& a) {
    delete static_cast<State*>(a.state);
    a.state = nullptr;
}

int la_list(Archive& a, char (&why)[ARCHIVE_WHY_BYTES]) {
    if (!library_ready(library)) {
        say_library_missing(library, why);
        return -4;
    }
    auto src = std::make_unique<Source>();
    *src = Source{a.fd, 0, a.file_size, {}, true};
    LibraryLocale locale;
    dos_set_error(DOS_ERR_NONE);
    ReaderPtr r(open_reader(src.get(), Formats::all));
    struct archive_entry* e = nullptr;
    int result = r ? ARCHIVE_OK : ARCHIVE_FATAL;
    int64_t index = 0;
    while (r && ((result = lib.archive_read_next_header(r.get(), &e)) == ARCHIVE_OK ||
                 result == ARCHIVE_WARN))
        a.members.push_back(facts_of(e, index++, a.file_mtime));
    if (dos_last_error() == DOS_ERR_STOPPED) {
        set_archive_why(why, "Listing stopped");
        return -2;
    }
    if (!r) {
        set_archive_why(why, "Damaged archive: it cannot be opened");
        return -2;
    }
    if (result != ARCHIVE_EOF) {
        set_archive_why(why, "Damaged archive: its list cannot be read");
        return -2;
    }
    return 0;
}

// A cursor at entry `index`: the kept one when it stands before that entry, else a new one.
// Its entry, or nullptr (the cursor then has no reader).
struct archive_entry* reach_entry(Archive& a, int64_t index, Cursor* c) {
    State& st = state_of(a);
    if (st.kept.reader && st.kept.index < index) {
        *c = std::move(st.kept);
        st.kept = Cursor{};
    } else {
        c->src = std::make_unique<Source>();
        *c->src = Source{a.fd, 0, a.file_size, {}};
        c->reader.reset(open_reader(c->src.get(), Formats::all));
        c->index = -1;
        if (!c->reader)
            return nullptr;
    }
    struct archive_entry* e = nullptr;
    while (c->index < index) {
        int result = lib.archive_read_next_header(c->reader.get(), &e);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            c->reader.reset();
            return nullptr;
        }
        ++c->index;
    }
    return e;
}

void data_failure(struct archive* r) {
    const char* text = lib.archive_error_string(r);
    dos_set_error(text && std::strstr(text, "CRC") ? DOS_ERR_CRC : DOS_ERR_DAMAGED);
}

// A cursor at the member's entry, its own while the member is read.
struct LaReader : MemberReader {
    Archive* archive;
    Cursor cursor;
};

MemberReader* la_open_member(Archive& a, const MemberFacts& m) {
    LibraryLocale locale;
    auto r = std::make_unique<LaReader>();
    r->archive = &a;
    struct archive_entry* e = reach_entry(a, static_cast<int64_t>(m.where), &r->cursor);
    if (!e || entry_path(e) != m.path) {
        dos_set_error(DOS_ERR_DAMAGED);
        return nullptr;
    }
    if (lib.archive_entry_is_data_encrypted(e)) {
        dos_set_error(DOS_ERR_ENCRYPTED);
        return nullptr;
    }
    return r.release();
}

// The data as the library gives them, holes of sparse members as zeros. A warning about data
// is how a ZIP entry reports a CRC that does not match, so every warning is a failure.
long la_read_member(MemberReader* reader, void* buffer, size_t n) {
    LibraryLocale locale;
    Cursor& c = static_cast<LaReader*>(reader)->cursor;
    if (!c.reader) {
        dos_set_error(DOS_ERR_DAMAGED);
        return -1;
    }
    la_ssize_t got = lib.archive_read_data(c.reader.get(), buffer, n);
    if (got < 0) {
        data_failure(c.reader.get());
        c.reader.reset();
        return -1;
    }
    return static_cast<long>(got);
}

// The member's cursor is kept for the next member, unless it failed.
void la_close_member(MemberReader* reader) {
    LibraryLocale locale;
    auto* r = static_cast<LaReader*>(reader);
    if (r->cursor.reader)
        state_of(*r->archive).kept = std::move(r->cursor);
    delete r;
}
} // namespace

const ArchiveFormat LIBARCHIVE_FORMAT = {
    .name = "libarchive",
    .recognise = la_recognise,
    .list = la_list,
    .open_member = la_open_member,
    .read_member = la_read_member,
    .close_member = la_close_member,
    .release = la_release,
};
