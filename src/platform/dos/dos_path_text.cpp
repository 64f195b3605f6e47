// MS-DOS path texts: the drive prefix, the components, and "." and ".." applied as text
// within the drive, reading Shift-JIS so that no second byte is taken for a separator.
#include "platform/dos/dos_path_text.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr size_t PATH_MAX_BYTES = 1024; // far beyond any DOS path; longer texts are refused

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

int drive_of_letter(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

void apply(std::vector<DosComp>& comps, const std::string& comp) {
    if (comp.empty() || comp == ".")
        return;
    if (comp == "..") {
        if (!comps.empty())
            comps.pop_back();
        return;
    }
    comps.push_back({comp, ""});
}
} // namespace

int parse_dos_path(const char* path, DosPathText* out) {
    size_t len = strnlen(path, PATH_MAX_BYTES);
    if (len == 0 || len == PATH_MAX_BYTES)
        return -1;
    size_t i = 0;
    out->drive = current_drive();
    if (len >= 2 && path[1] == ':') {
        out->drive = drive_of_letter(path[0]);
        if (out->drive < 0)
            return -1;
        i = 2;
    }
    out->comps.clear();
    if (i < len && is_separator(path[i]))
        ++i;
    else
        out->comps = drive_cwd(out->drive);
    std::string comp;
    for (; i < len; ++i) {
        char c = path[i];
        if (is_dos_lead_byte(static_cast<uint8_t>(c))) {
            if (i + 1 >= len)
                return -1;
            comp += c;
            comp += path[++i];
        } else if (is_separator(c)) {
            apply(out->comps, comp);
            comp.clear();
        } else {
            comp += c;
        }
    }
    apply(out->comps, comp);
    return 0;
}

std::string join_dos_comps(const std::vector<DosComp>& comps) {
    std::string text;
    for (const auto& c : comps) {
        if (!text.empty())
            text += '\\';
        text += c.dos;
    }
    return text;
}

bool fits_dir_text(const std::vector<DosComp>& comps) {
    return 3 + join_dos_comps(comps).size() <= DOS_DIR_TEXT_MAX;
}

bool has_wildcard(const std::string& comp) {
    for (size_t i = 0; i < comp.size(); ++i) {
        auto b = static_cast<uint8_t>(comp[i]);
        if (is_dos_lead_byte(b))
            ++i;
        else if (b == '*' || b == '?')
            return true;
    }
    return false;
}
