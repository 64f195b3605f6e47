// The progress line of a long command and its stop key: the figures, the clock that decides
// when they show, and the look for Esc between the parts of the work.
#include "fileops/progress.h"

#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/report.h"

#include <chrono>
#include <cstdio>

namespace {
constexpr long long SHOW_AFTER_MS = 500;
constexpr long long SHOW_EVERY_MS = 100;
constexpr long long LOOK_EVERY_MS = 20; // how often the keys are looked at for Esc
constexpr int ROW_CELLS = 80;

struct Progress {
    bool running = false;
    const char* format = nullptr;
    uint64_t items = 0;
    uint64_t bytes = 0;
    uint64_t items_done = 0;
    uint64_t bytes_done = 0;   // of the entries done
    uint64_t bytes_moving = 0; // of the entry in hand
    long long started_ms = 0;
    long long shown_ms = -1; // when the line was drawn last; -1 never
    long long looked_ms = 0;
    bool stop = false;
};

Progress now_running;

long long clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void draw_line(Progress& p) {
    char done[FIGURE_BYTES], all[FIGURE_BYTES], sizes[FIGURE_BYTES * 2];
    format_count(p.items_done, done);
    format_count(p.items, all);
    uint64_t moved = p.bytes_done + p.bytes_moving;
    format_size_of(moved < p.bytes ? moved : p.bytes, p.bytes, sizes);
    char text[ROW_CELLS * 2];
    std::snprintf(text, sizeof text, p.format, done, all, sizes);
    char line[ROW_CELLS * 2];
    std::snprintf(line, sizeof line, "%-80.80s", text);
    put_text(0, MESSAGE_ROW, line, COLOR_TEXT);
    screen_sync();
}

// The line when it is due, and a look at the keys.
void tick(Progress& p) {
    const long long now = clock_ms();
    if (now - p.looked_ms >= LOOK_EVERY_MS) {
        p.looked_ms = now;
        if (escape_typed())
            p.stop = true;
    }
    if (now - p.started_ms < SHOW_AFTER_MS || (p.shown_ms >= 0 && now - p.shown_ms < SHOW_EVERY_MS))
        return;
    p.shown_ms = now;
    draw_line(p);
}
} // namespace

void progress_begin(const char* format, uint64_t items, uint64_t bytes) {
    now_running = Progress{};
    now_running.running = true;
    now_running.format = format;
    now_running.items = items;
    now_running.bytes = bytes;
    now_running.started_ms = clock_ms();
    now_running.looked_ms = now_running.started_ms;
}

void progress_bytes(uint64_t bytes) {
    if (!now_running.running)
        return;
    now_running.bytes_moving += bytes;
    tick(now_running);
}

void progress_items(uint64_t items, uint64_t bytes) {
    if (!now_running.running)
        return;
    now_running.items_done += items;
    now_running.bytes_done += bytes;
    now_running.bytes_moving = 0;
    tick(now_running);
}

bool progress_stopped() {
    return now_running.running && now_running.stop;
}

void progress_end() {
    if (now_running.running && now_running.shown_ms >= 0 && !message_up()) {
        char blank[ROW_CELLS + 1];
        std::snprintf(blank, sizeof blank, "%-80s", "");
        put_text(0, MESSAGE_ROW, blank, COLOR_CLEAR);
    }
    now_running = Progress{};
}
