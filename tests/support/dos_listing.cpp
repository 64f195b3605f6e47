// The answer of a directory search collected into a vector.
#include "support/dos_listing.h"
#include "platform/dos/dos.h"

std::vector<ListedEntry> dos_listing(const char* pattern, uint16_t mask) {
    std::vector<ListedEntry> out;
    DosSearchRecord rec{};
    for (int r = dos_find_first(pattern, mask, &rec); r == 0; r = dos_find_next(&rec))
        out.push_back({rec.name, rec.attribute, rec.size, rec.time, rec.date});
    return out;
}

std::vector<std::string> dos_listed_names(const char* pattern, uint16_t mask) {
    std::vector<std::string> names;
    for (const auto& e : dos_listing(pattern, mask))
        names.push_back(e.name);
    return names;
}
