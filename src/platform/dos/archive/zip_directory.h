#pragma once
// Inside the archive kind: the central directory of an existing ZIP archive, read so that its
// entries can go into a new version of the archive as they are stored (copied byte for byte,
// never decoded), each with where its local header, data and data descriptor lie.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008; // sizes and CRC after the data
inline constexpr uint16_t ZIP_FLAG_STRONG = 0x0040;     // strong encryption
inline constexpr uint16_t ZIP_FLAG_UTF8 = 0x0800;       // the name and comment are UTF-8
inline constexpr uint16_t ZIP_METHOD_STORED = 0;
inline constexpr uint16_t ZIP_METHOD_DEFLATED = 8;
inline constexpr uint16_t ZIP_METHOD_AES = 99; // WinZip's encryption

struct ZipEntry {
    std::string name;         // the stored bytes of the name
    std::string unicode_name; // the UTF-8 name of an Info-ZIP Unicode path field (0x7075) that
                              // belongs to this name, else ""
    uint16_t made_by;
    uint16_t needed;
    uint16_t flags;
    uint16_t method;
    uint16_t time; // packed DOS time and date
    uint16_t date;
    uint32_t crc;
    uint64_t packed;   // bytes of data as stored
    uint64_t original; // bytes once decoded
    uint16_t internal;
    uint32_t external;
    std::string central_extra; // the extra fields of the central record
    std::string comment;
    uint64_t local_at; // the local header
    uint64_t data_at;  // the data after it
    uint64_t end;      // the end of the data and of the data descriptor after them
    std::string local_extra;
};

struct ZipDirectory {
    std::vector<ZipEntry> entries; // in the order of the central directory
    std::string comment;           // the archive's own comment
};

// Reads the central directory of the ZIP archive in `fd` and the local header of every entry.
// 0; -1 with DOS_ERR_DAMAGED when it cannot be read or the entries cannot be placed (an
// archive split over disks, a directory that is not where the end record says, a local header
// that does not match its entry).
int zip_read_directory(int fd, ZipDirectory* out);

// True when the entry's data are encrypted, so that only a copy as stored can keep them.
bool zip_encrypted(const ZipEntry& e);

// The extra fields `extra` without those of the given id.
std::string zip_extra_without(const std::string& extra, uint16_t id);
