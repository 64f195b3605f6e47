#include "support/container_images.h"
#include "support/le_bytes.h"

#include <algorithm>
#include <tuple>

namespace {
constexpr size_t D88_HEADER = 0x2B0;
constexpr size_t NFD_R0_HEADER = 0x120 + 163 * 26 * 16 + 0x10;
constexpr size_t NFD_R1_FIXED = 0x3C0;
constexpr size_t FDD_HEADER = 0xC3FC, FDD_MAP = 0xDC;

uint32_t get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

uint32_t get32(const std::string& s, size_t at) {
    return get16(s, at) | get16(s, at + 2) << 16;
}

void put_be(std::string& s, size_t at, int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
}

std::string id_entry(const TestSector& s) {
    std::string e(16, '\0');
    e[0] = static_cast<char>(s.c), e[1] = static_cast<char>(s.h);
    e[2] = static_cast<char>(s.r), e[3] = static_cast<char>(s.n);
    e[4] = 1; // MFM
    e[5] = s.deleted ? 1 : 0;
    e[6] = static_cast<char>(s.status);
    return e;
}

// Sectors found in a container: (track, record, data), for putting them in order.
using Found = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;

std::string in_order(Found found, uint32_t bytes) {
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    std::string out;
    for (const auto& f : found)
        if (std::get<2>(f).size() == bytes)
            out += std::get<2>(f);
    return out;
}
} // namespace

std::vector<TestTrack> tracks_of(const std::string& disk, uint32_t sectors, uint32_t bytes,
                                 uint32_t heads) {
    std::vector<TestTrack> tracks;
    uint8_t n = 0;
    while ((128u << n) < bytes)
        ++n;
    const size_t per_track = static_cast<size_t>(sectors) * bytes;
    for (size_t t = 0; t * per_track < disk.size(); ++t) {
        TestTrack track;
        for (uint32_t r = 1; r <= sectors; ++r)
            track.push_back({static_cast<uint8_t>(t / heads), static_cast<uint8_t>(t % heads),
                             static_cast<uint8_t>(r), n,
                             disk.substr(t * per_track + (r - 1) * bytes, bytes)});
        tracks.push_back(track);
    }
    return tracks;
}

TestTrack filler_track(uint8_t c, uint8_t h, uint32_t sectors, uint32_t bytes, char byte) {
    uint8_t n = 0;
    while ((128u << n) < bytes)
        ++n;
    TestTrack track;
    for (uint32_t r = 1; r <= sectors; ++r)
        track.push_back({c, h, static_cast<uint8_t>(r), n, std::string(bytes, byte)});
    return track;
}

std::string d88_disk(const std::vector<TestTrack>& tracks, bool write_protected) {
    std::string out(D88_HEADER, '\0');
    out[0x1A] = write_protected ? 0x10 : 0;
    out[0x1B] = 0x20; // 2HD
    for (size_t t = 0; t < tracks.size(); ++t) {
        put32(out, 0x20 + 4 * t, static_cast<uint32_t>(out.size()));
        for (size_t k = tracks[t].size(); k-- > 0;) {
            const TestSector& s = tracks[t][k];
            std::string h(16, '\0');
            h[0] = static_cast<char>(s.c), h[1] = static_cast<char>(s.h);
            h[2] = static_cast<char>(s.r), h[3] = static_cast<char>(s.n);
            put16(h, 4, static_cast<uint32_t>(tracks[t].size()));
            h[7] = s.deleted ? 0x10 : 0;
            h[8] = static_cast<char>(s.status);
            put16(h, 14, static_cast<uint32_t>(s.data.size()));
            out += h + s.data;
        }
    }
    put32(out, 0x1C, static_cast<uint32_t>(out.size()));
    return out;
}

std::string nfd_r0(const std::vector<TestTrack>& tracks) {
    std::string out(NFD_R0_HEADER, '\0');
    out.replace(0, 14, "T98FDDIMAGE.R0");
    put32(out, 0x110, static_cast<uint32_t>(NFD_R0_HEADER));
    out[0x115] = 2;
    std::string data;
    for (size_t t = 0; t < 163; ++t) {
        for (size_t k = 0; k < 26; ++k) {
            const size_t at = 0x120 + (t * 26 + k) * 16;
            if (t >= tracks.size() || k >= tracks[t].size()) {
                out[at] = static_cast<char>(0xFF);
                continue;
            }
            out.replace(at, 16, id_entry(tracks[t][k]));
            data += tracks[t][k].data;
        }
    }
    return out + data;
}

