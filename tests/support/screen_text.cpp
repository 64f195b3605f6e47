#include "support/screen_text.h"
#include "platform/codepage.h"
#include "platform/pc98/vram.h"
#include "platform/sjis.h"

namespace {
const char* frame_glyph(uint16_t code) {
    static const char* const pieces[] = {"┼", "┴", "┬", "┤", "├", nullptr, "─", "│", nullptr,
                                         "┌", "┐", "└", "┘", "╭", "╮",     "╰", "╯"};
    if (code < 0x8F || code > 0x9F)
        return nullptr;
    return pieces[code - 0x8F];
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The Unicode character of a left half code j2 * 256 + (j1 - 0x20), through Shift-JIS (the
// IBM extension rows past JIS X 0208's 94 included).
char32_t left_half_char(uint16_t code) {
    unsigned j1 = (code & 0xFF) + 0x20;
    unsigned j2 = code >> 8;
    if (j1 < 0x21 || j1 > SJIS_LAST_ROW || j2 < 0x21 || j2 > 0x7E)
        return 0;
    unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = j1 % 2 ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
    return cp932_code_to_unicode(static_cast<uint16_t>(s1 * 256 + s2));
}
} // namespace

std::string screen_text(int x, int y, int count) {
    std::string out;
    int start = y * VRAM_COLUMNS + x;
    for (int k = 0; k < count; ++k) {
        uint16_t code = vram_code(start + k);
        if (code >= 0x20 && code <= 0x7E) {
            out += static_cast<char>(code);
        } else if (code >= 0xA1 && code <= 0xDF) {
            append_utf8(out, 0xFF61 + (code - 0xA1));
        } else if (const char* piece = frame_glyph(code)) {
            out += piece;
        } else if (code >= 0x100 && (code & 0x80) == 0 && vram_code(start + k + 1) == code + 0x80) {
            char32_t c = left_half_char(code);
            if (c)
                append_utf8(out, c);
            else
                out += '?';
            ++k;
        } else {
            out += '?';
        }
    }
    return out;
}

std::string screen_row(int y) {
    return screen_text(0, y, VRAM_COLUMNS);
}

uint16_t cell_code(int x, int y) {
    return vram_code(y * VRAM_COLUMNS + x);
}

uint8_t cell_attr(int x, int y) {
    return vram_attr(y * VRAM_COLUMNS + x);
}

std::string sjis(const std::string& utf8) {
    char buf[1024];
    int n = utf8_to_cp932(utf8.data(), utf8.size(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string utf8(const std::string& sjis) {
    char buf[1024];
    int n = cp932_to_utf8(sjis.data(), sjis.size(), buf, sizeof buf);
    return n < 0 ? "<invalid>" : std::string(buf, static_cast<size_t>(n));
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string message_row_text() {
    std::string row = screen_row(24);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}
