// The names of archive members: the name rule over stored bytes, the text shown for them,
// and stored paths taken apart into components that stay inside the archive's tree.
#include "platform/dos/archive/archive_names.h"
#include "platform/codepage.h"

#include <cstring>

namespace {
constexpr size_t MAX_NAME_TEXT = 4096; // UTF-8 of one component; longer names are cut

// Characters that would act on the terminal or turn the text around rather than show.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The well-formed UTF-8 `s` with every control character as '?' (and `*exact` false when one
// was, or when the text was cut).
std::string shown_utf8(const std::string& s, bool* exact) {
    std::string out;
    *exact = true;
    for (size_t i = 0; i < s.size() && out.size() < MAX_NAME_TEXT;) {
        char32_t c = 0;
        auto n = static_cast<size_t>(decode_utf8(s.data() + i, s.size() - i, &c));
        if (n == 0 || is_control(c)) {
            *exact = false;
            out += '?';
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    if (out.size() >= MAX_NAME_TEXT)
        *exact = false;
    return out;
}

// Bytes of no known reading: printable ASCII as it is, every other byte '?'.
std::string shown_bytes(const std::string& s) {
    std::string out;
    for (unsigned char b : s) {
        if (out.size() >= MAX_NAME_TEXT)
            break;
        out += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return out;
}

// The Shift-JIS bytes as UTF-8, when code page 932 reads all of them.
bool cp932_reading(const std::string& s, std::string* out) {
    std::string buf(s.size() * 3 + 1, '\0');
    int n = cp932_to_utf8(s.data(), s.size(), buf.data(), buf.size());
    if (n < 0)
        return false;
    buf.resize(static_cast<size_t>(n));
    *out = std::move(buf);
    return true;
}

void apply_component(std::vector<std::string>& comps, std::string&& comp) {
    if (comp == ".." && !comps.empty())
        comps.pop_back();
    else if (!comp.empty() && comp != "." && comp != "..")
        comps.push_back(std::move(comp));
}
} // namespace

void name_stored_bytes(const std::string& stored, StoredName* out) {
    std::string reading;
    if (is_utf8(stored.data(), stored.size())) {
        out->show = shown_utf8(stored, &out->exact);
        out->host = stored;
        out->own_spelling = dos_name_of(stored, 0, out->dos);
    } else if (cp932_reading(stored, &reading)) {
        out->show = shown_utf8(reading, &out->exact);
        out->host = reading;
        if (stored.size() < DOS_NAME_BYTES && is_valid_dos_name(stored.data(), stored.size())) {
            std::memcpy(out->dos, stored.data(), stored.size());
            out->dos[stored.size()] = '\0';
            out->own_spelling = true;
        } else {
            out->own_spelling = dos_name_of(reading, 0, out->dos);
        }
    } else {
        out->show = shown_bytes(stored);
        out->exact = false;
        out->host = stored;
        out->own_spelling = dos_name_of(stored, 0, out->dos);
    }
    if (out->show.empty()) {
        // One character assigned, not the literal "?": g++ 12 at -O2 mistakes the copy of a
        // literal into the string for one that may overlap itself, and warns (-Wrestrict).
        out->show.assign(1, '?');
        out->exact = false;
    }
}

std::vector<std::string> split_stored_path(const std::string& path) {
    size_t len = std::strlen(path.c_str());
    bool whole_chars = !is_utf8(path.data(), len);
    std::vector<std::string> comps;
    std::string comp;
    for (size_t i = 0; i < len; ++i) {
        auto b = static_cast<uint8_t>(path[i]);
        if (whole_chars && is_dos_lead_byte(b) && i + 1 < len) {
            comp += path[i];
            comp += path[++i];
        } else if (b == '/' || b == '\\') {
            apply_component(comps, std::move(comp));
            comp.clear();
        } else {
            comp += path[i];
        }
    }
    apply_component(comps, std::move(comp));
    return comps;
}