std::string nfd_r1(const std::vector<TestTrack>& tracks, int special) {
    std::string head(NFD_R1_FIXED, '\0');
    head.replace(0, 14, "T98FDDIMAGE.R1");
    head[0x115] = 2;
    std::string info, data;
    for (size_t t = 0; t < tracks.size(); ++t) {
        put32(head, 0x120 + 4 * t, static_cast<uint32_t>(NFD_R1_FIXED + info.size()));
        const int specials = t == 0 ? special : 0;
        std::string track(16, '\0');
        put16(track, 0, static_cast<uint32_t>(tracks[t].size()));
        put16(track, 2, static_cast<uint32_t>(specials));
        for (const TestSector& s : tracks[t]) {
            track += id_entry(s);
            data += s.data;
        }
        for (int k = 0; k < specials; ++k) {
            std::string d(16, '\0');
            const TestSector& s = tracks[t][0];
            d[0] = 0x06; // READ DATA
            d[1] = static_cast<char>(s.c), d[2] = static_cast<char>(s.h);
            d[3] = static_cast<char>(s.r), d[4] = static_cast<char>(s.n);
            put32(d, 10, 512);
            track += d;
            data += std::string(512, 'S');
        }
        info += track;
    }
    put32(head, 0x110, static_cast<uint32_t>(NFD_R1_FIXED + info.size()));
    return head + info + data;
}

std::string fdd_image(const std::vector<TestTrack>& tracks) {
    std::string out(FDD_HEADER, '\0');
    out.replace(0, 7, "VFD1.00");
    put16(out, 0x8A, 0xFFFF);
    for (size_t i = 0; i < 160 * 26; ++i)
        out[FDD_MAP + 12 * i] = static_cast<char>(0xFF);
    std::vector<std::pair<size_t, const TestSector*>> stored;
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (size_t k = 0; k < tracks[t].size(); ++k) {
            const TestSector& s = tracks[t][k];
            std::string e(12, '\0');
            e[0] = static_cast<char>(s.c), e[1] = static_cast<char>(s.h);
            e[2] = static_cast<char>(s.r), e[3] = static_cast<char>(s.n);
            const bool one_byte =
                std::all_of(s.data.begin(), s.data.end(), [&](char b) { return b == s.data[0]; });
            e[4] = one_byte ? s.data[0] : static_cast<char>(0xFF);
            e[5] = s.deleted ? 1 : 0;
            e[6] = 1, e[7] = 1;
            put32(e, 8, 0xFFFFFFFF);
            const size_t entry = FDD_MAP + 12 * (t * 26 + k);
            out.replace(entry, 12, e);
            if (!one_byte)
                stored.push_back({entry, &s});
        }
    }
    for (size_t i = stored.size(); i-- > 0;) {
        put32(out, stored[i].first + 8, static_cast<uint32_t>(out.size()));
        out += stored[i].second->data;
    }
    return out;
}

std::string fdi_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes, uint32_t header_bytes) {
    std::string h(std::max<uint32_t>(header_bytes, 32), '\0');
    const bool floppy = disk.size() <= 1474560;
    put32(h, 4, floppy ? 0x90 : 0);
    put32(h, 8, header_bytes);
    put32(h, 12, cylinders * heads * sectors * bytes);
    put32(h, 16, bytes);
    put32(h, 20, sectors);
    put32(h, 24, heads);
    put32(h, 28, cylinders);
    return h + disk;
}

std::string nhd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes) {
    std::string h(0x200, '\0');
    h.replace(0, 14, "T98HDDIMAGE.R0");
    put32(h, 0x110, 0x200);
    put32(h, 0x114, cylinders);
    put16(h, 0x118, heads);
    put16(h, 0x11A, sectors);
    put16(h, 0x11C, bytes);
    return h + disk;
}

std::string hdd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes) {
    std::string h(0xDC, '\0');
    h.replace(0, 7, "VHD1.00");
    put16(h, 0x8C, static_cast<uint32_t>(disk.size() >> 20));
    put16(h, 0x8E, bytes);
    h[0x90] = static_cast<char>(sectors);
    h[0x91] = static_cast<char>(heads);
    put16(h, 0x92, cylinders);
    put32(h, 0x94, cylinders * heads * sectors);
    return h + disk;
}

