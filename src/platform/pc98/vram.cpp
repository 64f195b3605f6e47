// The emulated text video memory. Both planes are plain byte arrays laid out as on the
// PC-9801, so that reading bytes back gives what the hardware would give.
#include "platform/pc98/vram.h"

namespace {
uint8_t text_plane[VRAM_PLANE_BYTES];
uint8_t attr_plane[VRAM_PLANE_BYTES];
uint32_t generation;
bool bottom_raised;
bool repaint_asked;
int shown_rows = VRAM_ROWS;
VramSyncHook sync_hook;

bool on_screen(int index) {
    return index >= 0 && index < VRAM_CELLS;
}
} // namespace

void vram_store_code(int index, uint16_t code) {
    if (!on_screen(index))
        return;
    text_plane[index * 2] = static_cast<uint8_t>(code & 0xFF);
    text_plane[index * 2 + 1] = static_cast<uint8_t>(code >> 8);
    ++generation;
}

void vram_store_attr(int index, uint8_t attr) {
    if (!on_screen(index))
        return;
    attr_plane[index * 2] = attr;
    ++generation;
}

uint16_t vram_code(int index) {
    if (!on_screen(index))
        return 0;
    return static_cast<uint16_t>(text_plane[index * 2] | (text_plane[index * 2 + 1] << 8));
}

uint8_t vram_attr(int index) {
    return on_screen(index) ? attr_plane[index * 2] : 0;
}

uint8_t vram_text_byte(int offset) {
    return offset >= 0 && offset < VRAM_PLANE_BYTES ? text_plane[offset] : 0;
}

uint8_t vram_attr_byte(int offset) {
    return offset >= 0 && offset < VRAM_PLANE_BYTES ? attr_plane[offset] : 0;
}

uint32_t vram_generation() {
    return generation;
}

void vram_set_sync_hook(VramSyncHook hook) {
    sync_hook = hook;
}

void vram_sync() {
    if (sync_hook)
        sync_hook();
}

void vram_raise_bottom(bool raised) {
    if (raised != bottom_raised)
        ++generation;
    bottom_raised = raised;
}

bool vram_bottom_raised() {
    return bottom_raised;
}

void vram_set_shown_rows(int rows) {
    shown_rows = rows < VRAM_ROWS ? rows : VRAM_ROWS;
}

int vram_shown_rows() {
    return shown_rows;
}

void vram_request_repaint() {
    repaint_asked = true;
    ++generation;
}

bool vram_take_repaint() {
    bool asked = repaint_asked;
    repaint_asked = false;
    return asked;
}
