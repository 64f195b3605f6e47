// The image files attached and their volumes' states: shared by every drive that shows the
// same file, compared with the file before it is used again, and read again when another
// program changed the file, cut it, or put another file at its path.
#include "platform/dos/image/image_state.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drives.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
constexpr char DELETED_SUFFIX[] = " (deleted)";

ImageHost hosts[DOS_DRIVES];
ImageVolume volumes[DOS_DRIVES];
int shown[DOS_DRIVES];   // per drive: its volume + 1, 0 for none
bool commanding = false; // a command runs: its changes are held back until it ends

int64_t mtime_of(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void note_seen(ImageHost& h, const struct stat& st) {
    h.size = static_cast<int64_t>(st.st_size);
    h.mtime_ns = mtime_of(st);
}

// The host path of an open file, as the kernel names it now; "" for a file without a name (a
// temporary copy) or one that was deleted.
std::string path_of(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return "";
    std::string path(target, static_cast<size_t>(n));
    const size_t k = sizeof DELETED_SUFFIX - 1;
    struct stat st;
    if (path.size() > k && path.compare(path.size() - k, k, DELETED_SUFFIX) == 0 &&
        (fstat(fd, &st) != 0 || st.st_nlink == 0))
        return "";
    return path;
}

// Volume `index` of the host's file: the map of its disk and where it lies there; the count
// of the file's volumes noted. 0, -1 (no disk image, no such volume), or -2 with `why`.
int find_volume(ImageHost& h, int index, DiskMap* disk, VolumeSpot* spot,
                char (&why)[DRIVE_WHY_BYTES]) {
    struct stat st;
    if (fstat(h.fd, &st) != 0)
        return -1;
    return find_file_volume(h.fd, static_cast<uint64_t>(st.st_size), index, fat_volume_plausible,
                            disk, spot, &h.volume_count, why);
}

// The program that holds a lock on the file of device `device` and inode `inode`, from the
// FLOCK line of /proc/locks for it ("jd (pid 4711)"); or, for a POSIX lock, its holder; ""
// when no line names one (open-file-description locks report no process).
std::string lock_holder(uint64_t device, uint64_t inode) {
    FILE* f = std::fopen("/proc/locks", "re");
    if (!f)
        return "";
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    std::string flock_pid, posix_pid;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        char type[16], mode[16], access[16], pid[24], where[64];
        // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"; waiters ("1: -> FLOCK") are not
        // holders.
        if (std::strstr(line, "->") ||
            std::sscanf(line, "%*d: %15s %15s %15s %23s %63s", type, mode, access, pid, where) !=
                5 ||
            std::strcmp(where, want) != 0 || pid[0] == '-')
            continue;
        if (std::strcmp(type, "FLOCK") == 0 && flock_pid.empty())
            flock_pid = pid;
        else if (std::strcmp(type, "POSIX") == 0 && posix_pid.empty())
            posix_pid = pid;
    }
    std::fclose(f);
    const std::string pid = flock_pid.empty() ? posix_pid : flock_pid;
    if (pid.empty())
        return "";
    std::string name = "pid " + pid;
    char comm[64] = "";
    FILE* c = std::fopen(("/proc/" + pid + "/comm").c_str(), "re");
    if (c) {
        if (std::fgets(comm, sizeof comm, c))
            comm[std::strcspn(comm, "\n")] = '\0';
        std::fclose(c);
    }
    return comm[0] ? std::string(comm) + " (" + name + ")" : name;
}

// Locks the whole file against other writers twice over: flock, which another jd takes, and an
// open-file-description lock (F_OFD_SETLK), which programs that use POSIX locks see. false,
// with the reason in `h.refusal`, when another program holds either.
bool lock_file(ImageHost& h) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (flock(h.fd, LOCK_EX | LOCK_NB) == 0 && fcntl(h.fd, F_OFD_SETLK, &whole) == 0)
        return true;
    flock(h.fd, LOCK_UN);
    const std::string holder = lock_holder(h.device, h.inode);
    if (holder.empty())
        std::snprintf(h.refusal, sizeof h.refusal, "another program holds a lock on the image");
    else
        std::snprintf(h.refusal, sizeof h.refusal, "the image is held by %s", holder.c_str());
    return false;
}

