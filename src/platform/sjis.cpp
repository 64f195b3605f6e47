#include "platform/sjis.h"

uint16_t sjis_to_jis(uint16_t code) {
    unsigned first = code >> 8;
    unsigned second = code & 0xFF;
    bool first_ok = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF);
    bool second_ok = (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC);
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
