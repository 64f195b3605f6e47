// Writing a whole buffer to a descriptor: one loop over write(2) or pwrite(2).
#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

bool write_all(int fd, const void* buffer, size_t n, off_t offset) {
    const auto* p = static_cast<const char*>(buffer);
    for (size_t done = 0; done < n;) {
        ssize_t w = offset == AT_POSITION
                        ? write(fd, p + done, n - done)
                        : pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}
