// Whole image files for the command line: blank images made, and an image's disk written
// sector for sector into the container another file name asks for. The new file is written
// beside under a temporary name, synced, and linked into place by a rename that never replaces
// a file; the directory is synced after.
#include "platform/dos/image/image_media.h"
#include "platform/dos/image/blank_disk.h"
#include "platform/dos/image/disk_container.h"
#include "platform/dos/image/fat_volume.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Why = char[DRIVE_WHY_BYTES];
using Line = char[DRIVE_WHY_BYTES + 256]; // a reason with the name of the file it is about

constexpr char IMAGE_NAMES[] = ".fdi .d88 .nfd .fdd .hdm .img .hdi .nhd .hdd .vhd";

// The extension of the path's last component in lower case, with its dot ("" for none).
std::string extension_of(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    std::string ext = dot && dot != name ? dot : "";
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// True when the space-separated `list` holds `ext`.
bool names(const char* list, const std::string& ext) {
    const size_t n = ext.size();
    for (const char* p = std::strstr(list, ext.c_str()); n > 0 && p;
         p = std::strstr(p + 1, ext.c_str()))
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' '))
            return true;
    return false;
}

// The container the extension asks for, for a floppy or for a hard disk; nullptr for none.
const DiskContainer* container_for(const std::string& ext, bool floppy) {
    for (size_t i = 0; i < DISK_CONTAINER_COUNT; ++i) {
        const DiskContainer* c = DISK_CONTAINERS[i];
        if (names(floppy ? c->floppy_names : c->hard_names, ext))
            return c;
    }
    return nullptr;
}

void copy_why(char* out, size_t size, const char* text) {
    if (size > 0)
        std::snprintf(out, size, "%s", text);
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Links the finished file `temp` as `path` unless a file of that name exists. 0, or -1 with
// errno (EEXIST when one does).
int link_new(const std::string& temp, const char* path) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the exclusive rename: a hard link fails on an existing name too.
    if (link(temp.c_str(), path) != 0)
        return -1;
    unlink(temp.c_str());
    return 0;
}

// Makes the new file `path` by `write(fd, why)` into a temporary file beside it. 0, or -1 with
// `why`; the temporary file is gone either way.
template <typename Write>
int write_new_file(const char* path, Write write, Why& why) {
    static unsigned serial = 0;
    const std::string dir = directory_of(path);
    const char* slash = std::strrchr(path, '/');
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = dir + "/." + (slash ? slash + 1 : path) + "." + std::to_string(getpid()) + "." +
               std::to_string(++serial) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        std::snprintf(why, sizeof why, "cannot write in %s: %s", dir.c_str(), std::strerror(errno));
        return -1;
    }
    int r = write(fd, why);
    if (r == 0 && fsync(fd) != 0) {
        std::snprintf(why, sizeof why, "%s", std::strerror(errno));
        r = -1;
    }
    if (close(fd) != 0 && r == 0) {
        std::snprintf(why, sizeof why, "%s", std::strerror(errno));
        r = -1;
    }
    if (r == 0 && link_new(temp, path) != 0) {
        std::snprintf(why, sizeof why, "%s",
                      errno == EEXIST ? "the file exists" : std::strerror(errno));
        r = -1;
    }
    unlink(temp.c_str()); // after the rename, no file of that name is left
    if (r == 0) {
        const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            fsync(d);
            close(d);
        }
    }
    return r;
}

