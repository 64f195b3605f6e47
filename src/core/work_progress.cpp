// The progress of long work on row 24: the share done and the figures, redrawn as the DOS
// services report it, the screen brought up to date at once (no key is waited for meanwhile).
#include "core/work_progress.h"

#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "core/list_view.h"
#include "core/texts.h"

#include <cstdio>

namespace {
constexpr int16_t PROGRESS_ROW = 24;
constexpr int FIGURE_CELLS = 9;
constexpr int FIGURE_BYTES = 24;
constexpr int ROW_BYTES = 160;

void blank_row() {
    char blank[ROW_BYTES];
    std::snprintf(blank, sizeof blank, "%-80s", "");
    put_text(0, PROGRESS_ROW, blank, COLOR_TEXT);
}
} // namespace

bool show_work_progress(uint64_t done, uint64_t goal) {
    if (goal == 0) {
        blank_row();
        redraw_message();
        screen_sync();
        return false;
    }
    const int percent =
        done >= goal ? 100 : static_cast<int>(done * 100.0 / static_cast<double>(goal));
    char shown[FIGURE_BYTES], whole[FIGURE_BYTES], line[ROW_BYTES];
    format_bytes(done, FIGURE_CELLS, shown, sizeof shown);
    format_bytes(goal, FIGURE_CELLS, whole, sizeof whole);
    std::snprintf(line, sizeof line, FMT_DECODING, percent, shown, whole);
    blank_row();
    put_text(0, PROGRESS_ROW, line, COLOR_TEXT);
    screen_sync();
    return escape_typed();
}
