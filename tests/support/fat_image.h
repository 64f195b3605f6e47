#pragma once
// Disk images for the tests, made and checked with the real tools: mkfs.fat and fsck.fat of
// dosfstools, and mtools (mcopy, mdir, mtype, mmd, mattrib) with "IMAGE@@OFFSET" for a volume
// inside a disk. Images with containers (HDI, FDI, NHD, D88) and partition tables are put together
// here from a volume made by mkfs.fat.
#include <cstdint>
#include <string>
#include <vector>

// Runs a shell command; its standard output and error together, and its exit status.
std::string run_tool(const std::string& command, int* status = nullptr);

// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

// A PC-98 2HD floppy (1,261,568 bytes, 1,024-byte sectors) formatted by mkfs.fat.
void make_2hd_floppy(const std::string& path);
// A FAT16 volume of `kib` KiB with `sector_bytes` logical sectors, formatted by mkfs.fat.
void make_fat16_volume(const std::string& path, int kib, int sector_bytes = 512);

// The mtools image argument: "PATH" or "PATH@@OFFSET".
std::string mtools_image(const std::string& path, uint64_t offset = 0);

// mtools and fsck on an image (at `offset` for a volume inside a disk).
void mcopy_in(const std::string& image, const std::string& host_file, const std::string& dos_path,
              uint64_t offset = 0);
void mmd(const std::string& image, const std::string& dos_path, uint64_t offset = 0);
// Sets or clears attribute bits of an entry, a directory included: `flags` as mattrib takes
// them ("+h", "+r +s", "-a").
void mattrib(const std::string& image, const std::string& flags, const std::string& dos_path,
             uint64_t offset = 0);
std::string mdir(const std::string& image, const std::string& dos_dir, uint64_t offset = 0);
std::string mtype(const std::string& image, const std::string& dos_path, uint64_t offset = 0);

struct FsckResult {
    int status;
    std::string output;
};
// fsck.fat -n of a volume; a volume inside a disk is first copied out whole.
FsckResult fsck_image(const std::string& image, uint64_t offset = 0, uint64_t length = 0);

// What fsck reported beyond its own lines (version, summary, "Leaving filesystem unchanged")
// and beyond its "bad short file name" reports for names with a backslash or a bar, which are
// Shift-JIS names with the trail byte 0x5C or 0x7C that MS-DOS accepts. "" when clean.
std::string fsck_problems(const FsckResult& r);

// Whole files as bytes, and bytes at an offset of a file.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_at(const std::string& path, uint64_t offset, size_t n);
void write_at(const std::string& path, uint64_t offset, const std::string& bytes);

// The layout of a FAT volume as its boot sector gives it.
struct FatLayout {
    uint32_t sector_bytes, sectors_per_cluster, reserved, fats, root_entries, fat_sectors;
    uint64_t fat_offset, root_offset, data_offset;
    uint32_t cluster_bytes;
};
FatLayout fat_layout(const std::string& image, uint64_t offset = 0);

// The 32-byte slot of a directory entry: an 11-byte stored name, attribute, first cluster,
// size, and a fixed date.
std::string dir_slot(const std::string& name11, uint8_t attribute, uint16_t cluster, uint32_t size);

// Sets FAT12 or FAT16 entry `cluster` to `value` in every FAT copy.
void set_fat_entry(const std::string& image, const FatLayout& f, int bits, uint32_t cluster,
                   uint32_t value, uint64_t offset = 0);

// A hard disk of 512-byte sectors, 8 heads and 17 sectors a track, its IPL in sector 0 and
// a PC-98 partition table in sector 1 with one partition per volume, each starting at a
// cylinder boundary. The volumes are images made by mkfs.fat. Returns the disk offset of each
// volume. With `hdi_header` the disk is written after a 4,096-byte HDI header.
std::vector<uint64_t> make_pc98_disk(const std::string& path,
                                     const std::vector<std::string>& volumes, bool hdi_header);
inline constexpr uint64_t HDI_HEADER_BYTES = 4096;

// A D88 image of the disk `disk`: tracks of `sectors` sectors of `sector_bytes` bytes, each
// track's sectors stored in reverse order of their record numbers (so that the disk is not
// one run of the file), media type 2HD.
std::string d88_wrap(const std::string& disk, uint32_t sectors, uint32_t sector_bytes);
