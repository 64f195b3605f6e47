#include "support/fat_image.h"
#include "support/le_bytes.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace {
uint32_t get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

void must(const std::string& command) {
    int status = 0;
    std::string out = run_tool(command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
}
} // namespace

std::string run_tool(const std::string& command, int* status) {
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void make_2hd_floppy(const std::string& path) {
    std::remove(path.c_str());
    must("mkfs.fat -S 1024 -s 1 -f 2 -r 192 -M 0xFE -F 12 -g 2/8 -C " + shell_quote(path) +
         " 1232");
}

void make_fat16_volume(const std::string& path, int kib, int sector_bytes) {
    std::remove(path.c_str());
    must("mkfs.fat -F 16 -S " + std::to_string(sector_bytes) + " -C " + shell_quote(path) + " " +
         std::to_string(kib));
}

std::string mtools_image(const std::string& path, uint64_t offset) {
    return shell_quote(offset ? path + "@@" + std::to_string(offset) : path);
}

void mcopy_in(const std::string& image, const std::string& host_file, const std::string& dos_path,
              uint64_t offset) {
    must("mcopy -i " + mtools_image(image, offset) + " " + shell_quote(host_file) + " " +
         shell_quote("::" + dos_path));
}

void mmd(const std::string& image, const std::string& dos_path, uint64_t offset) {
    must("mmd -i " + mtools_image(image, offset) + " " + shell_quote("::" + dos_path));
}

void mattrib(const std::string& image, const std::string& flags, const std::string& dos_path,
             uint64_t offset) {
    must("mattrib -i " + mtools_image(image, offset) + " " + flags + " " +
         shell_quote("::" + dos_path));
}

std::string mdir(const std::string& image, const std::string& dos_dir, uint64_t offset) {
    return run_tool("mdir -i " + mtools_image(image, offset) + " " + shell_quote("::" + dos_dir));
}

std::string mtype(const std::string& image, const std::string& dos_path, uint64_t offset) {
    return run_tool("mtype -i " + mtools_image(image, offset) + " " + shell_quote("::" + dos_path));
}

FsckResult fsck_image(const std::string& image, uint64_t offset, uint64_t length) {
    std::string target = image;
    if (offset || length) {
        target = image + ".volume";
        std::string bytes = read_at(image, offset, length);
        write_bytes(target, bytes);
    }
    FsckResult r;
    r.output = run_tool("fsck.fat -n " + shell_quote(target), &r.status);
    if (target != image)
        std::remove(target.c_str());
    return r;
}

std::string fsck_problems(const FsckResult& r) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
        end = r.output.find('\n', at);
        if (end == std::string::npos)
            end = r.output.size();
        lines.push_back(r.output.substr(at, end - at));
    }
    std::string rest;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool bad_name = i + 1 < lines.size() &&
                              lines[i + 1].find("Bad short file name") != std::string::npos &&
                              line.find_first_of("\\|") != std::string::npos;
        if (bad_name) {
            i += 1;
            while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0)
                ++i;
            continue;
        }
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
            line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos)
            continue;
        rest += line + "\n";
    }
    return rest;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_at(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

void write_at(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FatLayout fat_layout(const std::string& image, uint64_t offset) {
    std::string b = read_at(image, offset, 64);
    FatLayout f{};
    f.sector_bytes = get16(b, 11);
    f.sectors_per_cluster = static_cast<uint8_t>(b[13]);
    f.reserved = get16(b, 14);
    f.fats = static_cast<uint8_t>(b[16]);
    f.root_entries = get16(b, 17);
    f.fat_sectors = get16(b, 22);
    f.fat_offset = static_cast<uint64_t>(f.reserved) * f.sector_bytes;
    f.root_offset = f.fat_offset + static_cast<uint64_t>(f.fats) * f.fat_sectors * f.sector_bytes;
    f.data_offset = f.root_offset +
                    (f.root_entries * 32 + f.sector_bytes - 1) / f.sector_bytes * f.sector_bytes;
    f.cluster_bytes = f.sector_bytes * f.sectors_per_cluster;
    return f;
}

std::string dir_slot(const std::string& name11, uint8_t attribute, uint16_t cluster,
                     uint32_t size) {
    std::string s(32, '\0');
    s.replace(0, 11, name11.substr(0, 11));
    s[11] = static_cast<char>(attribute);
    put16(s, 22, 12 << 11 | 34 << 5);              // 12:34:00
    put16(s, 24, (1994 - 1980) << 9 | 5 << 5 | 6); // 1994-05-06
    put16(s, 26, cluster);
    put32(s, 28, size);
    return s;
}

void set_fat_entry(const std::string& image, const FatLayout& f, int bits, uint32_t cluster,
                   uint32_t value, uint64_t offset) {
    for (uint32_t k = 0; k < f.fats; ++k) {
        const uint64_t fat =
            offset + f.fat_offset + static_cast<uint64_t>(k) * f.fat_sectors * f.sector_bytes;
        if (bits == 16) {
            std::string v(2, '\0');
            put16(v, 0, value);
            write_at(image, fat + 2 * cluster, v);
            continue;
        }
        const uint64_t at = fat + cluster + cluster / 2;
        std::string pair = read_at(image, at, 2);
        uint32_t p = get16(pair, 0);
        p = cluster & 1 ? (p & 0x000F) | (value & 0xFFF) << 4 : (p & 0xF000) | (value & 0xFFF);
        put16(pair, 0, p);
        write_at(image, at, pair);
    }
}

std::vector<uint64_t> make_pc98_disk(const std::string& path,
                                     const std::vector<std::string>& volumes, bool hdi_header) {
    constexpr uint64_t SECTOR = 512, HEADS = 8, SECTORS = 17;
    constexpr uint64_t CYLINDER = SECTOR * HEADS * SECTORS;
    std::string disk(CYLINDER, '\0');
    disk[0] = static_cast<char>(0xEB); // an IPL of nothing but its signature
    disk[0x1FE] = 0x55;
    disk[0x1FF] = static_cast<char>(0xAA);
    std::vector<uint64_t> starts;
    uint64_t cylinder = 1;
    for (size_t i = 0; i < volumes.size(); ++i) {
        std::string v = read_bytes(volumes[i]);
        const uint64_t cylinders = (v.size() + CYLINDER - 1) / CYLINDER;
        v.resize(cylinders * CYLINDER, '\0');
        std::string e(32, '\0');
        e[0] = static_cast<char>(0xA0);                                // bootable MS-DOS
        e[1] = static_cast<char>(0xA1);                                // FAT16
        put16(e, 10, static_cast<uint32_t>(cylinder));                 // start: sector 0, head 0
        e[12] = static_cast<char>(SECTORS - 1);                        // end: last sector
        e[13] = static_cast<char>(HEADS - 1);                          // of the last head
        put16(e, 14, static_cast<uint32_t>(cylinder + cylinders - 1)); // of the last cylinder
        e.replace(16, 16, "MS-DOS 6.20     ");
        disk.replace(SECTOR + 32 * i, 32, e);
        starts.push_back(cylinder * CYLINDER + (hdi_header ? HDI_HEADER_BYTES : 0));
        disk += v;
        cylinder += cylinders;
    }
    std::string out;
    if (hdi_header) {
        out.assign(HDI_HEADER_BYTES, '\0');
        put32(out, 8, HDI_HEADER_BYTES);
        put32(out, 12, static_cast<uint32_t>(disk.size()));
        put32(out, 16, SECTOR);
        put32(out, 20, SECTORS);
        put32(out, 24, HEADS);
        put32(out, 28, static_cast<uint32_t>(cylinder));
    }
    write_bytes(path, out + disk);
    return starts;
}

std::string d88_wrap(const std::string& disk, uint32_t sectors, uint32_t sector_bytes) {
    constexpr size_t HEADER = 0x2B0;
    const size_t tracks = disk.size() / (static_cast<size_t>(sectors) * sector_bytes);
    std::string out(HEADER, '\0');
    out[0x1B] = 0x20;
    for (size_t t = 0; t < tracks; ++t) {
        put32(out, 0x20 + 4 * t, static_cast<uint32_t>(out.size()));
        for (size_t k = sectors; k-- > 0;) {
            std::string h(16, '\0');
            h[0] = static_cast<char>(t / 2);
            h[1] = static_cast<char>(t % 2);
            h[2] = static_cast<char>(k + 1);
            h[3] = static_cast<char>(sector_bytes == 1024 ? 3 : 2);
            put16(h, 4, sectors);
            put16(h, 14, sector_bytes);
            out += h + disk.substr((t * sectors + k) * sector_bytes, sector_bytes);
        }
    }
    put32(out, 0x1C, static_cast<uint32_t>(out.size()));
    return out;
}
