// Copies of byte ranges between files: copy_file_range(2) first, which shares or copies the
// data inside the kernel, and reads and writes through a buffer where it cannot be used (an
// older kernel, another file system, a file of another kind).
#include "platform/dos/archive/file_range.h"
#include "platform/dos/dos_error.h"
#include "platform/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

int write_at(int fd, const void* data, size_t n, uint64_t at) {
    errno = 0;
    if (write_all(fd, data, n, static_cast<off_t>(at)))
        return 0;
    return dos_fail(errno != 0 ? dos_error_of_errno(errno) : DOS_ERR_WRITE_FAULT);
}

int copy_file_range_at(int in_fd, uint64_t from, int out_fd, uint64_t to, uint64_t length,
                       void* buffer, size_t size) {
    bool in_kernel = true;
    while (length > 0) {
        if (in_kernel) {
            auto in_off = static_cast<loff_t>(from);
            auto out_off = static_cast<loff_t>(to);
            ssize_t n = copy_file_range(in_fd, &in_off, out_fd, &out_off, length, 0);
            if (n > 0) {
                from += static_cast<uint64_t>(n);
                to += static_cast<uint64_t>(n);
                length -= static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                errno != EOPNOTSUPP && errno != EBADF)
                return dos_fail_errno();
            // 0 (the end of the input, or a file the kernel will not copy from) or a refusal:
            // the buffer tells which.
            in_kernel = false;
        }
        const size_t want = length < size ? static_cast<size_t>(length) : size;
        ssize_t got = pread(in_fd, buffer, want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return dos_fail(DOS_ERR_READ_FAULT);
        if (got == 0)
            return dos_fail(DOS_ERR_DAMAGED);
        if (write_at(out_fd, buffer, static_cast<size_t>(got), to) != 0)
            return -1;
        from += static_cast<uint64_t>(got);
        to += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return 0;
}

int gather_copy(GatheredCopy& g, int in_fd, uint64_t from, int out_fd, uint64_t to, uint64_t length,
                void* buffer, size_t size) {
    if (g.length > 0 && g.in_fd == in_fd && g.from + g.length == from && g.to + g.length == to) {
        g.length += length;
        return 0;
    }
    if (flush_gathered(g, out_fd, buffer, size) != 0)
        return -1;
    g = {in_fd, from, to, length};
    return 0;
}

int flush_gathered(GatheredCopy& g, int out_fd, void* buffer, size_t size) {
    const GatheredCopy c = g;
    g = GatheredCopy{};
    return c.length == 0
               ? 0
               : copy_file_range_at(c.in_fd, c.from, out_fd, c.to, c.length, buffer, size);
}
