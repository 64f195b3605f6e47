// The directory search of host-directory drives: the entries of a host directory with their
// DOS names, attributes, sizes and packed times.
#include "platform/dos/dos_time.h"
#include "platform/dos/entry_facts.h"
#include "platform/dos/host_ops.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"

#include <cstring>

namespace {
void add_found(std::vector<DosFound>& out, const EntryFacts& f, const char* name) {
    DosFound e{};
    e.attribute = f.attribute;
    e.size = f.size;
    pack_dos_time(f.mtime, &e.time, &e.date);
    std::strncpy(e.name, name, DOS_NAME_BYTES - 1);
    out.push_back(e);
}

void add_dot_entries(const HostDir& dir, const char pattern[11], uint16_t mask,
                     std::vector<DosFound>& out) {
    if (dir.comps.empty() || !search_mask_allows(DOS_ATTR_DIRECTORY, mask))
        return;
    EntryFacts f;
    if (search_name_matches(pattern, ".") && dir_facts(dir, false, &f) == 0)
        add_found(out, f, ".");
    if (search_name_matches(pattern, "..") && dir_facts(dir, true, &f) == 0)
        add_found(out, f, "..");
}

// "." and "..", then the directories, then the other entries, each in the order of their
// folded DOS names (the order of the listing).
std::vector<DosFound> take_snapshot(const HostDir& dir, const char pattern[11], uint16_t mask) {
    std::vector<DosFound> out;
    auto listing = directory_listing(dir.fd);
    if (!listing)
        return out;
    add_dot_entries(dir, pattern, mask, out);
    std::vector<DosFound> others;
    for (const auto& n : listing->names) {
        EntryFacts f;
        if (!search_name_matches(pattern, n.dos) || entry_facts(dir, n.host, &f) != 0 ||
            !search_mask_allows(f.attribute, mask))
            continue;
        add_found(f.attribute & DOS_ATTR_DIRECTORY ? out : others, f, n.dos);
    }
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

} // namespace

int host_search(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                std::vector<DosFound>* out) {
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, count, &dir) != 0)
        return -1;
    *out = take_snapshot(dir, templ, mask);
    close_host_dir(&dir);
    return 0;
}
