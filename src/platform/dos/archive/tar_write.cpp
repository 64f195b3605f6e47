// tar through libarchive's writer: pax headers where a name or size needs them (ustar ones
// otherwise), in the C.UTF-8 locale so that the names go as the UTF-8 they are.
#include "platform/dos/archive/tar_write.h"
#include "platform/dos/archive/archive_libraries.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"

// The declarations only: the library itself is opened when the first tar is written.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <iterator>
#include <locale.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
#define TAR_WRITE_FUNCTIONS(F)                                                                     \
    F(archive_write_new)                                                                           \
    F(archive_write_free)                                                                          \
    F(archive_write_set_format_pax_restricted)                                                     \
    F(archive_write_add_filter_gzip)                                                               \
    F(archive_write_open_fd)                                                                       \
    F(archive_write_header)                                                                        \
    F(archive_write_data)                                                                          \
    F(archive_write_finish_entry)                                                                  \
    F(archive_write_close)                                                                         \
    F(archive_entry_new)                                                                           \
    F(archive_entry_free)                                                                          \
    F(archive_entry_set_pathname_utf8)                                                             \
    F(archive_entry_set_size)                                                                      \
    F(archive_entry_set_filetype)                                                                  \
    F(archive_entry_set_perm)                                                                      \
    F(archive_entry_set_mtime)

LIBRARY_TABLE(TAR_WRITE_FUNCTIONS)
ArchiveLibrary library = {"libarchive.so.13", SYMBOLS, std::size(SYMBOLS)};

constexpr size_t BLOCK = 65536;

class Utf8Locale {
public:
    Utf8Locale() {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        before_ = uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
    }
    ~Utf8Locale() {
        uselocale(before_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t before_;
};

struct WriterFree {
    void operator()(struct archive* a) const {
        lib.archive_write_free(a);
    }
};
struct EntryFree {
    void operator()(struct archive_entry* e) const {
        lib.archive_entry_free(e);
    }
};

int write_member(struct archive* a, const TarMember& m, char* block) {
    std::unique_ptr<struct archive_entry, EntryFree> e(lib.archive_entry_new());
    if (!e)
        return dos_fail(DOS_ERR_NO_MEMORY);
    const bool read_only = (m.attribute & DOS_ATTR_READONLY) != 0;
    lib.archive_entry_set_pathname_utf8(e.get(), m.path.c_str());
    lib.archive_entry_set_filetype(e.get(), m.directory ? AE_IFDIR : AE_IFREG);
    lib.archive_entry_set_perm(e.get(), m.directory ? 0755 : read_only ? 0444 : 0644);
    lib.archive_entry_set_size(e.get(), m.directory ? 0 : static_cast<la_int64_t>(m.size));
    lib.archive_entry_set_mtime(e.get(), m.mtime, 0);
    if (lib.archive_write_header(a, e.get()) != ARCHIVE_OK)
        return dos_fail(DOS_ERR_WRITE_FAULT);
    for (uint64_t done = 0; !m.directory && done < m.size;) {
        const size_t want = m.size - done < BLOCK ? static_cast<size_t>(m.size - done) : BLOCK;
        ssize_t got = pread(m.data_fd, block, want, static_cast<off_t>(m.data_at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return dos_fail(DOS_ERR_READ_FAULT);
        if (lib.archive_write_data(a, block, static_cast<size_t>(got)) != got)
            return dos_fail(DOS_ERR_WRITE_FAULT);
        done += static_cast<uint64_t>(got);
    }
    return lib.archive_write_finish_entry(a) == ARCHIVE_OK ? 0 : dos_fail(DOS_ERR_WRITE_FAULT);
}
} // namespace

int tar_write(int fd, bool gzip, const std::vector<TarMember>& members, TarProgress progress,
              void* context) {
    if (!library_ready(library))
        return dos_fail(DOS_ERR_NO_LIBRARY);
    Utf8Locale locale;
    std::unique_ptr<struct archive, WriterFree> a(lib.archive_write_new());
    std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK]);
    if (!a || !block)
        return dos_fail(DOS_ERR_NO_MEMORY);
    if (lib.archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
        (gzip && lib.archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK) ||
        lib.archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
        return dos_fail(DOS_ERR_WRITE_FAULT);
    uint64_t done = 0;
    for (const TarMember& m : members) {
        if (write_member(a.get(), m, block.get()) != 0)
            return -1;
        done += m.size;
        if (progress)
            progress(done, context);
    }
    return lib.archive_write_close(a.get()) == ARCHIVE_OK ? 0 : dos_fail(DOS_ERR_WRITE_FAULT);
}
