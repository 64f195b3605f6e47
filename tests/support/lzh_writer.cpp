// The LZH writer of the tests and benchmarks: headers laid out byte by byte as the format
// describes them.
#include "support/lzh_writer.h"
#include "support/le_bytes.h"

#include <cstdlib>

namespace {
std::string level0(const LzhMember& m) {
    if (m.path.size() > 200)
        std::abort(); // a level 0 name holds at most 200 bytes here
    std::string h(24 + m.path.size(), '\0');
    h[0] = static_cast<char>(22 + m.path.size());
    h.replace(2, 5, "-lh0-");
    put32(h, 7, static_cast<uint32_t>(m.data.size()));
    put32(h, 11, static_cast<uint32_t>(m.stated_size >= 0 ? m.stated_size : m.data.size()));
    put16(h, 15, m.time);
    put16(h, 17, m.date);
    h[19] = static_cast<char>(m.attribute);
    h[20] = 0;
    h[21] = static_cast<char>(m.path.size());
    h.replace(22, m.path.size(), m.path);
    uint16_t crc = lzh_crc16(m.data);
    put16(h, 22 + m.path.size(), m.bad_crc ? crc ^ 0x5555 : crc);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(h[i]));
    h[1] = static_cast<char>(sum);
    return h + m.data;
}

// One extended header: type, data, and the size of the next one (filled in later).
std::string ext(uint8_t type, const std::string& data) {
    return std::string(1, static_cast<char>(type)) + data + std::string(2, '\0');
}

std::string level2(const LzhMember& m) {
    std::string dir, name = m.path;
    size_t slash = m.path.rfind('/');
    if (m.directory) {
        dir = m.path, name.clear();
    } else if (slash != std::string::npos) {
        dir = m.path.substr(0, slash), name = m.path.substr(slash + 1);
    }
    for (char& c : dir)
        if (c == '/')
            c = '\xFF';
    if (!dir.empty())
        dir += '\xFF';
    std::vector<std::string> exts = {ext(0x00, std::string(2, '\0'))};
    if (!m.directory)
        exts.push_back(ext(0x01, name));
    if (!dir.empty())
        exts.push_back(ext(0x02, dir));
    std::string h(26, '\0');
    h.replace(2, 5, m.directory ? "-lhd-" : "-lh0-");
    std::string data = m.directory ? "" : m.data;
    put32(h, 7, static_cast<uint32_t>(data.size()));
    put32(h, 11, static_cast<uint32_t>(data.size()));
    put32(h, 15, m.unix_time);
    h[19] = 0x20;
    h[20] = 2;
    uint16_t crc = lzh_crc16(data);
    put16(h, 21, m.bad_crc ? crc ^ 0x5555 : crc);
    h[23] = 'M';
    put16(h, 24, static_cast<uint32_t>(exts[0].size()));
    for (size_t i = 0; i < exts.size(); ++i) {
        size_t next = i + 1 < exts.size() ? exts[i + 1].size() : 0;
        put16(exts[i], exts[i].size() - 2, static_cast<uint32_t>(next));
        h += exts[i];
    }
    // A total whose low byte is 0 would read as the end mark: one byte of padding.
    if ((h.size() & 0xFF) == 0)
        h += '\0';
    put16(h, 0, static_cast<uint32_t>(h.size()));
    put16(h, 27, lzh_crc16(h)); // the common header's CRC, over the header with it at 0
    return h + data;
}
} // namespace

uint16_t lzh_crc16(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::string make_lzh(const std::vector<LzhMember>& members, int level) {
    std::string out;
    for (const auto& m : members)
        out += level == 0 ? level0(m) : level2(m);
    return out + std::string(1, '\0');
}
