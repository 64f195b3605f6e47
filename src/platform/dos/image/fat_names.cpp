// Names of FAT directory entries: the stored 8.3 names, the names listed for them (aliases
// for clashes), the stored form of typed names, and the VFAT long names before an entry.
#include "platform/dos/image/fat_names.h"
#include "platform/codepage.h"
#include "platform/dos/le_bytes.h"

#include <cstring>
#include <set>

namespace {
constexpr uint8_t STANDS_FOR_E5 = 0x05;
constexpr int LONG_NAME_CHARS = 13; // per slot
constexpr int LONG_NAME_SLOTS = 20; // 255 characters at most
const int CHAR_OFFSETS[LONG_NAME_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

size_t trimmed(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return n;
}

// The UTF-16 code units of a long name, as the slots hold them, into characters in UTF-8.
bool utf16_to_utf8(const std::vector<uint16_t>& units, std::string* out) {
    out->clear();
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
        char bytes[4];
        out->append(bytes, static_cast<size_t>(encode_utf8(c, bytes)));
    }
    return !out->empty() && *out != "." && *out != "..";
}
} // namespace

void fat_entry_name(const uint8_t* raw, char out[DOS_NAME_BYTES]) {
    uint8_t base[8];
    std::memcpy(base, raw, sizeof base);
    if (base[0] == STANDS_FOR_E5)
        base[0] = 0xE5;
    const size_t b = trimmed(base, 8), e = trimmed(raw + 8, 3);
    size_t n = 0;
    for (size_t i = 0; i < b; ++i)
        out[n++] = static_cast<char>(base[i]);
    if (e > 0) {
        out[n++] = '.';
        for (size_t i = 0; i < e; ++i)
            out[n++] = static_cast<char>(raw[8 + i]);
    }
    out[n] = '\0';
}

std::vector<std::string> fat_listed_names(const std::vector<DirSlot>& slots) {
    std::vector<std::string> names(slots.size());
    std::set<std::string> taken; // the keys of every stored name, then of each alias given
    size_t end = 0;
    for (; end < slots.size() && !slot_is_end(slots[end].raw); ++end) {
        const uint8_t* raw = slots[end].raw;
        if (!slot_is_listed(raw) || slot_is_dot(raw))
            continue;
        char name[DOS_NAME_BYTES];
        fat_entry_name(raw, name);
        names[end] = name;
        taken.insert(dos_key(name, std::strlen(name)));
    }
    std::set<std::string> seen;
    for (size_t i = 0; i < end; ++i) {
        if (names[i].empty() || seen.insert(dos_key(names[i].data(), names[i].size())).second)
            continue;
        // The alias grows from the name as a host name, in UTF-8 where it converts.
        char utf8[64];
        const int n = cp932_to_utf8(names[i].data(), names[i].size(), utf8, sizeof utf8);
        const std::string host = n > 0 ? std::string(utf8, static_cast<size_t>(n)) : names[i];
        char alias[DOS_NAME_BYTES];
        for (unsigned salt = 1;; ++salt) {
            dos_name_of(host, salt, alias);
            if (taken.insert(dos_key(alias, std::strlen(alias))).second)
                break;
        }
        names[i] = alias;
    }
    return names;
}

bool fat_stored_name(const std::string& typed, uint8_t out[11]) {
    if (typed == "." || typed == ".." || !is_valid_dos_name(typed.data(), typed.size()))
        return false;
    const std::string key = dos_key(typed.data(), typed.size());
    const size_t dot = key.find('.');
    const std::string base = key.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : key.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return false;
    std::memset(out, ' ', 11);
    std::memcpy(out, base.data(), base.size());
    std::memcpy(out + 8, ext.data(), ext.size());
    if (out[0] == 0xE5)
        out[0] = STANDS_FOR_E5;
    return true;
}

uint8_t fat_name_checksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

std::vector<size_t> fat_long_name_slots(const std::vector<DirSlot>& slots, size_t index) {
    std::vector<size_t> out;
    if (index >= slots.size())
        return out;
    const uint8_t sum = fat_name_checksum(slots[index].raw);
    for (size_t i = index; i > 0 && out.size() < LONG_NAME_SLOTS; --i) {
        const uint8_t* raw = slots[i - 1].raw;
        if (slot_is_free(raw) || !slot_is_long_name(raw) || raw[13] != sum)
            break;
        out.push_back(i - 1);
        if (raw[0] & 0x40) // the last part of the name
            break;
    }
    return out;
}

bool fat_long_name(const std::vector<DirSlot>& slots, size_t index, std::string* out) {
    const std::vector<size_t> parts = fat_long_name_slots(slots, index);
    if (parts.empty() || !(slots[parts.back()].raw[0] & 0x40))
        return false;
    std::vector<uint16_t> units;
    for (size_t k = 0; k < parts.size(); ++k) {
        const uint8_t* raw = slots[parts[k]].raw;
        if ((raw[0] & 0x3F) != k + 1)
            return false;
        for (int off : CHAR_OFFSETS) {
            const uint16_t u = le16(raw + off);
            if (u == 0x0000 || u == 0xFFFF)
                return utf16_to_utf8(units, out);
            units.push_back(u);
        }
    }
    return utf16_to_utf8(units, out);
}
