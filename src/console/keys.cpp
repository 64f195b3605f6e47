// The key reader: the BIOS sense first, to tell the roll keys and a paste by their data words
// before any console byte of theirs is read, then one or two bytes from the console. A message
// on the message row stays up until a key is read.
#include "console/keys.h"
#include "console/message.h"
#include "platform/pc98/keyboard.h"

namespace {
char paste[PASTE_TEXT_MAX + 1];

// The PC-9801 scan codes of the keys that type no text: ROLL UP to HELP (the roll keys, INS,
// DEL, the four cursor keys, HOME/CLR, HELP), vf1 to vf5, and STOP, COPY and f1 to f10.
constexpr uint8_t COMMAND_SCANS[][2] = {{0x36, 0x3F}, {0x52, 0x56}, {0x60, 0x6B}};

uint8_t last_scan = 0;

void drain_console() {
    while (dos_console_status())
        dos_console_read();
}

KeyCode read_console_key() {
    uint16_t word = 0;
    while (word == 0)
        word = bios_key_sense();
    last_scan = static_cast<uint8_t>(word >> 8);
    if (word == SCAN_WORD_ROLL_UP) {
        drain_console();
        return KEY_ROLL_UP;
    }
    if (word == SCAN_WORD_ROLL_DOWN) {
        drain_console();
        return KEY_ROLL_DOWN;
    }
    if (word == SCAN_WORD_PASTE && key_take_paste(paste, sizeof paste) >= 0)
        return KEY_PASTE;
    uint8_t first = dos_console_read();
    if (!dos_console_status())
        return first;
    uint8_t second = dos_console_read();
    return static_cast<KeyCode>(first * 256 + second);
}
} // namespace

KeyCode read_key() {
    KeyCode key = read_console_key();
    if (key != KEY_DIR_CHANGED)
        dismiss_message();
    return key;
}

bool escape_typed() {
    bool escape = false;
    while (key_poll() > 0)
        escape = read_console_key() == KEY_ESC || escape;
    return escape;
}

const char* pasted_text() {
    return paste;
}

void drop_typed_ahead() {
    key_drop_waiting();
}

bool last_key_is_command() {
    for (const auto& range : COMMAND_SCANS)
        if (last_scan >= range[0] && last_scan <= range[1])
            return true;
    return false;
}