uint32_t vhd_checksum(const std::string& footer) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 512; ++i)
        if (i < 64 || i >= 68)
            sum += static_cast<uint8_t>(footer[i]);
    return ~sum;
}

std::string vhd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t vhd_type) {
    std::string f(512, '\0');
    f.replace(0, 8, "conectix");
    put_be(f, 8, 4, 2);
    put_be(f, 12, 4, 0x10000);
    put_be(f, 16, 8, vhd_type == 2 ? ~0ull : 512);
    f.replace(28, 4, "test");
    put_be(f, 40, 8, disk.size());
    put_be(f, 48, 8, disk.size());
    put_be(f, 56, 2, cylinders);
    f[58] = static_cast<char>(heads);
    f[59] = static_cast<char>(sectors);
    put_be(f, 60, 4, vhd_type);
    put_be(f, 64, 4, vhd_checksum(f));
    return disk + f;
}

bool vhd_footer_true(const std::string& image) {
    if (image.size() < 512)
        return false;
    const std::string f = image.substr(image.size() - 512);
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored = stored << 8 | static_cast<uint8_t>(f[64 + static_cast<size_t>(i)]);
    return f.compare(0, 8, "conectix") == 0 && stored == vhd_checksum(f);
}

std::string d88_sectors(const std::string& image, uint32_t bytes, int disk) {
    size_t base = 0;
    for (int k = 0; k < disk; ++k)
        base += get32(image, base + 0x1C);
    Found found;
    const size_t end = base + get32(image, base + 0x1C);
    for (size_t t = 0; t < 164; ++t) {
        const size_t offset = get32(image, base + 0x20 + 4 * t);
        if (offset == 0)
            break;
        size_t at = base + offset;
        const uint32_t count = get16(image, at + 4);
        for (uint32_t i = 0; i < count && at < end; ++i) {
            const uint32_t size = get16(image, at + 14);
            found.emplace_back(t, static_cast<uint8_t>(image[at + 2]), image.substr(at + 16, size));
            at += 16 + size;
        }
    }
    return in_order(found, bytes);
}

std::string nfd_sectors(const std::string& image, uint32_t bytes) {
    Found found;
    size_t data = get32(image, 0x110);
    if (image.compare(0, 14, "T98FDDIMAGE.R0") == 0) {
        for (size_t t = 0; t < 163; ++t) {
            for (size_t k = 0; k < 26; ++k) {
                const size_t at = 0x120 + (t * 26 + k) * 16;
                if (static_cast<uint8_t>(image[at]) == 0xFF)
                    continue;
                const size_t size = 128u << image[at + 3];
                found.emplace_back(t, static_cast<uint8_t>(image[at + 2]),
                                   image.substr(data, size));
                data += size;
            }
        }
        return in_order(found, bytes);
    }
    for (size_t t = 0; t < 164; ++t) {
        const size_t at = get32(image, 0x120 + 4 * t);
        if (at == 0)
            continue;
        const uint32_t sectors = get16(image, at), specials = get16(image, at + 2);
        for (uint32_t k = 0; k < sectors; ++k) {
            const size_t id = at + 16 + 16 * k;
            const size_t size = 128u << image[id + 3];
            found.emplace_back(t, static_cast<uint8_t>(image[id + 2]), image.substr(data, size));
            data += size * (1 + static_cast<uint8_t>(image[id + 10]));
        }
        for (uint32_t k = 0; k < specials; ++k)
            data += get32(image, at + 16 + 16 * (sectors + k) + 10);
    }
    return in_order(found, bytes);
}

std::string fdd_sectors(const std::string& image, uint32_t bytes) {
    Found found;
    for (size_t i = 0; i < 160 * 26; ++i) {
        const size_t e = FDD_MAP + 12 * i;
        if (static_cast<uint8_t>(image[e]) == 0xFF)
            continue;
        const size_t size = 128u << image[e + 3];
        const uint32_t track =
            static_cast<uint8_t>(image[e]) * 2u + static_cast<uint8_t>(image[e + 1]);
        const std::string data = static_cast<uint8_t>(image[e + 4]) != 0xFF
                                     ? std::string(size, image[e + 4])
                                     : image.substr(get32(image, e + 8), size);
        found.emplace_back(track, static_cast<uint8_t>(image[e + 2]), data);
    }
    return in_order(found, bytes);
}
