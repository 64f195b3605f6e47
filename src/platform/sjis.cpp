#include "platform/sjis.h"

#include <cstring>

uint16_t sjis_to_jis(uint16_t code) {
    unsigned first = code >> 8;
    unsigned second = code & 0xFF;
    bool first_ok = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF) ||
                    (first >= 0xFA && first <= 0xFC);
    bool second_ok = is_dos_trail_byte(static_cast<uint8_t>(second));
    if (!first_ok || !second_ok)
        return 0;
    unsigned row = first <= 0x9F ? first * 2 - 0xE1 : first * 2 - 0x161;
    unsigned cell;
    if (second >= 0x9F) {
        row += 1;
        cell = second - 0x7E;
    } else {
        cell = second < 0x7F ? second - 0x1F : second - 0x20;
    }
    return static_cast<uint16_t>(row * 256 + cell);
}

int last_backslash(const char* text, int from) {
    int last = -1;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (is_dos_lead_byte(static_cast<uint8_t>(text[i]))) {
            if (text[i + 1] == '\0')
                break;
            ++i;
        } else if (text[i] == '\\' && i >= from) {
            last = i;
        }
    }
    return last;
}

bool ends_in_backslash(const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return n > 0 && last_backslash(text) == n - 1;
}
