// The archive kind of drive: an archive file (LZH, ZIP, CD image, ...) read as a read-only
// volume. Directories are the archive's tree; a file opened for reading is decoded only when
// its data are read, so that its size and date cost nothing.
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/archive/archive.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint64_t KIND_TAG = 0x4A44415243480000ull; // "JDARCH", with the drive below
constexpr uint16_t SECTOR_BYTES = 512;
constexpr uint16_t CLUSTER_SECTORS = 64;
constexpr uint64_t MAX_CLUSTERS = 0xFFFF;

Archive* archives[DOS_DRIVES];

bool valid(int d) {
    return d >= 0 && d < DOS_DRIVES && archives[d];
}

// The node of the directory `comps[0 .. count)` of `drive`; -1 when it is not there. `way`,
// when given, takes the directories on the way by the DOS names the search lists them by.
int directory_node(int drive, const std::vector<DosComp>& comps, size_t count,
                   std::vector<DosComp>* way = nullptr) {
    int node = 0;
    for (size_t i = 0; i < count && node >= 0; ++i) {
        node = archive_child(archives[drive], node, comps[i].dos.c_str());
        if (node >= 0 && archive_node(archives[drive], node).attribute != DOS_ATTR_DIRECTORY)
            node = -1;
        if (node >= 0 && way)
            way->push_back({archive_node(archives[drive], node).dos, ""});
    }
    return node;
}

// The node an MS-DOS path names on an archive drive, with that drive; -1 when none.
int path_node(const char* path, int* drive) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || !valid(text.drive))
        return -1;
    *drive = text.drive;
    if (text.comps.empty())
        return 0;
    int dir = directory_node(text.drive, text.comps, text.comps.size() - 1);
    return dir < 0 ? -1 : archive_child(archives[text.drive], dir, text.comps.back().dos.c_str());
}

DosFound found_of(const ArchiveNode& n, const char* name) {
    DosFound f{};
    f.attribute = n.attribute;
    f.time = n.time;
    f.date = n.date;
    f.size = n.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n.size);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    return f;
}

// An open member. Reads from its start on, one after the other, take the data as they are
// decoded (where the format allows it), so that a copy costs no more than the decoding; any
// other read first decodes the whole member into a temporary file `fd`.
struct ArchiveFile : DosStream {
    int node = -1;
    ArchiveStream* stream = nullptr;
    uint64_t stream_pos = 0; // where the stream stands
    int fd = -1;
    bool unreadable = false;
    uint64_t pos = 0;
};

ArchiveFile* file_of(DosStream* s) {
    return static_cast<ArchiveFile*>(s);
}

// The member cannot be read (the archive layer has set the DOS error saying why).
void fail(ArchiveFile* f) {
    f->unreadable = true;
    f->failed = true;
}

bool decoded(ArchiveFile* f) {
    if (f->fd >= 0)
        return true;
    if (f->unreadable || !valid(f->drive))
        return false;
    archive_stream_close(f->stream);
    f->stream = nullptr;
    if (archive_extract(archives[f->drive], f->node, &f->fd) != 0) {
        fail(f);
        return false;
    }
    return true;
}

bool streams_here(const ArchiveFile* f) {
    return f->fd < 0 && !f->unreadable && f->pos == f->stream_pos && valid(f->drive) &&
           archive_can_stream(archives[f->drive]);
}

size_t read_streamed(ArchiveFile* f, void* buffer, size_t n) {
    if (!f->stream && archive_stream_open(archives[f->drive], f->node, &f->stream) != 0) {
        fail(f);
        return 0;
    }
    long got = archive_stream_read(f->stream, buffer, n);
    if (got < 0) {
        fail(f);
        return 0;
    }
    f->stream_pos += static_cast<uint64_t>(got);
    f->pos = f->stream_pos;
    return static_cast<size_t>(got);
}