// The type argument in upper case, for the floppy kinds' names.
std::string upper(const char* text) {
    std::string s = text;
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A hard disk's size in MB from its decimal digits; false when it is not one.
bool megabytes_of(const char* text, uint32_t* out) {
    if (!*text || std::strlen(text) > 5 || std::strspn(text, "0123456789") != std::strlen(text))
        return false;
    *out = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return true;
}

int blank_of(const char* type, const std::string& ext, BlankDisk* blank,
             const DiskContainer** container, Why& why) {
    const DiskContainer* floppy = container_for(ext, true);
    const DiskContainer* hard = container_for(ext, false);
    if (!floppy && !hard) {
        std::snprintf(why, sizeof why, "not an image name (%s)", IMAGE_NAMES);
        return -1;
    }
    if (!type && !floppy) {
        std::snprintf(why, sizeof why, "a hard disk's size is needed: %u to %u (MB)",
                      BLANK_HARD_MIN_MB, BLANK_HARD_MAX_MB);
        return -1;
    }
    const std::string t = upper(type ? type : "2HD");
    uint32_t mb = 0;
    if (blank_floppy(t.c_str(), blank)) {
        *container = floppy;
        if (!floppy)
            std::snprintf(why, sizeof why, "%s holds hard disks: give a size of %u to %u (MB)",
                          ext.c_str(), BLANK_HARD_MIN_MB, BLANK_HARD_MAX_MB);
    } else if (megabytes_of(t.c_str(), &mb)) {
        *container = hard;
        if (!hard)
            std::snprintf(why, sizeof why, "%s holds floppies: 2HD, 1.44M, 640K or 720K",
                          ext.c_str());
        else if (!blank_hard_disk(mb, blank))
            std::snprintf(why, sizeof why, "a hard disk of %u to %u MB, not %s", BLANK_HARD_MIN_MB,
                          BLANK_HARD_MAX_MB, t.c_str());
    } else {
        std::snprintf(why, sizeof why, "no disk of type %s: 2HD, 1.44M, 640K, 720K or a size in MB",
                      t.c_str());
        return -1;
    }
    return *container && why[0] == '\0' ? 0 : -1;
}

// One disk of the file being converted, and where each of its sectors' data begins in the
// stream of the disk's bytes.
struct SourceDisk {
    DiskMap map;
    std::vector<uint64_t> starts; // of each of map.ids
    uint64_t bytes = 0;
};

struct ConvertSource {
    int fd;
    std::vector<SourceDisk> disks;
};

// Bytes of a disk kept by sector IDs, from every sector (of whatever size) in order.
int read_ids(const SourceDisk& d, int fd, uint64_t offset, uint8_t* p, size_t n) {
    size_t i = static_cast<size_t>(std::upper_bound(d.starts.begin(), d.starts.end(), offset) -
                                   d.starts.begin() - 1);
    for (size_t done = 0; done < n; ++i) {
        if (i >= d.map.ids.size())
            return -1;
        const DiskSector& s = d.map.ids[i];
        const uint64_t within = offset + done - d.starts[i];
        const size_t part = static_cast<size_t>(std::min<uint64_t>(s.bytes - within, n - done));
        if (s.fill >= 0)
            std::memset(p + done, s.fill, part);
        else if (!read_exact(fd, s.file_offset + within, p + done, part))
            return -1;
        done += part;
    }
    return 0;
}

int read_converted(void* context, uint64_t offset, void* buffer, size_t n) {
    const auto* c = static_cast<const ConvertSource*>(context);
    auto* p = static_cast<uint8_t*>(buffer);
    for (const SourceDisk& d : c->disks) {
        if (n == 0)
            return 0;
        if (offset >= d.bytes) {
            offset -= d.bytes;
            continue;
        }
        const size_t part = static_cast<size_t>(std::min<uint64_t>(n, d.bytes - offset));
        const int r = d.map.ids.empty() ? disk_read(d.map, offset, p, part)
                                        : read_ids(d, c->fd, offset, p, part);
        if (r != 0)
            return -1;
        p += part, n -= part, offset = 0;
    }
    return n == 0 ? 0 : -1;
}

// The geometry of a disk kept by sector IDs when every track is alike: tracks from 0 on, one
// or two heads, each track the same count of sectors of one size numbered from 1 in order.
void regular_geometry(DiskShape* s) {
    const std::vector<DiskSector>& ids = s->ids;
    const uint32_t heads =
        std::any_of(ids.begin(), ids.end(), [](const DiskSector& d) { return d.h == 1; }) ? 2 : 1;
    uint32_t per_track = 0;
    while (per_track < ids.size() && ids[per_track].track == ids[0].track)
        ++per_track;
    const uint32_t tracks = per_track ? static_cast<uint32_t>(ids.size() / per_track) : 0;
    bool alike = per_track > 0 && ids.size() % per_track == 0 && tracks % heads == 0;
    for (size_t i = 0; alike && i < ids.size(); ++i) {
        const DiskSector& d = ids[i];
        const uint32_t t = static_cast<uint32_t>(i / per_track);
        alike = d.track == t && d.c == t / heads && d.h == t % heads && d.r == i % per_track + 1 &&
                d.bytes == ids[0].bytes;
    }
    if (!alike)
        return;
    s->sector_bytes = ids[0].bytes, s->heads = heads, s->sectors = per_track;
    s->cylinders = tracks / heads;
}

// The shape of a disk as it will be written: every sector of a disk kept by IDs; the whole of
// a disk stored whole, with its geometry, and a floppy's IDs from that.
DiskShape shape_of(const SourceDisk& d) {
    DiskShape s;
    s.floppy = d.map.floppy;
    s.media = d.map.media;
    s.bytes = d.bytes;
    if (!d.map.ids.empty()) {
        s.ids = d.map.ids;
        regular_geometry(&s);
        return s;
    }
    uint32_t bytes = 0, heads = 0, sectors = 0;
    s.sector_bytes = d.map.sector_bytes ? d.map.sector_bytes : 512;
    if (disk_geometry(d.map, fat_volume_plausible, &bytes, &heads, &sectors)) {
        s.sector_bytes = bytes, s.heads = heads, s.sectors = sectors;
        s.cylinders =
            static_cast<uint32_t>(d.bytes / (static_cast<uint64_t>(bytes) * heads * sectors));
    }
    if (s.floppy && s.heads &&
        static_cast<uint64_t>(s.cylinders) * s.heads * s.sectors * s.sector_bytes == d.bytes)
        s.ids = uniform_ids(s.cylinders, s.heads, s.sectors, s.sector_bytes);
    return s;
}

// Reads disk `disk` of the open image into `out`. 0, or -1 with `why`.
int source_disk(int fd, uint64_t size, int disk, SourceDisk* out, Why& why) {
    const int r = read_disk_map(fd, size, disk, fat_volume_plausible, &out->map, why);
    if (r == -1)
        std::snprintf(why, sizeof why, "not a disk image jd knows");
    if (r != 0)
        return -1;
    uint64_t at = 0;
    for (const DiskSector& s : out->map.ids) {
        out->starts.push_back(at);
        at += s.bytes;
    }
    out->bytes = out->map.ids.empty() ? out->map.size : at;
    return 0;
}

// "FILE:N" names disk N of FILE when no file of the whole name exists.
std::string split_disk(const char* in, int* disk) {
    struct stat st;
    *disk = -1;
    const char* colon = std::strrchr(in, ':');
    if (stat(in, &st) == 0 || !colon || colon[1] == '\0' || std::strlen(colon + 1) > 3 ||
        std::strspn(colon + 1, "0123456789") != std::strlen(colon + 1))
        return in;
    *disk = std::atoi(colon + 1) - 1;
    return std::string(in, static_cast<size_t>(colon - in));
}

// Reads the disk (or every disk) of `in` to be written into `out`, and the container out's
// extension names. 0, or -1 with `why`, which names the file it is about.
int convert_open(int fd, const char* in, const char* out, int disk, ConvertSource* src,
                 const DiskContainer** container, Line& why) {
    struct stat st;
    Why inner = "";
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::snprintf(why, sizeof why, "%s: not a regular file", in);
        return -1;
    }
    SourceDisk first;
    if (source_disk(fd, static_cast<uint64_t>(st.st_size), disk < 0 ? 0 : disk, &first, inner) !=
        0) {
        std::snprintf(why, sizeof why, "%s: %s", in, inner);
        return -1;
    }
    if (disk > 0 && disk >= first.map.disks) {
        std::snprintf(why, sizeof why, "%s: the image holds no disk %d", in, disk + 1);
        return -1;
    }
    const std::string ext = extension_of(out);
    *container = container_for(ext, first.map.floppy);
    if (!*container) {
        const DiskContainer* other = container_for(ext, !first.map.floppy);
        if (other)
            std::snprintf(why, sizeof why, "%s: %s holds %s, the disk is a %s", out, ext.c_str(),
                          first.map.floppy ? "hard disks" : "floppies",
                          first.map.floppy ? "floppy" : "hard disk");
        else
            std::snprintf(why, sizeof why, "%s: not an image name (%s)", out, IMAGE_NAMES);
        return -1;
    }
    const int disks = first.map.disks;
    src->disks.push_back(first);
    if (disk >= 0 || disks == 1)
        return 0;
    if (*container != &D88_CONTAINER) {
        std::snprintf(why, sizeof why, "%s holds %d disks, %s one: name it as %s:N", in, disks,
                      ext.c_str(), in);
        return -1;
    }
    for (int k = 1; k < disks; ++k) {
        SourceDisk more;
        if (source_disk(fd, static_cast<uint64_t>(st.st_size), k, &more, inner) != 0) {
            std::snprintf(why, sizeof why, "%s: %s", in, inner);
            return -1;
        }
        src->disks.push_back(more);
    }
    return 0;
}
} // namespace

