// The directory search, find first (4Eh) and find next (4Fh): a snapshot of the matching
// entries taken at find first from the drive's kind, handed out one per call from a fixed pool
// of snapshots. The reserved bytes of the search record name the snapshot (slot and
// generation) and the place in it, so a record of a finished, recycled or forgotten search
// finds nothing more.
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/drive_kind.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int POOL_SLOTS = 16; // searches kept at once; the least recently used is recycled
constexpr uint8_t TAG[4] = {'J', 'D', 'S', 'R'};
constexpr uint8_t SPECIAL_BITS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

struct Snapshot {
    bool used = false;
    uint32_t generation = 0;
    unsigned long long last_use = 0;
    std::vector<DosFound> found;
};

Snapshot pool[POOL_SLOTS];
unsigned long long use_clock = 0;

// A name or pattern as the 11 bytes of base and extension, space-filled, "*" spread into
// "?"s, ASCII letters in upper case. false when it cannot be an 8.3 name.
bool to_template(const std::string& text, bool pattern, char out[11]) {
    std::memset(out, ' ', 11);
    if (text == "." || text == "..") {
        std::memcpy(out, text.data(), text.size());
        return true;
    }
    std::string key = dos_key(text.data(), text.size());
    size_t pos = 0, field = 0, limit = 8;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c == '.') {
            if (field == 8)
                return false;
            pos = field = 8, limit = 11;
        } else if (c == '*' && pattern) {
            while (pos < limit)
                out[pos++] = '?';
            size_t dot = key.find('.', i);
            i = dot == std::string::npos ? key.size() : dot - 1;
        } else if (is_dos_lead_byte(static_cast<uint8_t>(c))) {
            if (pos + 2 > limit || i + 1 >= key.size())
                return false;
            out[pos++] = c;
            out[pos++] = key[++i];
        } else {
            if (pos >= limit)
                return false;
            out[pos++] = c;
        }
    }
    return true;
}

int claim_slot() {
    int best = 0;
    for (int i = 0; i < POOL_SLOTS; ++i) {
        if (!pool[i].used)
            return i;
        if (pool[i].last_use < pool[best].last_use)
            best = i;
    }
    return best;
}

void free_slot(Snapshot& s) {
    s.used = false;
    ++s.generation;
    std::vector<DosFound>().swap(s.found);
}

void write_state(DosSearchRecord* rec, int slot, uint32_t generation, uint32_t next) {
    std::memset(rec->reserved, 0, sizeof rec->reserved);
    std::memcpy(rec->reserved, TAG, sizeof TAG);
    rec->reserved[4] = static_cast<uint8_t>(slot);
    std::memcpy(rec->reserved + 5, &generation, sizeof generation);
    std::memcpy(rec->reserved + 9, &next, sizeof next);
}

Snapshot* read_state(const DosSearchRecord* rec, uint32_t* next) {
    uint32_t generation;
    int slot = rec->reserved[4];
    if (std::memcmp(rec->reserved, TAG, sizeof TAG) != 0 || slot >= POOL_SLOTS)
        return nullptr;
    std::memcpy(&generation, rec->reserved + 5, sizeof generation);
    std::memcpy(next, rec->reserved + 9, sizeof *next);
    Snapshot& s = pool[slot];
    if (!s.used || s.generation != generation || *next >= s.found.size())
        return nullptr;
    return &s;
}

// Copies the next entry into the record; the snapshot is released with its last entry.
void hand_out(Snapshot& s, int slot, uint32_t index, DosSearchRecord* rec) {
    const DosFound& f = s.found[index];
    rec->attribute = f.attribute;
    rec->time = f.time;
    rec->date = f.date;
    rec->size = f.size;
    std::memcpy(rec->name, f.name, sizeof rec->name);
    rec->name[sizeof rec->name - 1] = '\0';
    s.last_use = ++use_clock;
    write_state(rec, slot, s.generation, index + 1);
    if (index + 1 >= s.found.size())
        free_slot(s);
}
} // namespace

bool search_pattern_template(const std::string& pattern, char out[11]) {
    return to_template(pattern, true, out);
}

bool search_name_matches(const char templ[11], const char* name) {
    char t[11];
    if (!to_template(name, false, t))
        return false;
    for (int i = 0; i < 11; ++i)
        if (templ[i] != '?' && templ[i] != t[i])
            return false;
    return true;
}

bool search_mask_allows(uint8_t attribute, uint16_t mask) {
    return (attribute & SPECIAL_BITS & ~mask) == 0;
}

void forget_searches() {
    for (auto& s : pool)
        free_slot(s);
}

int search_entries(const char* pattern, uint16_t attr_mask, std::vector<DosFound>* out) {
    DosPathText text;
    char templ[11];
    if (parse_dos_path(pattern, &text) != 0 || text.comps.empty() ||
        !to_template(text.comps.back().dos, true, templ))
        return -1;
    const DriveKind* kind = drive_kind(text.drive);
    std::vector<DosFound>& found = *out;
    const size_t count = text.comps.size() - 1;
    if (!kind || kind->search(text, count, templ, attr_mask, &found) != 0)
        return -1;
    // The root of a drive opened from a file lists "." and ".." as a subdirectory does: ".."
    // leads back to where it was opened.
    const DosFound* up = count == 0 ? drive_origin_entry(text.drive) : nullptr;
    if (up && search_mask_allows(up->attribute, attr_mask)) {
        DosFound dots[2] = {*up, *up};
        dots[0].name[1] = '\0';
        dots[0].long_name.clear();
        dots[1].long_name.clear();
        for (int i = 1; i >= 0; --i)
            if (search_name_matches(templ, dots[i].name))
                found.insert(found.begin(), dots[i]);
    }
    return found.empty() ? -1 : 0;
}

int dos_find_first(const char* pattern, uint16_t attr_mask, DosSearchRecord* rec) {
    std::memset(rec->reserved, 0, sizeof rec->reserved);
    std::vector<DosFound> found;
    if (search_entries(pattern, attr_mask, &found) != 0)
        return -1;
    int slot = claim_slot();
    free_slot(pool[slot]);
    pool[slot].used = true;
    pool[slot].found = std::move(found);
    hand_out(pool[slot], slot, 0, rec);
    return 0;
}

int dos_find_next(DosSearchRecord* rec) {
    uint32_t next = 0;
    Snapshot* s = read_state(rec, &next);
    if (!s)
        return -1;
    hand_out(*s, static_cast<int>(s - pool), next, rec);
    return 0;
}
