// Archives as a whole: which format a file is, listing it into its tree, and decoding one
// member into a temporary file that is checked before it is handed out.
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/host_io.h"
#include "platform/write_all.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// The block a member is decoded through on its way into its temporary file.
constexpr size_t DECODE_BLOCK = 65536;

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

// What the temporary directory can still take, in bytes.
uint64_t temp_space() {
    struct statvfs vfs;
    if (statvfs(host_temp_dir(), &vfs) != 0)
        return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool readable_file(const ArchiveNode& n) {
    return n.member >= 0 && (n.attribute & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) == 0 &&
           (n.attribute & DOS_ATTR_ARCHIVE) != 0;
}
} // namespace

void set_archive_why(char (&why)[ARCHIVE_WHY_BYTES], const char* text) {
    std::snprintf(why, sizeof why, "%s", text);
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

struct ArchiveStream {
    Archive* archive;
    const MemberFacts* member;
    MemberReader* reader;
    uint64_t done; // bytes handed out
    bool failed;
};

bool archive_can_stream(const Archive* a) {
    return a->format->side_by_side;
}

int archive_stream_open(Archive* a, int node, ArchiveStream** out) {
    if (node < 0 || node >= archive_node_count(a) || !readable_file(archive_node(a, node))) {
        dos_set_error(DOS_ERR_NOT_REGULAR);
        return -1;
    }
    const MemberFacts& m = a->members[static_cast<size_t>(archive_node(a, node).member)];
    auto* s = new (std::nothrow) ArchiveStream{a, &m, nullptr, 0, false};
    if (!s) {
        dos_set_error(DOS_ERR_NO_MEMORY);
        return -1;
    }
    try {
        s->reader = a->format->open_member(*a, m);
    } catch (const std::bad_alloc&) {
        dos_set_error(DOS_ERR_NO_MEMORY);
    }
    if (!s->reader) {
        delete s;
        return -1;
    }
    *out = s;
    return 0;
}

// Fills `buffer` from the format's reader until `n` bytes or the end, holding the data to the
// stated size.
long archive_stream_read(ArchiveStream* s, void* buffer, size_t n) {
    if (s->failed) {
        dos_set_error(DOS_ERR_DAMAGED);
        return -1;
    }
    const MemberFacts& m = *s->member;
    auto* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
        long r = -1;
        try {
            r = s->archive->format->read_member(s->reader, p + got, n - got);
        } catch (const std::bad_alloc&) {
            dos_set_error(DOS_ERR_NO_MEMORY);
        }
        if (r < 0 || (m.size_known && s->done + got + static_cast<uint64_t>(r) > m.size)) {
            if (r >= 0)
                dos_set_error(DOS_ERR_DAMAGED);
            s->failed = true;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    s->done += got;
    if (got < n && m.size_known && s->done != m.size) {
        dos_set_error(DOS_ERR_DAMAGED);
        s->failed = true;
        return -1;
    }
    return static_cast<long>(got);
}

void archive_stream_close(ArchiveStream* s) {
    if (!s)
        return;
    if (s->reader)
        s->archive->format->close_member(s->reader);
    delete s;
}

namespace {
// Decodes the whole member of stream `s` into `fd`, up to `limit` bytes. 0, or -1 with the
// DOS error set.
int decode_into(ArchiveStream* s, int fd, uint64_t limit) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[DECODE_BLOCK]);
    if (!block) {
        dos_set_error(DOS_ERR_NO_MEMORY);
        return -1;
    }
    for (uint64_t written = 0;;) {
        long n = archive_stream_read(s, block.get(), DECODE_BLOCK);
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        written += static_cast<uint64_t>(n);
        if (written > limit || !write_all(fd, block.get(), static_cast<size_t>(n))) {
            dos_set_error(DOS_ERR_DISK_FULL);
            return -1;
        }
    }
}
} // namespace

int archive_extract(Archive* a, int node, int* fd) {
    ArchiveStream* s = nullptr;
    if (archive_stream_open(a, node, &s) != 0)
        return -1;
    const MemberFacts& m = *s->member;
    uint64_t space = temp_space();
    int tfd = -1;
    int result = -1;
    if (m.size_known && m.size > space)
        dos_set_error(DOS_ERR_DISK_FULL);
    else if ((tfd = host_temp_file(m.size, m.size_known)) < 0)
        dos_fail_errno();
    else
        result = decode_into(s, tfd, space);
    archive_stream_close(s);
    if (result == 0 && lseek(tfd, 0, SEEK_SET) != 0) {
        dos_set_error(DOS_ERR_READ_FAULT);
        result = -1;
    }
    if (result != 0) {
        if (tfd >= 0)
            close(tfd);
        return -1;
    }
    *fd = tfd;
    return 0;
}