int find_host(uint64_t device, uint64_t inode) {
    for (int i = 0; i < DOS_DRIVES; ++i)
        if (hosts[i].users > 0 && hosts[i].device == device && hosts[i].inode == inode)
            return i;
    return -1;
}

int free_slot_of(bool host) {
    for (int i = 0; i < DOS_DRIVES; ++i)
        if ((host ? hosts[i].users : volumes[i].users) == 0)
            return i;
    return -1;
}

// A new host for the file `src.fd` (duplicated), not yet locked. Its index, or -1.
int open_host(const DriveSource& src, const struct stat& st) {
    const int i = free_slot_of(true);
    if (i < 0)
        return -1;
    ImageHost& h = hosts[i];
    h = ImageHost{};
    h.fd = fcntl(src.fd, F_DUPFD_CLOEXEC, 0);
    if (h.fd < 0)
        return -1;
    h.device = static_cast<uint64_t>(st.st_dev);
    h.inode = static_cast<uint64_t>(st.st_ino);
    h.path = path_of(h.fd);
    note_seen(h, st);
    return i;
}

int volume_number(const ImageVolume& v) {
    return static_cast<int>(&v - volumes);
}

// Every drive that shows `v` becomes read-only, with `why`.
void read_only_drives(const ImageVolume& v, const char* why) {
    for (int d = 0; d < DOS_DRIVES; ++d)
        if (shown[d] == volume_number(v) + 1)
            set_drive_read_only(d, why);
}

bool written_by_a_drive(const ImageVolume& v) {
    for (int d = 0; d < DOS_DRIVES; ++d)
        if (shown[d] == volume_number(v) + 1 && !drive_read_only(d))
            return true;
    return false;
}

// Opens volume `v.index` of its host's file. 0; -1 when the file holds no such volume (or is
// no disk image); -2 with `why`.
int open_volume(ImageVolume& v, char (&why)[DRIVE_WHY_BYTES]) {
    ImageHost& h = hosts[v.host];
    v.usable = false;
    DiskMap disk;
    VolumeSpot spot;
    const int r = find_volume(h, v.index, &disk, &spot, why);
    if (r != 0)
        return r;
    if (fat_open(disk, spot, &v.vol, why) != 0)
        return -2;
    v.usable = true;
    return 0;
}

// The read-only marks a volume's state wants on a drive that shows it.
void mark_drive(int drive, const ImageVolume& v) {
    const ImageHost& h = hosts[v.host];
    if (v.vol.disk.read_only_why[0] != '\0')
        set_drive_read_only(drive, v.vol.disk.read_only_why);
    if (v.vol.damaged)
        set_drive_read_only(drive, v.vol.damage);
    if (h.refusal[0] != '\0')
        set_drive_read_only(drive, h.refusal);
    if (!h.writable || v.vol.disk.write_protected)
        set_drive_read_only(drive);
}

