// What a directory search finds in one directory: the 8.3 templates that names and patterns
// are compared by, the attribute mask, and the walk over the directory's listing.
#include "platform/dos/search_match.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/name_cache.h"

#include <cstring>

namespace {
constexpr uint8_t SPECIAL_BITS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

// A pattern of nothing but "?": every name the listing holds is an 8.3 name, so it matches
// without being taken apart.
bool matches_all(const char pattern[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?')
            return false;
    return true;
}

bool matches(const char pattern[11], const char* name) {
    char t[11];
    if (!search_template(name, false, t))
        return false;
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != t[i])
            return false;
    return true;
}

bool mask_allows(uint8_t attribute, uint16_t mask) {
    return (attribute & SPECIAL_BITS & ~mask) == 0;
}

int visit_dot_entries(const HostDir& dir, const char pattern[11], uint16_t mask, SearchVisit visit,
                      void* context) {
    if (dir.comps.empty() || !mask_allows(DOS_ATTR_DIRECTORY, mask))
        return 0;
    static const std::string DOT = ".", DOT_DOT = "..";
    EntryFacts f;
    int rc = 0;
    if (matches(pattern, ".") && dir_facts(dir, false, &f) == 0)
        rc = visit(context, {f, ".", DOT});
    if (rc == 0 && matches(pattern, "..") && dir_facts(dir, true, &f) == 0)
        rc = visit(context, {f, "..", DOT_DOT});
    return rc;
}
} // namespace

bool search_template(const std::string& text, bool pattern, char out[11]) {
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

int open_search(const char* pattern, HostDir* dir, char templ[11]) {
    DosPathText text;
    if (parse_dos_path(pattern, &text) != 0 || text.comps.empty() ||
        !search_template(text.comps.back().dos, true, templ))
        return -1;
    return walk_dos_dirs(text.drive, text.comps, text.comps.size() - 1, dir);
}

int search_dir(const HostDir& dir, const char pattern[11], uint16_t mask, SearchVisit visit,
               void* context, SearchBegin begin) {
    auto listing = directory_listing(dir.fd);
    if (!listing)
        return -1;
    int rc = 0;
    if (begin) {
        size_t bytes = 0;
        for (const auto& n : listing->names)
            bytes += n.host.size() + 1;
        rc = begin(context, listing->names.size(), bytes);
    }
    if (rc == 0)
        rc = visit_dot_entries(dir, pattern, mask, visit, context);
    bool all = matches_all(pattern);
    for (size_t i = 0; rc == 0 && i < listing->names.size(); ++i) {
        const ListedName& n = listing->names[i];
        EntryFacts f;
        if ((!all && !matches(pattern, n.dos)) || entry_facts(dir, n.host, &f) != 0 ||
            !mask_allows(f.attribute, mask))
            continue;
        rc = visit(context, {f, n.dos, n.host});
    }
    return rc;
}
