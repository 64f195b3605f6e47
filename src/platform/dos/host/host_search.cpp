// The directory search of host-directory drives: the entries of a host directory with their
// DOS names, attributes, sizes, packed times and identities, walked over one reading of the
// directory's listing, and the snapshot of them that find first hands out.
#include "platform/dos/dos_time.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/name_cache.h"

#include <algorithm>
#include <cstring>

namespace {
// The search record's size field holds 32 bits, and the system keeps it as a signed number:
// larger files report the largest size it can hold as positive.
constexpr uint64_t MAX_RECORD_SIZE = 0x7FFFFFFF;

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

// A pattern of nothing but "?": every name the listing holds is an 8.3 name, so it matches
// without being taken apart.
bool matches_all(const char pattern[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?')
            return false;
    return true;
}

int visit_dot_entries(const HostDir& dir, const char pattern[11], uint16_t mask, HostVisit visit,
                      void* context) {
    if (dir.comps.empty() || !search_mask_allows(DOS_ATTR_DIRECTORY, mask))
        return 0;
    static const std::string DOT = ".", DOT_DOT = "..";
    EntryFacts f;
    int rc = 0;
    if (search_name_matches(pattern, ".") && dir_facts(dir, false, &f) == 0)
        rc = visit(context, {f, ".", DOT});
    if (rc == 0 && search_name_matches(pattern, "..") && dir_facts(dir, true, &f) == 0)
        rc = visit(context, {f, "..", DOT_DOT});
    return rc;
}

struct SnapshotParts {
    std::vector<DosFound> directories; // "." and ".." first
    std::vector<DosFound> others;
};

int add_found(void* context, const HostHit& hit) {
    auto& parts = *static_cast<SnapshotParts*>(context);
    DosFound e{};
    e.attribute = hit.facts.attribute;
    e.size = static_cast<uint32_t>(std::min(hit.facts.size, MAX_RECORD_SIZE));
    pack_dos_time(hit.facts.mtime, &e.time, &e.date);
    std::strncpy(e.name, hit.dos, DOS_NAME_BYTES - 1);
    (dos_is_directory(e.attribute) ? parts.directories : parts.others).push_back(e);
    return 0;
}
} // namespace

int host_search_walk(const HostDir& dir, const char templ[11], uint16_t mask, HostVisit visit,
                     void* context, HostBegin begin) {
    const DirListing* listing = directory_listing(dir.fd);
    if (!listing)
        return -1;
    int rc = 0;
    if (begin)
        rc = begin(context, listed_count(listing), listed_host_bytes(listing));
    if (rc == 0)
        rc = visit_dot_entries(dir, templ, mask, visit, context);
    auto offer = [&](const ListedName& n) {
        EntryFacts f;
        if (entry_facts(dir, std::string(n.host), &f) != 0 ||
            !search_mask_allows(f.attribute, mask))
            return 0;
        return visit(context, {f, n.dos, n.host});
    };
    ListedName n;
    if (!has_wildcard(templ)) {
        // One name: looked up, so that finding one file costs the same in a directory of any
        // size.
        if (rc == 0 && templ[0] != '.' && find_listed(listing, template_name(templ), &n) &&
            search_name_matches(templ, n.dos))
            rc = offer(n);
        return rc;
    }
    bool all = matches_all(templ);
    for (size_t i = 0, count = listed_count(listing); rc == 0 && i < count; ++i) {
        n = listed_at(listing, i);
        if (all || search_name_matches(templ, n.dos))
            rc = offer(n);
    }
    return rc;
}

// "." and "..", then the directories, then the other entries, each in the order of their
// folded DOS names (the order of the listing).
int host_search(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                std::vector<DosFound>* out) {
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, count, &dir) != 0)
        return -1;
    SnapshotParts parts;
    int rc = host_search_walk(dir, templ, mask, add_found, &parts);
    close_host_dir(&dir);
    out->clear();
    if (rc != 0)
        return 0; // a listing that cannot be read finds nothing
    parts.directories.insert(parts.directories.end(), parts.others.begin(), parts.others.end());
    *out = std::move(parts.directories);
    return 0;
}
