// The directory search of host-directory drives: the entries of a host directory with their
// DOS names, attributes, sizes and packed times.
#include "platform/dos/dos_time.h"
#include "platform/dos/entry_facts.h"
#include "platform/dos/host_ops.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"

#include <cstring>
#include <string>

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

// The name a template without wildcards stands for, as the listing holds names: the base,
// and a dot and the extension when there is one ("ABC." is "ABC").
std::string template_name(const char t[11]) {
    std::string base(t, 8), ext(t + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

bool has_wildcard(const char t[11]) {
    return std::memchr(t, '?', 11) != nullptr;
}

bool is_dot_template(const char t[11]) {
    return t[0] == '.';
}

void add_listed(const HostDir& dir, const ListedName& n, uint16_t mask, std::vector<DosFound>& dirs,
                std::vector<DosFound>& others) {
    EntryFacts f;
    if (entry_facts(dir, std::string(n.host), &f) != 0 || !search_mask_allows(f.attribute, mask))
        return;
    add_found(f.attribute & DOS_ATTR_DIRECTORY ? dirs : others, f, n.dos);
}

// "." and "..", then the directories, then the other entries, each in the order of their
// folded DOS names (the order of the listing). A name without wildcards is looked up by its
// name alone, so finding one file costs the same in a directory of any size.
std::vector<DosFound> take_snapshot(const HostDir& dir, const char pattern[11], uint16_t mask) {
    std::vector<DosFound> out;
    const DirListing* listing = directory_listing(dir.fd);
    if (!listing)
        return out;
    add_dot_entries(dir, pattern, mask, out);
    std::vector<DosFound> others;
    ListedName n;
    if (!has_wildcard(pattern)) {
        if (!is_dot_template(pattern) && find_listed(listing, template_name(pattern), &n) &&
            search_name_matches(pattern, n.dos))
            add_listed(dir, n, mask, out, others);
    } else {
        for (size_t i = 0, count = listed_count(listing); i < count; ++i) {
            n = listed_at(listing, i);
            if (search_name_matches(pattern, n.dos))
                add_listed(dir, n, mask, out, others);
        }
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
