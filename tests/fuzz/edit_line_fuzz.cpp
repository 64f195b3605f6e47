// The fuzz target of the line editor: a starting text and a run of key codes from the input,
// then Enter. The editor returns 1 (Enter) or -1 (ESC); on -1 the text is untouched, on 1 it
// holds at most the editor's limit and one byte more (a double-byte character typed at the
// limit's last cell fits whole) and ends in a zero byte within the 80-byte text; nothing
// outside the field's row is drawn.
#include "console/keys.h"
#include "console/screen.h"
#include "dialogs/line_editor.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int16_t FIELD_X = 12;
constexpr int16_t FIELD_Y = 12;
constexpr size_t MAX_KEYS = 900;       // the keyboard buffer holds 1,024
constexpr uint16_t PLAIN_KEY_WORD = 1; // neither empty nor a roll key

// Queues a key as console bytes only, so that no roll-key drain drops the keys behind it.
void queue(uint16_t code) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    if (code >= 0x100)
        key_queue_push(PLAIN_KEY_WORD, bytes, 2);
    else
        key_queue_push(PLAIN_KEY_WORD, bytes + 1, 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte: how many bytes of starting text follow (at most the editor's limit).
    size_t start = data[0] % (EDIT_TEXT_LIMIT + 1);
    if (start > size - 1)
        start = size - 1;
    // The callers' texts are names and paths: no control bytes (a TAB among them would be
    // drawn wider than the field).
    DosText text = "";
    for (size_t i = 0; i < start; ++i)
        text[i] = data[1 + i] < 0x20 ? 'x' : static_cast<char>(data[1 + i]);
    text[start] = '\0';
    DosText original;
    std::memcpy(original, text, sizeof text);

    key_queue_clear();
    size_t keys = 0;
    for (size_t i = 1 + start; i + 1 < size && keys < MAX_KEYS; i += 2, ++keys)
        queue(static_cast<uint16_t>(data[i] << 8 | data[i + 1]));
    queue(KEY_ENTER);

    clear_screen();
    uint16_t before[VRAM_CELLS];
    for (int i = 0; i < VRAM_CELLS; ++i)
        before[i] = vram_code(i);
    int16_t result = edit_line(FIELD_X, FIELD_Y, text);
    key_queue_clear();

    if (result != 1 && result != -1)
        std::abort();
    if (result == -1 && std::memcmp(text, original, sizeof text) != 0)
        std::abort();
    size_t length = strnlen(text, sizeof text);
    if (length == sizeof text || (result == 1 && length > EDIT_TEXT_LIMIT + 1 && length > start))
        std::abort();
    for (int i = 0; i < VRAM_CELLS; ++i)
        if (i / VRAM_COLUMNS != FIELD_Y && vram_code(i) != before[i])
            std::abort();
    return 0;
}
