// The ZIP writer of the tests: local headers, the central directory and its end record,
// laid out byte by byte; zlib deflates and sums.
#include "support/zip_writer.h"
#include "support/le_bytes.h"

#include <zlib.h>

namespace {

std::string deflated(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Written {
    uint32_t offset, crc, csize, usize;
    uint16_t flags, method;
};

// The fields the local header and the central directory share, from the flags to the length
// of the name.
void add_facts(std::string& s, const ZipMember& m, const Written& w) {
    add16(s, w.flags);
    add16(s, w.method);
    add16(s, m.time);
    add16(s, m.date);
    add32(s, w.crc);
    add32(s, w.csize);
    add32(s, w.usize);
    add16(s, static_cast<uint32_t>(m.name.size()));
}
} // namespace

std::string make_zip(const std::vector<ZipMember>& members) {
    std::string out, central;
    for (const auto& m : members) {
        std::string body = m.deflate ? deflated(m.data) : m.data;
        Written w{};
        w.offset = static_cast<uint32_t>(out.size());
        w.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                            static_cast<uInt>(m.data.size())));
        if (m.bad_crc)
            w.crc ^= 0x55555555u;
        w.csize = static_cast<uint32_t>(body.size());
        w.usize = static_cast<uint32_t>(m.stated_size >= 0 ? m.stated_size : m.data.size());
        w.flags = m.utf8_flag ? 0x0800 : 0;
        w.method = m.deflate ? 8 : 0;
        add32(out, 0x04034B50);
        add16(out, 20);
        add_facts(out, m, w);
        add16(out, 0);
        out += m.name + body;

        bool dir = !m.name.empty() && m.name.back() == '/';
        add32(central, 0x02014B50);
        add16(central, 20); // made by MS-DOS, version 2.0
        add16(central, 20);
        add_facts(central, m, w);
        add16(central, 0);
        add16(central, 0);
        add16(central, 0);
        add16(central, 0);
        add32(central, dir ? 0x10 : 0x20);
        add32(central, w.offset);
        central += m.name;
    }
    uint32_t central_at = static_cast<uint32_t>(out.size());
    out += central;
    add32(out, 0x06054B50);
    add16(out, 0);
    add16(out, 0);
    add16(out, static_cast<uint32_t>(members.size()));
    add16(out, static_cast<uint32_t>(members.size()));
    add32(out, static_cast<uint32_t>(central.size()));
    add32(out, central_at);
    add16(out, 0);
    return out;
}
