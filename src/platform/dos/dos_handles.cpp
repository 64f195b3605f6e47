// Open and close by handle (3Dh, 3Eh) and the file date and time of a handle (5700h, 5701h).
#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/host_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As many handles as MS-DOS gives a program by default.
constexpr int HANDLE_COUNT = 20;

struct HandleSlot {
    int fd = -1;
};
HandleSlot slots[HANDLE_COUNT];

int free_slot() {
    for (int h = 0; h < HANDLE_COUNT; ++h)
        if (slots[h].fd < 0)
            return h;
    return -1;
}

// The descriptor of an open handle, or -1.
int handle_fd(int handle) {
    if (handle < 0 || handle >= HANDLE_COUNT)
        return -1;
    return slots[handle].fd;
}
} // namespace

int dos_open(const char* path, int access) {
    static const int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int slot = free_slot();
    if (access < 0 || access > 2 || slot < 0)
        return -1;
    ResolvedPath target(path, ResolveLast::existing);
    struct stat st;
    const int fd = target.ok() ? open_regular(*target, access_flags[access], &st) : -1;
    if (fd < 0)
        return -1;
    slots[slot].fd = fd;
    return slot;
}

int dos_close(int handle) {
    const int fd = handle_fd(handle);
    if (fd < 0)
        return -1;
    slots[handle].fd = -1;
    return close(fd) == 0 ? 0 : -1;
}

int dos_get_file_time(int handle, uint16_t* time, uint16_t* date) {
    struct stat st;
    const int fd = handle_fd(handle);
    if (fd < 0 || fstat(fd, &st) != 0)
        return -1;
    pack_dos_time(st.st_mtim.tv_sec, time, date);
    return 0;
}

// Sets the modification time; the access time is left as it is.
int dos_set_file_time(int handle, uint16_t time, uint16_t date) {
    const int fd = handle_fd(handle);
    const time_t t = unpack_dos_time(time, date);
    if (fd < 0 || t == static_cast<time_t>(-1))
        return -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    return futimens(fd, times) == 0 ? 0 : -1;
}
