// Long work of the drives: the clock of the piece of work under way, and its progress handed
// to the hook, about ten times a second once it has taken half a second.
#include "platform/dos/dos_work.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"

#include <ctime>

namespace {
constexpr long long DEFAULT_DELAY_MS = 500;
constexpr long long REPORT_EVERY_MS = 100;

DosProgressHook hook = nullptr;
long long delay_ms = DEFAULT_DELAY_MS;
int depth = 0;          // dos_work_begin calls not yet ended
long long began_ms = 0; // when the outermost began
long long next_ms = 0;  // when the next report is due
bool reported = false;  // the hook has been told of this piece of work

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}
} // namespace

void dos_set_progress_hook(DosProgressHook h) {
    hook = h;
}

void dos_set_progress_delay_ms(long long ms) {
    delay_ms = ms < 0 ? DEFAULT_DELAY_MS : ms;
}

void dos_work_begin() {
    if (depth++ > 0)
        return;
    began_ms = now_ms();
    next_ms = began_ms + delay_ms;
    reported = false;
}

void dos_work_end() {
    if (depth == 0 || --depth > 0)
        return;
    if (reported && hook)
        hook(0, 0);
    reported = false;
}

bool dos_work_step(uint64_t done, uint64_t goal) {
    if (depth == 0 || !hook || now_ms() < next_ms)
        return true;
    reported = true;
    next_ms = now_ms() + (delay_ms < REPORT_EVERY_MS ? delay_ms : REPORT_EVERY_MS);
    if (!hook(done, goal == 0 ? 1 : goal))
        return true;
    dos_set_error(DOS_ERR_STOPPED);
    return false;
}
