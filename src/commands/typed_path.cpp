// The rules for a typed path that names a new entry, as MS-DOS applies them to a name, and
// the byte a command adds to a typed path.
#include "commands/typed_path.h"

#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <cstring>

namespace {
bool refused_byte(uint8_t b) {
    return b < 0x20 || b == 0x7F || std::strchr("\"*+,/:;<=>?[]|", b) != nullptr;
}

bool is_drive_prefix(const char* text) {
    char c = text[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && text[1] == ':';
}

// Drops the trailing spaces and dots of the component that begins at `start` of `out` (length
// `len`); "." and ".." stay. Neither a space nor a dot is ever the second byte of a character.
// false when nothing is left of a component that held something.
bool finish_component(char* out, size_t start, size_t* len) {
    size_t n = *len - start;
    if ((n == 1 && out[start] == '.') || (n == 2 && out[start] == '.' && out[start + 1] == '.'))
        return true;
    while (*len > start && (out[*len - 1] == ' ' || out[*len - 1] == '.'))
        --*len;
    return n == 0 || *len > start;
}
} // namespace

int16_t clean_typed_path(DosText& text) {
    DosText out;
    size_t len = 0;
    size_t i = 0;
    if (is_drive_prefix(text)) {
        out[len++] = text[i++];
        out[len++] = text[i++];
    }
    const size_t first = len;
    size_t start = len;
    bool ok = true;
    while (ok && text[i] != '\0' && i < DOS_TEXT_BYTES - 1) {
        auto b = static_cast<uint8_t>(text[i]);
        if (is_dos_lead_byte(b)) {
            ok = text[i + 1] != '\0';
            out[len++] = text[i++];
            out[len++] = text[i++];
        } else if (b == '\\') {
            // An empty component is the root at the start or a final separator; none between.
            ok = finish_component(out, start, &len) && (len > start || start == first);
            out[len++] = text[i++];
            start = len;
        } else {
            ok = !refused_byte(b) && !(b == ' ' && len == start);
            out[len++] = text[i++];
        }
    }
    if (!ok || !finish_component(out, start, &len)) {
        dos_set_error(DOS_ERR_BAD_NAME);
        return -1;
    }
    out[len] = '\0';
    std::memcpy(text, out, len + 1);
    return 0;
}

int append_byte(char* text, int size, char b) {
    size_t len = strnlen(text, static_cast<size_t>(size));
    if (len + 1 >= static_cast<size_t>(size))
        return -1;
    text[len] = b;
    text[len + 1] = '\0';
    return 0;
}
