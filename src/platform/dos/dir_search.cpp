// The directory search, find first (4Eh) and find next (4Fh): a snapshot of the matching
// entries taken at find first, handed out one per call from a fixed pool of snapshots. The
// reserved bytes of the search record name the snapshot (slot and generation) and the place
// in it, so a record of a finished, recycled or forgotten search finds nothing more.
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/search_match.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int POOL_SLOTS = 16; // searches kept at once; the least recently used is recycled
constexpr uint8_t TAG[4] = {'J', 'D', 'S', 'R'};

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

// The search record's size field holds 32 bits, and the system keeps it as a signed number:
// larger files report the largest size it can hold as positive.
constexpr uint64_t MAX_RECORD_SIZE = 0x7FFFFFFF;

struct SnapshotParts {
    std::vector<Found> directories; // "." and ".." first
    std::vector<Found> others;
};

int add_found(void* context, const SearchHit& hit) {
    auto& parts = *static_cast<SnapshotParts*>(context);
    Found e{};
    e.attribute = hit.facts.attribute;
    e.size = static_cast<uint32_t>(std::min(hit.facts.size, MAX_RECORD_SIZE));
    pack_dos_time(hit.facts.mtime, &e.time, &e.date);
    std::strncpy(e.name, hit.dos, DOS_NAME_BYTES - 1);
    (e.attribute & DOS_ATTR_DIRECTORY ? parts.directories : parts.others).push_back(e);
    return 0;
}

// "." and "..", then the directories, then the other entries, each in the order of their
// folded DOS names (the order of the listing).
std::vector<Found> take_snapshot(const HostDir& dir, const char pattern[11], uint16_t mask) {
    SnapshotParts parts;
    if (search_dir(dir, pattern, mask, add_found, &parts) != 0)
        return {};
    parts.directories.insert(parts.directories.end(), parts.others.begin(), parts.others.end());
    return std::move(parts.directories);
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
    char templ[11];
    HostDir dir;
    if (open_search(pattern, &dir, templ) != 0)
        return -1;
    std::vector<Found> found = take_snapshot(dir, templ, attr_mask);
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
