// The fuzz target of the screen writer and the terminal presenter: any text at any position in
// any color, stored by put_text, then the whole screen presented to /dev/null in a character
// set chosen by the input. No cell before the text's start changes, and the presenter turns
// whatever the cells hold into bytes for the terminal without fault.
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "platform/term/present.h"
#include "platform/term/term.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t TEXT_MAX = 120;
const char* const CODESETS[] = {"UTF-8", "EUC-JP", "SHIFT_JIS", "ANSI_X3.4-1968"};

int null_fd() {
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const int16_t x = static_cast<int16_t>(static_cast<int8_t>(data[0]));
    const int16_t y = static_cast<int16_t>(static_cast<int8_t>(data[1]) % 32);
    const ColorCode color = data[2];
    const uint8_t how = data[3];
    char text[TEXT_MAX + 1];
    size_t n = size - 4 < TEXT_MAX ? size - 4 : TEXT_MAX;
    std::memcpy(text, data + 4, n);
    text[n] = '\0';

    if (how & 1)
        clear_screen();
    uint16_t before[VRAM_CELLS];
    for (int i = 0; i < VRAM_CELLS; ++i)
        before[i] = vram_code(i);
    put_text(x, y, text, color);
    const int start = y * VRAM_COLUMNS + x;
    for (int i = 0; i < start && i < VRAM_CELLS; ++i)
        if (vram_code(i) != before[i])
            std::abort();

    present_start(null_fd(), CODESETS[(how >> 1) & 3], (how & 8) != 0);
    present_resize(how & 16 ? 80 : 132, how & 32 ? 25 : 50);
    term_present();
    present_stop();
    return 0;
}
