// The list follows its directory. While the list waits for a key the keyboard's idle hook
// compares the directory's stamp with the one of the last rescan; a change is queued as a key
// of its own once half a second has passed since that rescan, so a directory that changes all
// the time is read at most twice a second, and one that does not change costs nothing.
#include "commands/follow.h"
#include "commands/refresh.h"
#include "console/keys.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"

namespace {
constexpr long RESCAN_GAP_MS = 500;

LoopState* waiting = nullptr; // the list whose key is awaited

long ms_since(const timespec& then) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

int watch_directory() {
    if (!waiting)
        return -1;
    const uint64_t now = dos_dir_stamp();
    if (now == 0 || now == waiting->dir_stamp)
        return -1;
    const long since = ms_since(waiting->rescan_at);
    if (since < RESCAN_GAP_MS)
        return static_cast<int>(RESCAN_GAP_MS - since);
    key_queue_push_code(KEY_DIR_CHANGED);
    return 0;
}
} // namespace

// The stamp taken before the scan, so that a change made while the scan ran is seen again
// afterwards; a directory read for the first time is followed from its first reading on.
void note_rescan_start(LoopState& s) {
    s.dir_stamp = dos_dir_stamp();
}

void note_rescan_end(LoopState& s) {
    if (s.dir_stamp == 0)
        s.dir_stamp = dos_dir_stamp();
    clock_gettime(CLOCK_MONOTONIC, &s.rescan_at);
}

KeyCode read_list_key(LoopState& s) {
    waiting = &s;
    key_set_idle_hook(watch_directory);
    KeyCode key = read_key();
    key_set_idle_hook(nullptr);
    waiting = nullptr;
    return key;
}

void follow_directory(LoopState& s) {
    refresh_after(s, anchor_of(s), {true, true, nullptr});
}

void read_again(LoopState& s) {
    vram_request_repaint();
    follow_directory(s);
}
