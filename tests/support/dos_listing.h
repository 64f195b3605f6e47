#pragma once
// The whole answer of a directory search, for tests.
#include <cstdint>
#include <string>
#include <vector>

struct ListedEntry {
    std::string name; // DOS name, Shift-JIS
    int attribute;
    uint32_t size;
    uint16_t time;
    uint16_t date;
};

// Every entry that find first and find next give for `pattern` and `mask`, in their order.
std::vector<ListedEntry> dos_listing(const char* pattern, uint16_t mask = 0x17);

// Only the names of that answer.
std::vector<std::string> dos_listed_names(const char* pattern, uint16_t mask = 0x17);
