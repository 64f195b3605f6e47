// The CAB writer of the tests: the header, one folder and the file entries, then the data in
// blocks of at most 32 KiB without checksums, laid out as the format describes them.
#include "support/cab_writer.h"
#include "support/le_bytes.h"

namespace {
constexpr size_t BLOCK = 32768;
constexpr uint16_t ATTR_ARCHIVE = 0x20;
constexpr uint16_t ATTR_NAME_IS_UTF = 0x80;
} // namespace

std::string make_cab(const std::vector<CabMember>& members) {
    std::string files, data;
    for (const auto& m : members) {
        add32(files, static_cast<uint32_t>(m.data.size()));
        add32(files, static_cast<uint32_t>(data.size()));
        add16(files, 0); // the folder
        add16(files, m.date);
        add16(files, m.time);
        add16(files, ATTR_ARCHIVE | (m.utf8_name ? ATTR_NAME_IS_UTF : 0));
        files += m.name;
        files += '\0';
        data += m.data;
    }
    std::string blocks;
    uint32_t count = 0;
    size_t at = 0;
    do {
        std::string part = data.substr(at, BLOCK);
        add32(blocks, 0); // no checksum
        add16(blocks, static_cast<uint32_t>(part.size()));
        add16(blocks, static_cast<uint32_t>(part.size()));
        blocks += part;
        at += BLOCK;
        ++count;
    } while (at < data.size());
    const uint32_t header = 36, folder = 8;
    const uint32_t files_at = header + folder;
    const uint32_t data_at = files_at + static_cast<uint32_t>(files.size());
    std::string out = "MSCF";
    add32(out, 0);
    add32(out, data_at + static_cast<uint32_t>(blocks.size()));
    add32(out, 0);
    add32(out, files_at);
    add32(out, 0);
    out += '\x03'; // version 1.3
    out += '\x01';
    add16(out, 1); // folders
    add16(out, static_cast<uint32_t>(members.size()));
    add16(out, 0); // flags
    add16(out, 0); // set
    add16(out, 0); // cabinet number
    add32(out, data_at);
    add16(out, count);
    add16(out, 0); // no compression
    return out + files + blocks;
}