// The size of the open member: as stated, or as decoded when the archive states none (or 0).
int64_t file_size(ArchiveFile* f) {
    if (!valid(f->drive))
        return -1;
    const ArchiveNode& n = archive_node(archives[f->drive], f->node);
    if (n.size > 0)
        return static_cast<int64_t>(n.size);
    struct stat st;
    return decoded(f) && fstat(f->fd, &st) == 0 ? st.st_size : -1;
}

int archive_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]) {
    if (drive < 0 || drive >= DOS_DRIVES)
        return -1;
    Archive* a = nullptr;
    char reason[ARCHIVE_WHY_BYTES];
    int result = archive_open(src.fd, &a, reason);
    if (result == -1)
        return -1;
    if (result != 0) {
        std::snprintf(why, sizeof why, "%s", result == -3 ? "not enough memory" : reason);
        if (result == -4)
            dos_set_error(DOS_ERR_NO_LIBRARY);
        return -2;
    }
    archive_close(archives[drive]);
    archives[drive] = a;
    set_drive_read_only(drive);
    return 0;
}

void archive_detach(int drive) {
    if (drive < 0 || drive >= DOS_DRIVES)
        return;
    archive_close(archives[drive]);
    archives[drive] = nullptr;
}

// "." and ".." of a subdirectory (with its own date and its parent's), then its entries.
int archive_search(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                   std::vector<DosFound>* out) {
    if (!valid(text.drive))
        return -1;
    const Archive* a = archives[text.drive];
    int dir = directory_node(text.drive, text.comps, count);
    if (dir < 0)
        return -1;
    out->clear();
    const ArchiveNode& d = archive_node(a, dir);
    if (dir != 0 && search_mask_allows(DOS_ATTR_DIRECTORY, mask)) {
        if (search_name_matches(templ, "."))
            out->push_back(found_of(d, "."));
        if (search_name_matches(templ, ".."))
            out->push_back(found_of(archive_node(a, d.parent), ".."));
    }
    for (int c : d.children) {
        const ArchiveNode& n = archive_node(a, c);
        if (search_name_matches(templ, n.dos) && search_mask_allows(n.attribute, mask))
            out->push_back(found_of(n, n.dos));
    }
    return 0;
}

int archive_walk_dir(int drive, const std::vector<DosComp>& comps, size_t count,
                     std::vector<DosComp>* found) {
    std::vector<DosComp> way;
    if (!valid(drive) || directory_node(drive, comps, count, &way) < 0)
        return -1;
    *found = std::move(way);
    return 0;
}

int archive_enter_dir(int drive) {
    if (!valid(drive))
        return -1;
    const std::vector<DosComp>& cwd = drive_cwd(drive);
    return directory_node(drive, cwd, cwd.size()) >= 0 ? 0 : -1;
}

// A read-only volume as large as its members unpacked, with no room left.
int archive_disk_free(int drive, DosDiskFree* out) {
    if (!valid(drive))
        return -1;
    uint64_t bytes = 0;
    for (int i = 0; i < archive_node_count(archives[drive]); ++i)
        bytes += archive_node(archives[drive], i).size;
    const uint64_t cluster = uint64_t{SECTOR_BYTES} * CLUSTER_SECTORS;
    uint64_t clusters = (bytes + cluster - 1) / cluster;
    out->avail_clusters = 0;
    out->total_clusters = static_cast<uint16_t>(clusters > MAX_CLUSTERS ? MAX_CLUSTERS : clusters);
    out->bytes_per_sector = SECTOR_BYTES;
    out->sectors_per_cluster = CLUSTER_SECTORS;
    return 0;
}

