#include "support/text_table.h"
#include "platform/codepage.h"
#include "platform/sjis.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr size_t TEXT_BYTES = 512;

// The conversion that begins at the '%' of `p`: its letter (s, d or c; '%' for "%%"; 0 for
// any other), its written width into `*width`, its length into `*length`.
char read_conversion(const char* p, int* width, int* length) {
    const char* q = p + 1;
    while (*q == '-' || *q == '+' || *q == ' ' || *q == '0')
        ++q;
    *width = 0;
    while (*q >= '0' && *q <= '9')
        *width = *width * 10 + (*q++ - '0');
    *length = static_cast<int>(q - p) + 1;
    return *q == 's' || *q == 'd' || *q == 'c' || (*q == '%' && q == p + 1) ? *q : 0;
}

// The byte offset of the first byte of `s` that is not a character by the program's rules, or
// -1 when every one is.
int first_stray_byte(const uint8_t* s) {
    int i = 0;
    while (s[i] != '\0') {
        uint8_t b = s[i];
        if (b >= 0x20 && b <= 0x7E) {
            i += 1;
        } else if (b >= 0xA1 && b <= 0xDF && !is_lead_byte(b)) {
            i += 1;
        } else if (is_dos_lead_byte(b) && is_lead_byte(b) && is_dos_trail_byte(s[i + 1]) &&
                   sjis_to_jis(static_cast<uint16_t>(b << 8 | s[i + 1])) != 0) {
            i += 2;
        } else {
            return i;
        }
    }
    return -1;
}

// The text converted by the program's code page, or "<does not convert>".
std::string to_utf8(const char* sjis) {
    char out[TEXT_BYTES];
    int n = cp932_to_utf8(sjis, std::strlen(sjis), out, sizeof out);
    return n < 0 ? "<does not convert>" : std::string(out, static_cast<size_t>(n));
}

std::string to_cp932(const std::string& utf8) {
    char out[TEXT_BYTES];
    int n = utf8_to_cp932(utf8.data(), utf8.size(), out, sizeof out);
    return n < 0 ? "<does not convert>" : std::string(out, static_cast<size_t>(n));
}
} // namespace

int text_cells(const char* sjis) {
    int cells = 0;
    for (const char* p = sjis; *p != '\0';) {
        if (*p != '%') {
            ++cells;
            ++p;
            continue;
        }
        int width = 0, length = 0;
        if (read_conversion(p, &width, &length) == 0)
            return -1;
        cells += width > 0 ? width : 1;
        p += length;
    }
    return cells;
}

std::string conversions(const char* sjis) {
    std::string letters;
    for (const char* p = sjis; *p != '\0';) {
        int width = 0, length = 1;
        char letter = *p == '%' ? read_conversion(p, &width, &length) : '%';
        if (letter == 0)
            return letters + '?';
        if (letter != '%')
            letters += letter;
        p += length;
    }
    return letters;
}

std::string text_fault(const TableText& t) {
    const std::string name = t.name;
    int stray = first_stray_byte(reinterpret_cast<const uint8_t*>(t.sjis));
    if (stray >= 0)
        return name + ": byte " + std::to_string(stray) + " is no Shift-JIS character";
    const std::string read = to_utf8(t.sjis);
    if (read != t.words)
        return name + ": reads back as \"" + read + "\", not as \"" + t.words + "\"";
    if (to_cp932(read) != t.sjis)
        return name + ": its words are written back as other bytes";
    const bool format = name.rfind("FMT_", 0) == 0;
    if (!format && std::strchr(t.sjis, '%') != nullptr)
        return name + ": a conversion in a text that is no format";
    int cells = text_cells(t.sjis);
    if (cells < 0)
        return name + ": a conversion other than %s, %d or %c";
    if (cells > t.cells)
        return name + ": " + std::to_string(cells) + " cells in a field of " +
               std::to_string(t.cells);
    return "";
}
