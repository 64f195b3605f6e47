// Terminal test probe: how another program that uses POSIX locks sees a file. Asks for a write
// lock over the whole file (F_GETLK, as a program about to lock it would) and prints "free",
// "held by pid N" for a process's lock, or "held by an open file description" for an OFD lock,
// which names no process. Exit status 0 when free, 1 when held, 2 when the file cannot be
// opened.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int fd = argc == 2 ? open(argv[1], O_RDWR) : -1;
    if (fd < 0) {
        std::fputs("usage: probe_lock_probe FILE (readable and writable)\n", stderr);
        return 2;
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &whole) != 0) {
        std::perror("fcntl");
        return 2;
    }
    if (whole.l_type == F_UNLCK) {
        std::puts("free");
        return 0;
    }
    if (whole.l_pid > 0)
        std::printf("held by pid %d\n", static_cast<int>(whole.l_pid));
    else
        std::puts("held by an open file description");
    return 1;
}