int make_disk_image(const char* path, const char* type, char* why_out, size_t why_size) {
    Why why = "";
    BlankDisk blank;
    const DiskContainer* container = nullptr;
    struct stat st;
    int r = blank_of(type, extension_of(path), &blank, &container, why);
    if (r == 0 && lstat(path, &st) == 0) {
        std::snprintf(why, sizeof why, "the file exists");
        r = -1;
    }
    if (r == 0)
        r = write_new_file(
            path,
            [&](int fd, Why& w) {
                return container->write(fd, &blank.shape, 1, blank_source(blank), w);
            },
            why);
    if (r != 0)
        copy_why(why_out, why_size, why);
    return r;
}

int convert_disk_image(const char* in, const char* out, char* why_out, size_t why_size) {
    Line why = "";
    int disk;
    const std::string in_path = split_disk(in, &disk);
    ConvertSource src{open(in_path.c_str(), O_RDONLY | O_CLOEXEC), {}};
    const DiskContainer* container = nullptr;
    struct stat a, b;
    int r = -1;
    if (src.fd < 0)
        std::snprintf(why, sizeof why, "%s: %s", in_path.c_str(), std::strerror(errno));
    else if (fstat(src.fd, &a) == 0 && stat(out, &b) == 0 && a.st_dev == b.st_dev &&
             a.st_ino == b.st_ino)
        std::snprintf(why, sizeof why, "%s and %s are the same file", in_path.c_str(), out);
    else if (lstat(out, &b) == 0)
        std::snprintf(why, sizeof why, "%s: the file exists", out);
    else
        r = convert_open(src.fd, in_path.c_str(), out, disk, &src, &container, why);
    if (r == 0) {
        std::vector<DiskShape> shapes;
        for (const SourceDisk& d : src.disks)
            shapes.push_back(shape_of(d));
        Why inner = "";
        r = write_new_file(
            out,
            [&](int fd, Why& w) {
                return container->write(fd, shapes.data(), static_cast<int>(shapes.size()),
                                        {&src, read_converted}, w);
            },
            inner);
        if (r != 0)
            std::snprintf(why, sizeof why, "%s: %s", out, inner);
    }
    if (src.fd >= 0)
        close(src.fd);
    if (r != 0)
        copy_why(why_out, why_size, why);
    return r;
}
