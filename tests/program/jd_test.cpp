// The tests' build of jd (jd_test): the program started behind switches read from the
// environment, which the installed jd does not have. JD_ALLOC_FAIL_AFTER=N: memory blocks fail
// after N successful ones; JD_NAMED_TEMPORARIES: temporary files always have a name, as on
// file systems without unnamed ones; JD_TEST_BLOCKING_READS=soft|hard: reads of "*.blk" files
// block; JD_TEST_LIBRARY_DIR=DIR: the archive libraries are opened from DIR (one without them
// stands for a system where they are not installed); JD_TEST_PROGRESS_DELAY_MS=N: long work
// shows its progress after N ms instead of half a second.
// stands for a system where they are not installed); JD_TEST_KILL_REWRITE=POINT: the program
// kills itself at that point of an archive's rewrite (members, synced, placed).
#include "platform/dos/archive/archive_kind.h"
// stands for a system where they are not installed); JD_TEST_SLOW_READS=MS: every read of a
// file takes MS milliseconds more, so that a copy runs long enough to be watched and stopped.
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "program/program.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
long slow_read_ms = 0;

ssize_t slow_read(int fd, void* buffer, size_t n) {
    const timespec pause = {slow_read_ms / 1000, (slow_read_ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
    return read(fd, buffer, n);
}

void set_test_switches() {
    const char* n = std::getenv("JD_ALLOC_FAIL_AFTER");
    if (n && *n)
        mem_fail_after(std::atoi(n));
    if (std::getenv("JD_NAMED_TEMPORARIES"))
        dos_allow_unnamed_temporaries(0);
    const char* reads = std::getenv("JD_TEST_BLOCKING_READS");
    if (reads && *reads)
        dos_block_reads_for_test(reads);
    const char* libraries = std::getenv("JD_TEST_LIBRARY_DIR");
    if (libraries && *libraries)
        archive_libraries_from_for_test(libraries);
    const char* delay = std::getenv("JD_TEST_PROGRESS_DELAY_MS");
    if (delay && *delay)
        dos_set_progress_delay_ms(std::atoll(delay));
    const char* kill_point = std::getenv("JD_TEST_KILL_REWRITE");
    if (kill_point && *kill_point)
        archive_kill_during_rewrite_for_test(kill_point);
    const char* slow = std::getenv("JD_TEST_SLOW_READS");
    if (slow && *slow) {
        slow_read_ms = std::atol(slow);
        dos_set_read_hook(slow_read);
    }
}
} // namespace

// The switches are set before the command line is read, which uses none of what they change.
int main(int argc, char** argv) {
    set_test_switches();
    return run_program(argc, argv);
}
