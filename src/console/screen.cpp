// The text screen writer over the emulated video memory.
#include "console/screen.h"
#include "console/colors.h"
#include "platform/pc98/vram.h"
#include "platform/sjis.h"

namespace {
constexpr int SOURCE_LIMIT = 80; // bytes of a text that put_text shows
constexpr int TAB_WIDTH = 4;

int cell_index(int16_t x, int16_t y) {
    return y * VRAM_COLUMNS + x;
}

void store(int index, uint16_t code, uint8_t attr) {
    vram_store_code(index, code);
    vram_store_attr(index, attr);
}

// The two half codes of a double-byte character: the left half is the JIS code's cell byte
// over its row byte less 0x20, the right half the left plus 0x80 (modulo 65536), so an
// invalid pair (JIS code 0) gives 0xFFE0 and 0x0060.
void double_byte_halves(uint8_t first, uint8_t second, uint16_t* left, uint16_t* right) {
    unsigned jis = sjis_to_jis(static_cast<uint16_t>(first * 256 + second));
    *left = static_cast<uint16_t>((jis % 256) * 256 + jis / 256 - 0x20);
    *right = static_cast<uint16_t>(*left + 0x80);
}
} // namespace

uint8_t color_attr(ColorCode color) {
    unsigned hi = color >> 4 & 0x0F;
    unsigned lo = color & 0x0F;
    if (hi >= lo)
        return static_cast<uint8_t>(hi * 32 + 5);
    return static_cast<uint8_t>(lo * 32 + 1);
}

void put_text(int16_t x, int16_t y, const char* text, ColorCode color) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    uint8_t attr = color_attr(color);
    int base = cell_index(x, y);
    int i = 0;
    int k = 0;
    while (i < SOURCE_LIMIT) {
        uint8_t b = s[i];
        if (is_lead_byte(b)) {
            uint8_t second = s[i + 1];
            uint16_t left, right;
            double_byte_halves(b, second, &left, &right);
            store(base + k, left, attr);
            store(base + k + 1, right, attr);
            i += 2;
            k += 2;
            if (second == 0)
                break;
        } else if (b < 0x20 && b != 0x01 && b != 0x09) {
            break;
        } else if (b == 0x09) {
            int stop = (k / TAB_WIDTH + 1) * TAB_WIDTH;
            for (; k < stop; ++k)
                store(base + k, 0x0020, attr);
            ++i;
        } else {
            store(base + k, b, attr);
            ++k;
            ++i;
        }
    }
}

void clear_screen() {
    static const char blank_row[] = "                                        "
                                    "                                        ";
    for (int16_t y = 0; y < VRAM_ROWS; ++y)
        put_text(0, y, blank_row, COLOR_CLEAR);
}

void read_cells(int16_t x, int16_t y, int16_t n, uint8_t* buffer) {
    int h = n / 2;
    int offset = cell_index(x, y) * 2;
    for (int i = 0; i < h; ++i)
        buffer[i] = vram_text_byte(offset + i);
    for (int i = 0; i < h; ++i)
        buffer[h + i] = vram_attr_byte(offset + i * 2);
}

void paint_attr(int16_t x, int16_t y, int16_t n, ColorCode color) {
    uint8_t attr = color_attr(color);
    int base = cell_index(x, y);
    for (int k = 0; k < n; ++k)
        vram_store_attr(base + k, attr);
}

void screen_sync() {
    vram_sync();
}
