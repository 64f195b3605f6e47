// The entries' real names as the list shows them: read from the host names the table keeps,
// shown in Shift-JIS, fitted to the name field, and the order of the table by the names shown.
#include "core/real_names.h"
#include "core/texts.h"
#include "platform/codepage.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int CUT_MARK_CELLS = sizeof TEXT_ELLIPSIS - 1;

bool printable_ascii(const char* s) {
    for (; *s; ++s)
        if (static_cast<uint8_t>(*s) < 0x20 || static_cast<uint8_t>(*s) > 0x7E)
            return false;
    return true;
}

uint8_t folded(uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// One entry in the order: its group ("." and "..", directories, files), its name shown (in
// the key arena), and where it stood.
struct SortKey {
    uint8_t group;
    uint32_t text;
    int32_t index;
};

uint8_t group_of(const DirEntry& e) {
    if (std::strcmp(e.name, ".") == 0 || std::strcmp(e.name, "..") == 0)
        return 0;
    return (e.attribute & ATTR_DIRECTORY) != 0 ? 1 : 2;
}

// The names shown, each ending in a NUL, in one block that doubles as it fills.
struct KeyArena {
    char* bytes;
    size_t used;
    size_t size;
};

// Appends `text`; its offset, or UINT32_MAX when the memory cannot be had.
uint32_t keep_key(KeyArena& a, const char* text) {
    size_t n = std::strlen(text) + 1;
    if (a.used + n > UINT32_MAX)
        return UINT32_MAX;
    if (a.size - a.used < n) {
        size_t size = a.size < 4096 ? 4096 : a.size;
        while (size - a.used < n)
            size *= 2;
        char* bigger = static_cast<char*>(mem_alloc(size));
        if (!bigger)
            return UINT32_MAX;
        if (a.used > 0)
            std::memcpy(bigger, a.bytes, a.used);
        mem_free(a.bytes);
        a.bytes = bigger;
        a.size = size;
    }
    std::memcpy(a.bytes + a.used, text, n);
    uint32_t at = static_cast<uint32_t>(a.used);
    a.used += n;
    return at;
}

// Fills `keys` with every entry's group and name shown. false when memory ran out.
bool make_keys(const EntryTable& table, bool real, SortKey* keys, KeyArena& arena) {
    for (int32_t i = 0; i < table.count; ++i) {
        const DirEntry& e = table.entries[i];
        char name[REAL_NAME_BYTES];
        if (real) {
            entry_real_name(table, e, name, sizeof name);
        } else {
            char joined[FILE_NAME_BYTES];
            entry_file_name(e, joined);
            std::snprintf(name, sizeof name, "%s", joined);
        }
        uint32_t at = keep_key(arena, name);
        if (at == UINT32_MAX)
            return false;
        keys[i] = {group_of(e), at, i};
    }
    return true;
}
} // namespace

void shown_host_name(const char* host, char* out, size_t size) {
    if (size == 0)
        return;
    if (printable_ascii(host)) { // the common case, which code page 932 keeps as it is
        std::snprintf(out, size, "%s", host);
        return;
    }
    char utf8[REAL_NAME_BYTES];
    int n = host_name_utf8(host, std::strlen(host), utf8, sizeof utf8);
    if (n < 0) {
        std::snprintf(out, size, "?");
        return;
    }
    size_t w = 0;
    for (int i = 0; i < n && w + 3 <= size;) {
        char32_t c = 0;
        int len = decode_utf8(utf8 + i, static_cast<size_t>(n - i), &c);
        i += len > 0 ? len : 1;
        uint8_t bytes[2];
        int m = len > 0 && c >= 0x20 && c != 0x7F ? unicode_to_cp932(c, bytes) : 0;
        if (m == 0)
            out[w++] = '?';
        for (int k = 0; k < m; ++k)
            out[w++] = static_cast<char>(bytes[k]);
    }
    out[w] = '\0';
}

void entry_real_name(const EntryTable& table, const DirEntry& e, char* out, size_t size) {
    const char* host = stored_host_name(table, e);
    if (host) {
        shown_host_name(host, out, size);
        return;
    }
    char joined[FILE_NAME_BYTES];
    entry_file_name(e, joined);
    std::snprintf(out, size, "%s", joined);
}

void fit_name(const char* name, int cells, char* out) {
    const int length = static_cast<int>(std::strlen(name));
    const int room = length <= cells ? cells : cells - CUT_MARK_CELLS;
    int i = 0;
    while (i < length) {
        int n = is_lead_byte(static_cast<uint8_t>(name[i])) && i + 1 < length ? 2 : 1;
        if (i + n > room)
            break;
        std::memcpy(out + i, name + i, static_cast<size_t>(n));
        i += n;
    }
    if (i < length) {
        std::memcpy(out + i, TEXT_ELLIPSIS, CUT_MARK_CELLS);
        i += CUT_MARK_CELLS;
    }
    while (i < cells)
        out[i++] = ' ';
    out[i] = '\0';
}

int compare_names(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    for (bool trail_x = false, trail_y = false;; ++x, ++y) {
        uint8_t fx = trail_x ? *x : folded(*x);
        uint8_t fy = trail_y ? *y : folded(*y);
        if (fx != fy)
            return fx < fy ? -1 : 1;
        if (*x == 0)
            break;
        trail_x = !trail_x && is_dos_lead_byte(*x);
        trail_y = !trail_y && is_dos_lead_byte(*y);
    }
    return std::strcmp(a, b);
}

int32_t order_entries(EntryTable& table, bool real, int32_t follow) {
    const int32_t n = table.count;
    if (n < 2)
        return follow;
    auto* keys = static_cast<SortKey*>(mem_alloc(sizeof(SortKey) * static_cast<size_t>(n)));
    auto* sorted = static_cast<DirEntry*>(mem_alloc(sizeof(DirEntry) * static_cast<size_t>(n)));
    KeyArena arena = {};
    int32_t result = follow;
    if (keys && sorted && make_keys(table, real, keys, arena)) {
        const char* text = arena.bytes;
        std::sort(keys, keys + n, [text](const SortKey& a, const SortKey& b) {
            if (a.group != b.group)
                return a.group < b.group;
            int c = compare_names(text + a.text, text + b.text);
            return c != 0 ? c < 0 : a.index < b.index;
        });
        for (int32_t i = 0; i < n; ++i) {
            sorted[i] = table.entries[keys[i].index];
            if (keys[i].index == follow)
                result = i;
        }
        std::memcpy(table.entries, sorted, sizeof(DirEntry) * static_cast<size_t>(n));
    }
    mem_free(keys);
    mem_free(sorted);
    mem_free(arena.bytes);
    return result;
}

bool name_starts_with(const char* name, const char* text) {
    const auto* s = reinterpret_cast<const uint8_t*>(name);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (t[i] != 0) {
        if (is_dos_lead_byte(t[i]) && t[i + 1] != 0) {
            if (s[i] != t[i] || s[i + 1] != t[i + 1])
                return false;
            i += 2;
            continue;
        }
        if (s[i] == 0 || folded(s[i]) != folded(t[i]))
            return false;
        ++i;
    }
    return true;
}
