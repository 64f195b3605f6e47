// Archives as a whole: which format a file is, listing it into its tree, and decoding one
// member into a temporary file that is checked before it is handed out.
#include "platform/dos/archive_format.h"
#include "platform/dos/dos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Members up to this size are decoded into memory, larger ones into a file under TMPDIR.
constexpr uint64_t MEMORY_MEMBER_BYTES = 1u << 20;

const ArchiveFormat* const FORMATS[] = {&LZH_FORMAT, &LIBARCHIVE_FORMAT};

const ArchiveFormat* format_of(int fd) {
    uint8_t head[ARCHIVE_HEAD_BYTES];
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n <= 0)
        return nullptr;
    for (const ArchiveFormat* f : FORMATS)
        if (f->recognise(head, static_cast<size_t>(n), fd))
            return f;
    return nullptr;
}

const char* temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// What the temporary directory can still take, in bytes.
uint64_t temp_space() {
    struct statvfs vfs;
    if (statvfs(temp_dir(), &vfs) != 0)
        return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// An unlinked temporary file for `size` bytes: in memory when small, else under TMPDIR.
int make_temp(uint64_t size, bool size_known) {
    if (size_known && size <= MEMORY_MEMBER_BYTES) {
        int fd = memfd_create("jd-member", MFD_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    int fd = open(temp_dir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = std::string(temp_dir()) + "/jd-member-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

bool readable_file(const ArchiveNode& n) {
    return n.member >= 0 && (n.attribute & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) == 0 &&
           (n.attribute & DOS_ATTR_ARCHIVE) != 0;
}
} // namespace

void set_archive_why(char (&why)[ARCHIVE_WHY_BYTES], const char* text) {
    std::snprintf(why, sizeof why, "%s", text);
}

int archive_sink_write(MemberSink& sink, const void* data, size_t n) {
    if (sink.over || sink.failed)
        return -1;
    if (n > sink.limit - sink.written) {
        sink.over = true;
        return -1;
    }
    auto p = static_cast<const char*>(data);
    for (size_t done = 0; done < n;) {
        ssize_t w = write(sink.fd, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            sink.failed = true;
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    sink.written += n;
    return 0;
}

int archive_recognise(int fd) {
    return format_of(fd) ? 1 : 0;
}

int archive_open(int fd, Archive** out, char (&why)[ARCHIVE_WHY_BYTES]) {
    why[0] = '\0';
    const ArchiveFormat* format = format_of(fd);
    if (!format)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    Archive* a = new (std::nothrow) Archive;
    if (!a)
        return -3;
    a->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    a->file_size = static_cast<uint64_t>(st.st_size);
    a->file_mtime = st.st_mtime;
    a->format = format;
    int result = a->fd < 0 ? -2 : 0;
    if (a->fd < 0)
        set_archive_why(why, "The archive cannot be read");
    if (result == 0) {
        try {
            result = format->list(*a, why);
        } catch (const std::bad_alloc&) {
            result = -3;
        }
    }
    if (result == 0)
        result = build_archive_tree(*a);
    if (result != 0) {
        archive_close(a);
        return result;
    }
    *out = a;
    return 0;
}

void archive_close(Archive* a) {
    if (!a)
        return;
    if (a->format && a->format->release)
        a->format->release(*a);
    if (a->fd >= 0)
        close(a->fd);
    delete a;
}

int archive_extract(Archive* a, int node, int* fd, char (&why)[ARCHIVE_WHY_BYTES]) {
    why[0] = '\0';
    if (node < 0 || node >= archive_node_count(a) || !readable_file(archive_node(a, node))) {
        set_archive_why(why, "Not a file that can be read");
        return -1;
    }
    const MemberFacts& m = a->members[static_cast<size_t>(archive_node(a, node).member)];
    uint64_t space = temp_space();
    if (m.size_known && m.size > space) {
        set_archive_why(why, "No room to unpack it in TMPDIR");
        return -1;
    }
    int tfd = make_temp(m.size, m.size_known);
    if (tfd < 0) {
        set_archive_why(why, "No temporary file for unpacking");
        return -1;
    }
    MemberSink sink{tfd, 0, m.size_known ? m.size : space, false, false};
    int result = -1;
    try {
        result = a->format->extract(*a, m, sink, why);
    } catch (const std::bad_alloc&) {
        set_archive_why(why, "Not enough memory to unpack it");
    }
    if (result == 0 && sink.failed)
        set_archive_why(why, "No room to unpack it in TMPDIR");
    else if (result == 0 && sink.over)
        set_archive_why(why, "Damaged: more data than its size says");
    else if (result == 0 && m.size_known && sink.written != m.size)
        set_archive_why(why, "Damaged: less data than its size says");
    if (result == 0 && (sink.failed || sink.over || (m.size_known && sink.written != m.size)))
        result = -1;
    if (result == 0 && lseek(tfd, 0, SEEK_SET) != 0) {
        set_archive_why(why, "The unpacked data cannot be read");
        result = -1;
    }
    if (result != 0) {
        if (!why[0])
            set_archive_why(why, "Damaged: it cannot be unpacked");
        close(tfd);
        return -1;
    }
    *fd = tfd;
    return 0;
}
