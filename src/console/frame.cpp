// Frame drawing: ruled lines merged into the pieces already on the screen.
#include "console/frame.h"
#include "platform/pc98/vram.h"

#include <utility>

namespace {
uint8_t frame_attr = 0x07;

enum class Where { first, middle, last };

// The piece stored where a horizontal line passes over `found`.
uint16_t merge_horizontal(uint16_t found, Where where) {
    switch (found) {
    case FRAME_CROSS:
    case FRAME_TEE_LEFT:
    case FRAME_TEE_RIGHT:
        return FRAME_CROSS;
    case FRAME_TEE_UP:
    case FRAME_BOTTOM_LEFT:
    case FRAME_BOTTOM_RIGHT:
        return FRAME_TEE_UP;
    case FRAME_TEE_DOWN:
    case FRAME_TOP_LEFT:
    case FRAME_TOP_RIGHT:
        return FRAME_TEE_DOWN;
    case FRAME_VERTICAL:
        return where == Where::first  ? FRAME_TEE_RIGHT
               : where == Where::last ? FRAME_TEE_LEFT
                                      : FRAME_CROSS;
    default:
        return FRAME_HORIZONTAL;
    }
}

// The piece stored where a vertical line passes over `found`.
uint16_t merge_vertical(uint16_t found, Where where) {
    switch (found) {
    case FRAME_CROSS:
    case FRAME_TEE_UP:
    case FRAME_TEE_DOWN:
        return FRAME_CROSS;
    case FRAME_TEE_LEFT:
    case FRAME_TOP_RIGHT:
    case FRAME_BOTTOM_RIGHT:
        return FRAME_TEE_LEFT;
    case FRAME_TEE_RIGHT:
    case FRAME_TOP_LEFT:
    case FRAME_BOTTOM_LEFT:
        return FRAME_TEE_RIGHT;
    case FRAME_HORIZONTAL:
        return where == Where::first  ? FRAME_TEE_DOWN
               : where == Where::last ? FRAME_TEE_UP
                                      : FRAME_CROSS;
    default:
        return FRAME_VERTICAL;
    }
}

void store_frame_cell(int index, uint16_t code) {
    vram_store_code(index, code);
    vram_store_attr(index, frame_attr);
}
} // namespace

void set_frame_color(ColorCode color) {
    frame_attr = color_attr(color);
}

int16_t draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    bool horizontal = y1 == y2 && x1 != x2;
    bool vertical = x1 == x2 && y1 != y2;
    if (!horizontal && !vertical)
        return -1;
    int length = horizontal ? x2 - x1 : y2 - y1;
    int step = horizontal ? 1 : VRAM_COLUMNS;
    int start = y1 * VRAM_COLUMNS + x1;
    for (int n = 0; n <= length; ++n) {
        int index = start + n * step;
        Where where = n == 0 ? Where::first : n == length ? Where::last : Where::middle;
        uint16_t found = vram_code(index);
        uint16_t code = horizontal ? merge_horizontal(found, where) : merge_vertical(found, where);
        if (index > VRAM_CELLS - 1)
            return 0;
        store_frame_cell(index, code);
    }
    return 0;
}

int16_t draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t rounded) {
    draw_line(x1, y1, x2, y1);
    draw_line(x2, y1, x2, y2);
    draw_line(x2, y2, x1, y2);
    draw_line(x1, y2, x1, y1);
    int tl = y1 * VRAM_COLUMNS + x1, tr = y1 * VRAM_COLUMNS + x2;
    int bl = y2 * VRAM_COLUMNS + x1, br = y2 * VRAM_COLUMNS + x2;
    store_frame_cell(tl, rounded ? FRAME_ROUND_TOP_LEFT : FRAME_TOP_LEFT);
    store_frame_cell(tr, rounded ? FRAME_ROUND_TOP_RIGHT : FRAME_TOP_RIGHT);
    store_frame_cell(bl, rounded ? FRAME_ROUND_BOTTOM_LEFT : FRAME_BOTTOM_LEFT);
    store_frame_cell(br, rounded ? FRAME_ROUND_BOTTOM_RIGHT : FRAME_BOTTOM_RIGHT);
    return 0;
}
