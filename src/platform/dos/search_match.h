#pragma once
// Inside the DOS services: what a directory search finds in one directory, shared by the
// search of find first and find next and by the whole-directory scan.
#include "platform/dos/entry_facts.h"
#include "platform/dos/host_walk.h"

#include <cstdint>
#include <string>

// A name or pattern as the 11 bytes of base and extension, space-filled, "*" spread into
// "?"s, ASCII letters in upper case. false when it cannot be an 8.3 name.
bool search_template(const std::string& text, bool pattern, char out[11]);

// The directory that a search pattern ("B:\DOC\*.TXT") names, opened, and the template of the
// pattern's last component. 0, or -1 with nothing to close.
int open_search(const char* pattern, HostDir* dir, char templ[11]);

// One entry found: its facts, its DOS name and its host name ("." and ".." for those).
struct SearchHit {
    const EntryFacts& facts;
    const char* dos;
    const std::string& host;
};
using SearchVisit = int (*)(void* context, const SearchHit& hit);

// Before the first visit, with the number of host names in the listing and the bytes they
// take with a NUL each (an upper bound for what is visited, "." and ".." aside). Its result,
// when not 0, stops the walk before it begins.
using SearchBegin = int (*)(void* context, size_t names, size_t host_bytes);

// Visits "." and ".." (in a subdirectory, when the pattern and the mask take them), then
// every matching entry in the order of the listing (the folded DOS names), all of one reading
// of the directory. Plain files always match the mask; hidden, system and directory entries
// only when it asks for every such bit they carry. `begin` (when given) comes first. 0; -1
// when the listing cannot be read; the first result of `begin` or a visit that is not 0,
// which stops the walk.
int search_dir(const HostDir& dir, const char pattern[11], uint16_t mask, SearchVisit visit,
               void* context, SearchBegin begin = nullptr);