DosStream* archive_open_file(const char* path, OpenMode mode) {
    int drive = -1;
    int node = path_node(path, &drive);
    // Handles for writing open too (the copy reads a file's time through one); every write
    // through them is refused.
    if (mode == OpenMode::create || mode == OpenMode::replace || node <= 0)
        return nullptr;
    const ArchiveNode& n = archive_node(archives[drive], node);
    if (n.attribute & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME))
        return nullptr;
    if (!(n.attribute & DOS_ATTR_ARCHIVE) || n.member < 0) {
        dos_set_error(DOS_ERR_NOT_REGULAR);
        return nullptr;
    }
    auto* f = new (std::nothrow) ArchiveFile;
    if (!f)
        return nullptr;
    f->kind = &ARCHIVE_DRIVE_KIND;
    f->drive = drive;
    f->node = node;
    // A copy out takes the name as stored where it reads whole, not the DOS name's alias.
    if (n.name_exact)
        f->long_name = n.name;
    return f;
}

size_t archive_read(DosStream* s, void* buffer, size_t n) {
    ArchiveFile* f = file_of(s);
    if (streams_here(f))
        return read_streamed(f, buffer, n);
    if (!decoded(f))
        return 0;
    bool failed = false;
    size_t done = host_pread_full(f->fd, buffer, n, static_cast<off_t>(f->pos), &failed);
    f->failed = f->failed || failed;
    f->pos += done;
    return done;
}

size_t archive_write(DosStream* s, const void*, size_t) {
    s->failed = true;
    return 0;
}

int archive_seek(DosStream* s, long offset, int whence) {
    ArchiveFile* f = file_of(s);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                        : file_size(f);
    if (base < 0 || base + offset < 0)
        return -1;
    f->pos = static_cast<uint64_t>(base + offset);
    return 0;
}

long archive_tell(DosStream* s) {
    return static_cast<long>(file_of(s)->pos);
}

int archive_close_file(DosStream* s) {
    ArchiveFile* f = file_of(s);
    archive_stream_close(f->stream);
    if (f->fd >= 0)
        close(f->fd);
    delete f;
    return 0;
}

int archive_commit(DosStream* s) {
    archive_close_file(s);
    return -1;
}

int archive_get_time(DosStream* s, uint16_t* time, uint16_t* date) {
    ArchiveFile* f = file_of(s);
    if (!valid(f->drive))
        return -1;
    const ArchiveNode& n = archive_node(archives[f->drive], f->node);
    *time = n.time;
    *date = n.date;
    return 0;
}

int archive_set_time(DosStream*, uint16_t, uint16_t) {
    return -1;
}

int archive_path_change(const char*) {
    return -1;
}

int archive_pair_change(const char*, const char*) {
    return -1;
}

// A directory copied out takes its name as stored where it reads whole, as a file does.
int archive_own_name(const char* path, std::string* out) {
    int drive = -1;
    int node = path_node(path, &drive);
    if (node < 0)
        return -1;
    const ArchiveNode& n = archive_node(archives[drive], node);
    *out = node > 0 && n.name_exact ? n.name : "";
    return 0;
}

int archive_identity(const char* path, FileIdentity* out) {
    int drive = -1;
    int node = path_node(path, &drive);
    if (node < 0)
        return -1;
    *out = {KIND_TAG | static_cast<uint64_t>(drive), static_cast<uint64_t>(drive),
            static_cast<uint64_t>(node)};
    return 0;
}
} // namespace

const DriveKind ARCHIVE_DRIVE_KIND = {
    .name = "archive",
    .attach = archive_attach,
    .detach = archive_detach,
    .search = archive_search,
    .walk_dir = archive_walk_dir,
    .enter_dir = archive_enter_dir,
    .disk_free = archive_disk_free,
    .open = archive_open_file,
    .read = archive_read,
    .write = archive_write,
    .seek = archive_seek,
    .tell = archive_tell,
    .close = archive_close_file,
    .commit = archive_commit,
    .get_time = archive_get_time,
    .set_time = archive_set_time,
    .remove = archive_path_change,
    .remove_in = archive_pair_change,
    .make_dir = archive_path_change,
    .remove_dir = archive_path_change,
    .rename = archive_pair_change,
    .identity = archive_identity,
    .volumes = nullptr,
    .own_name = archive_own_name,
};