// The file at the host's path is no longer the host's file (another was renamed over it):
// the drive follows the path. true when the new file was opened in place of the old one.
bool follow_path(ImageHost& h, const struct stat& st) {
    int fd = open(h.path.c_str(), (h.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
        close(fd);
        return false;
    }
    const int old = h.fd;
    h.fd = fd;
    h.device = static_cast<uint64_t>(now.st_dev);
    h.inode = static_cast<uint64_t>(now.st_ino);
    if (h.writable && !lock_file(h))
        h.writable = false;
    close(old);
    for (int d = 0; d < DOS_DRIVES; ++d)
        if (shown[d] > 0 && volumes[shown[d] - 1].host == static_cast<int>(&h - hosts))
            set_drive_file(d, h.device, h.inode);
    return true;
}

// Reads the host's file again, every volume of it, after a change. A volume that can no longer
// be opened stays unusable, its drives read-only with the reason.
void read_again(ImageHost& h, bool refuse_all) {
    struct stat st;
    char why[DRIVE_WHY_BYTES] = "";
    const int host = static_cast<int>(&h - hosts);
    if (fstat(h.fd, &st) == 0)
        note_seen(h, st);
    h.wrote = false;
    for (ImageVolume& v : volumes) {
        if (v.users == 0 || v.host != host)
            continue;
        const bool writing = written_by_a_drive(v);
        ++v.generation;
        if (open_volume(v, why) != 0) {
            v.usable = false;
            v.vol = FatVolume{};
            read_only_drives(v, why[0] ? why : "the image file cannot be read");
        } else {
            for (int d = 0; d < DOS_DRIVES; ++d)
                if (shown[d] == volume_number(v) + 1)
                    mark_drive(d, v);
        }
        v.refusing = v.refusing || writing || refuse_all;
    }
}

// Whether the host's file changed: another file at its path, or its size or time not those
// jd left it with. `renamed` tells the first.
bool identity_changed(ImageHost& h, bool* renamed) {
    *renamed = false;
    struct stat st;
    if (!h.path.empty()) {
        if (stat(h.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (static_cast<uint64_t>(st.st_dev) != h.device ||
             static_cast<uint64_t>(st.st_ino) != h.inode)) {
            *renamed = follow_path(h, st);
            if (*renamed)
                return true;
        } else if (stat(h.path.c_str(), &st) != 0) {
            // Moved away (jd follows it where it went) or deleted (nothing is written to it).
            h.path = path_of(h.fd);
        }
    }
    if (fstat(h.fd, &st) != 0)
        return true;
    if (st.st_nlink == 0 && h.writable) {
        h.writable = false;
        std::snprintf(h.refusal, sizeof h.refusal, "the image file was deleted");
        return true;
    }
    // Since jd's own writes of data the size and time are not those noted: the look in full
    // tells.
    if (h.wrote)
        return false;
    return static_cast<int64_t>(st.st_size) != h.size || mtime_of(st) != h.mtime_ns;
}
} // namespace

int image_state_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]) {
    struct stat st;
    if (drive < 0 || drive >= DOS_DRIVES || fstat(src.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    image_state_detach(drive);
    int host = find_host(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    const bool new_host = host < 0;
    if (new_host) {
        host = open_host(src, st);
        if (host < 0)
            return -1;
    } else {
        // Attached already: look at it now, so that the new drive starts from the file.
        for (ImageVolume& v : volumes)
            if (v.users > 0 && v.host == host) {
                image_look(v, true);
                break;
            }
    }
    ImageHost& h = hosts[host];
    int vol = -1;
    for (int i = 0; i < DOS_DRIVES && vol < 0; ++i)
        if (volumes[i].users > 0 && volumes[i].host == host && volumes[i].index == src.volume)
            vol = i;
    if (vol < 0) {
        const int i = free_slot_of(false);
        int r = i < 0 || src.volume < 0 ? -1 : 0;
        if (r == 0) {
            volumes[i] = ImageVolume{};
            volumes[i].host = host;
            volumes[i].index = src.volume;
            r = open_volume(volumes[i], why);
        }
        if (r != 0) {
            if (i >= 0)
                volumes[i] = ImageVolume{};
            if (new_host) {
                close(h.fd);
                h = ImageHost{};
            }
            return r;
        }
        vol = i;
        ++h.users;
    }
    // A disk image indeed: another program writing it makes it read-only.
    if (new_host)
        h.writable = src.writable && lock_file(h);
    ++volumes[vol].users;
    shown[drive] = vol + 1;
    mark_drive(drive, volumes[vol]);
    return 0;
}

void image_state_detach(int drive) {
    if (drive < 0 || drive >= DOS_DRIVES || shown[drive] == 0)
        return;
    ImageVolume& v = volumes[shown[drive] - 1];
    if (v.users == 1)
        image_land(v); // what its last drive's command holds back goes to the file first
    shown[drive] = 0;
    if (--v.users > 0)
        return;
    ImageHost& h = hosts[v.host];
    v = ImageVolume{};
    if (--h.users > 0)
        return;
    close(h.fd);
    h = ImageHost{};
}

ImageVolume* image_volume(int drive) {
    if (drive < 0 || drive >= DOS_DRIVES || shown[drive] == 0)
        return nullptr;
    return &volumes[shown[drive] - 1];
}

ImageHost& image_host(const ImageVolume& v) {
    return hosts[v.host];
}

int image_volume_count(int drive) {
    const ImageVolume* v = image_volume(drive);
    return v ? hosts[v->host].volume_count : 0;
}

int image_look(ImageVolume& v, bool full) {
    ImageHost& h = hosts[v.host];
    if (commanding && h.looked)
        return 0;
    for (const ImageVolume& o : volumes)
        if (o.users > 0 && o.host == v.host && o.vol.unsynced)
            h.wrote = true; // jd wrote to it: its size and time are not those noted
    bool renamed = false;
    bool changed = identity_changed(h, &renamed);
    if (!changed && (full || h.wrote)) {
        for (const ImageVolume& o : volumes)
            if (o.users > 0 && o.host == v.host && o.usable && !fat_cache_matches(o.vol))
                changed = true;
    }
    if (!changed)
        return 0;
    read_again(h, renamed);
    return 1;
}

void image_wrote(ImageVolume& v) {
    struct stat st;
    if (fstat(hosts[v.host].fd, &st) == 0)
        note_seen(hosts[v.host], st);
    hosts[v.host].wrote = false;
}

void image_writing(ImageVolume& v) {
    hosts[v.host].wrote = true;
}

void image_commands_begin() {
    for (ImageVolume& v : volumes) {
        v.refusing = false;
        if (v.users > 0 && fat_holds(v.vol))
            image_land(v); // left by a command that did not end
    }
    commanding = true;
    for (ImageHost& h : hosts)
        h.looked = false;
    for (ImageVolume& v : volumes)
        if (v.users > 0)
            image_look(v, true);
    for (ImageHost& h : hosts)
        h.looked = h.users > 0;
}

bool image_in_command() {
    return commanding;
}

int image_land(ImageVolume& v) {
    if (v.users == 0 || !v.usable || !fat_holds(v.vol))
        return 0;
    ImageHost& h = hosts[v.host];
    h.looked = false;
    const int changed = image_look(v, true);
    h.looked = commanding;
    if (changed != 0 || !v.usable)
        return dos_fail(DOS_ERR_CHANGED_OUTSIDE);
    if (fat_land(v.vol) != 0) {
        // What the disk holds now is not known: the volume is read from it again.
        read_again(h, false);
        return dos_fail(DOS_ERR_WRITE_FAULT);
    }
    image_wrote(v);
    return 0;
}

int image_commands_end(int* drive) {
    int result = 0;
    for (ImageVolume& v : volumes) {
        if (image_land(v) == 0 || result != 0)
            continue;
        result = -1;
        const int error = dos_last_error();
        for (int d = 0; d < DOS_DRIVES; ++d)
            if (shown[d] == volume_number(v) + 1) {
                *drive = d;
                break;
            }
        dos_set_error(error);
    }
    commanding = false;
    for (ImageHost& h : hosts)
        h.looked = false;
    return result;
}

uint64_t image_ident(int drive) {
    const ImageVolume* v = image_volume(drive);
    if (!v)
        return 0;
    const ImageHost& h = hosts[v->host];
    return h.device << 32 ^ h.inode;
}

void image_state_reset() {
    for (int d = 0; d < DOS_DRIVES; ++d)
        image_state_detach(d);
    commanding = false;
}
