// The directory search, find first (4Eh) and find next (4Fh): a snapshot of the matching
// entries taken at find first, handed out one per call from a fixed pool of snapshots. The
// reserved bytes of the search record name the snapshot (slot and generation) and the place
// in it, so a record of a finished, recycled or forgotten search finds nothing more.
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/entry_facts.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int POOL_SLOTS = 16; // searches kept at once; the least recently used is recycled
constexpr uint8_t TAG[4] = {'J', 'D', 'S', 'R'};
constexpr uint8_t SPECIAL_BITS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

struct Found {
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[DOS_NAME_BYTES];
};

struct Snapshot {
    bool used = false;
    uint32_t generation = 0;
    unsigned long long last_use = 0;
    std::vector<Found> found;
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

bool matches(const char pattern[11], const char* name) {
    char t[11];
    if (!to_template(name, false, t))
        return false;
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != t[i])
            return false;
    return true;
}

// Plain files always; hidden, system and directory entries only when the mask asks for
// every such bit they carry.
bool mask_allows(uint8_t attribute, uint16_t mask) {
    return (attribute & SPECIAL_BITS & ~mask) == 0;
}

void add_found(std::vector<Found>& out, const EntryFacts& f, const char* name) {
    Found e{};
    e.attribute = f.attribute;
    e.size = f.size;
    pack_dos_time(f.mtime, &e.time, &e.date);
    std::strncpy(e.name, name, DOS_NAME_BYTES - 1);
    out.push_back(e);
}

void add_dot_entries(const HostDir& dir, const char pattern[11], uint16_t mask,
                     std::vector<Found>& out) {
    if (dir.comps.empty() || !mask_allows(DOS_ATTR_DIRECTORY, mask))
        return;
    EntryFacts f;
    if (matches(pattern, ".") && dir_facts(dir, false, &f) == 0)
        add_found(out, f, ".");
    if (matches(pattern, "..") && dir_facts(dir, true, &f) == 0)
        add_found(out, f, "..");
}

// The name a template without wildcards stands for, as the listing holds names: the base,
// and a dot and the extension when there is one ("ABC." is "ABC").
std::string template_name(const char t[11]) {
    std::string base(t, 8), ext(t + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

void add_listed(const HostDir& dir, const ListedName& n, uint16_t mask, std::vector<Found>& dirs,
                std::vector<Found>& others) {
    EntryFacts f;
    if (entry_facts(dir, std::string(n.host), &f) != 0 || !mask_allows(f.attribute, mask))
        return;
    add_found(f.attribute & DOS_ATTR_DIRECTORY ? dirs : others, f, n.dos);
}

// "." and "..", then the directories, then the other entries, each in the order of their
// folded DOS names (the order of the listing). A name without wildcards is looked up by its
// name alone, so finding one file costs the same in a directory of any size.
std::vector<Found> take_snapshot(const HostDir& dir, const std::string& last,
                                 const char pattern[11], uint16_t mask) {
    std::vector<Found> out;
    const DirListing* listing = directory_listing(dir.fd);
    if (!listing)
        return out;
    add_dot_entries(dir, pattern, mask, out);
    std::vector<Found> others;
    ListedName n;
    if (!has_wildcard(last)) {
        if (last != "." && last != ".." && find_listed(listing, template_name(pattern), &n) &&
            matches(pattern, n.dos))
            add_listed(dir, n, mask, out, others);
    } else {
        for (size_t i = 0, count = listed_count(listing); i < count; ++i) {
            n = listed_at(listing, i);
            if (matches(pattern, n.dos))
                add_listed(dir, n, mask, out, others);
        }
    }
    out.insert(out.end(), others.begin(), others.end());
    return out;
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
    std::vector<Found>().swap(s.found);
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
    const Found& f = s.found[index];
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

void forget_searches() {
    for (auto& s : pool)
        free_slot(s);
}

int dos_find_first(const char* pattern, uint16_t attr_mask, DosSearchRecord* rec) {
    std::memset(rec->reserved, 0, sizeof rec->reserved);
    DosPathText text;
    char templ[11];
    if (parse_dos_path(pattern, &text) != 0 || text.comps.empty() ||
        !to_template(text.comps.back().dos, true, templ))
        return -1;
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, text.comps.size() - 1, &dir) != 0)
        return -1;
    std::vector<Found> found = take_snapshot(dir, text.comps.back().dos, templ, attr_mask);
    close_host_dir(&dir);
    if (found.empty())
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
