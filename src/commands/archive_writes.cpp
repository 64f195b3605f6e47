// Pending changes written at the end of a command. A rewrite that ends quickly shows nothing;
// one that takes longer shows its progress on row 24 as it goes, in the copy's way, so that a
// long archive does not look like a program that hangs.
#include "commands/archive_writes.h"

#include "console/colors.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/fault_texts.h"
#include "core/report.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr long SHOW_AFTER_MS = 300;   // a rewrite shorter than this shows nothing
constexpr long REDRAW_EVERY_MS = 100; // and a longer one redraws its line at most this often
constexpr int NAME_BYTES = 16;
constexpr int LINE_BYTES = 160;
constexpr int SCREEN_COLUMNS = 80;

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The name the archive of `drive` is known by: its file's DOS name, else the drive itself.
void archive_name(int drive, char (&name)[NAME_BYTES]) {
    DosText dir;
    if (dos_drive_origin(drive, dir, sizeof dir, name, sizeof name) != 0)
        std::snprintf(name, sizeof name, "%c:", 'A' + drive);
}

struct Watch {
    long long started;
    long long drawn;
};

void on_progress(int drive, uint64_t done, uint64_t total, void* context) {
    auto* w = static_cast<Watch*>(context);
    const long long t = now_ms();
    if (t - w->started < SHOW_AFTER_MS || t - w->drawn < REDRAW_EVERY_MS)
        return;
    w->drawn = t;
    char name[NAME_BYTES];
    archive_name(drive, name);
    show_archive_progress(name, done, total);
}
} // namespace

void show_archive_progress(const char* name, uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char line[LINE_BYTES];
    std::snprintf(line, sizeof line, FMT_WRITING_ARCHIVE, name, percent > 100 ? 100 : percent);
    char blank[SCREEN_COLUMNS + 1];
    std::memset(blank, ' ', SCREEN_COLUMNS);
    blank[SCREEN_COLUMNS] = '\0';
    put_text(0, MESSAGE_ROW, blank, COLOR_TEXT);
    put_text(0, MESSAGE_ROW, line, COLOR_TEXT);
    screen_sync();
}

bool write_pending_changes() {
    Watch w = {now_ms(), 0};
    int failed = -1;
    if (dos_finish_changes(on_progress, &w, &failed) == 0)
        return false;
    char name[NAME_BYTES];
    archive_name(failed, name);
    report_failure(FMT_CANNOT_WRITE_ARCHIVE, name, dos_last_error());
    return true;
}
