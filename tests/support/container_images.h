#pragma once
// Disk image containers for the tests, written from their public descriptions (not by jd):
// D88 (one disk or several), NFD r0 and r1, FDD, FDI and HDI, NHD, HDD and fixed VHD around a
// disk's bytes, and the way back from each to the disk's sectors, for the tools.
#include <cstdint>
#include <string>
#include <vector>

// A sector of a floppy kept by ID, with its data and what the container says of it.
struct TestSector {
    uint8_t c, h, r, n; // n: the size code, 128 << n bytes
    std::string data;
    bool deleted = false; // read as deleted data
    uint8_t status = 0;   // of the controller's read: 0 good
};
using TestTrack = std::vector<TestSector>;

// A floppy's bytes as tracks of `sectors` sectors of `bytes` numbered from 1, cylinder by
// cylinder and head by head.
std::vector<TestTrack> tracks_of(const std::string& disk, uint32_t sectors, uint32_t bytes,
                                 uint32_t heads = 2);
// Tracks of `sectors` sectors of `bytes` filled with `byte`, for tracks of another size.
TestTrack filler_track(uint8_t c, uint8_t h, uint32_t sectors, uint32_t bytes, char byte);

// One D88 disk (a 688-byte header, then the tracks, each sector after its 16-byte header);
// several of them one after another are a D88 file of several disks. Each track's sectors are
// stored in reverse order, so that the order of the records is the reader's to find.
std::string d88_disk(const std::vector<TestTrack>& tracks, bool write_protected = false);

// NFD r0: the fixed table of 163 x 26 IDs, the data in table order.
std::string nfd_r0(const std::vector<TestTrack>& tracks);
// NFD r1: the track table, each track's IDs (and `special` reads of track 0's first sector,
// with data of 512 bytes), the data track by track.
std::string nfd_r1(const std::vector<TestTrack>& tracks, int special = 0);

// FDD: the sector map, every sector whose bytes are all one byte kept as that fill byte only,
// the others' data stored from the last sector to the first.
std::string fdd_image(const std::vector<TestTrack>& tracks);

// FDI (or HDI) and NHD around a disk's bytes: the header's words as given, the data after a
// header of `header_bytes` (a hostile size below 32 still writes the 32 bytes of words).
std::string fdi_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes, uint32_t header_bytes = 4096);
std::string nhd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes);

// HDD and fixed VHD around a hard disk's bytes; `vhd_type` 2 fixed, 3 dynamic, 4 differencing.
std::string hdd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t bytes);
std::string vhd_image(const std::string& disk, uint32_t cylinders, uint32_t heads, uint32_t sectors,
                      uint32_t vhd_type = 2);
// The one's-complement checksum of a VHD footer, its checksum field left out, and whether the
// footer at the end of `image` holds it.
uint32_t vhd_checksum(const std::string& footer);
bool vhd_footer_true(const std::string& image);

// The sectors of `bytes` of a floppy image in C/H/R order, as one string: of a D88 file (its
// disk `disk`), NFD (either revision) or FDD.
std::string d88_sectors(const std::string& image, uint32_t bytes, int disk = 0);
std::string nfd_sectors(const std::string& image, uint32_t bytes);
std::string fdd_sectors(const std::string& image, uint32_t bytes);
