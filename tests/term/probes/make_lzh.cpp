// Tool of the terminal tests: writes a stored LZH archive through the test support's writer,
// with names given as the hex of their stored bytes (Shift-JIS, say), so a test can make the
// archives of MS-DOS LHA that no tool on the host makes.
//
//   probe_make_lzh OUT LEVEL PATH_HEX DATA_FILE [PATH_HEX DATA_FILE]...
//
// LEVEL is 0 (PATH_HEX with '\' between directories) or 2 ('/' between them). Each member
// gets the data of DATA_FILE and the date 1993-02-28 12:00. Status 0, or 2 for bad arguments.
#include "support/lzh_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {
bool from_hex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1)
            return false;
        *out += static_cast<char>(v);
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: %s OUT LEVEL PATH_HEX DATA_FILE...\n", argv[0]);
        return 2;
    }
    int level = std::atoi(argv[2]);
    std::vector<LzhMember> members;
    for (int i = 3; i + 1 < argc; i += 2) {
        LzhMember m;
        std::ifstream in(argv[i + 1], std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        if (!in || !from_hex(argv[i], &m.path))
            return 2;
        m.data = data.str();
        m.date = 0x1A5C;
        m.time = 0x6000;
        m.unix_time = 730900800; // 1993-02-28 12:00 UTC
        members.push_back(m);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << make_lzh(members, level);
    return out ? 0 : 2;
}
