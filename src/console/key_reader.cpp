// The key reader: the BIOS sense first, to tell the roll keys by their scan codes before any
// console byte of theirs is read, then one or two bytes from the console. A message on the
// message row stays up until a key is read.
#include "console/keys.h"
#include "console/message.h"
#include "platform/pc98/keyboard.h"

namespace {
void drain_console() {
    while (dos_console_status())
        dos_console_read();
}

KeyCode read_console_key() {
    uint16_t word = 0;
    while (word == 0)
        word = bios_key_sense();
    if (word == SCAN_WORD_ROLL_UP) {
        drain_console();
        return KEY_ROLL_UP;
    }
    if (word == SCAN_WORD_ROLL_DOWN) {
        drain_console();
        return KEY_ROLL_DOWN;
    }
    uint8_t first = dos_console_read();
    if (!dos_console_status())
        return first;
    uint8_t second = dos_console_read();
    return static_cast<KeyCode>(first * 256 + second);
}
} // namespace

KeyCode read_key() {
    KeyCode key = read_console_key();
    dismiss_message();
    return key;
}
