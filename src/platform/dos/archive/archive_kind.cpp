// The archive kind of drive: an archive file (LZH, ZIP, CD image, ...) read as a volume.
// Directories are the archive's tree; a file opened for reading is decoded only when its data
// are read, so that its size and date cost nothing. What changes the volume is the writing
// side's (archive_edit.cpp): LZH and ZIP archives take changes, written whole at the end of a
// command.
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/archive/archive.h"
#include "platform/dos/archive/archive_drive.h"
#include "platform/dos/archive/archive_edit.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_work.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint64_t KIND_TAG = 0x4A44415243480000ull; // "JDARCH", with the drive below
constexpr uint16_t SECTOR_BYTES = 512;
constexpr uint16_t CLUSTER_SECTORS = 64;
constexpr uint64_t MAX_CLUSTERS = 0xFFFF;         // as the 16-bit figures carry them
constexpr uint64_t MAX_EXT_CLUSTERS = 0xFFFFFFFF; // as the 32-bit figures carry them
constexpr size_t PASS_BLOCK = 65536;              // decoded and passed over, on the way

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
        if (node >= 0 && !dos_is_directory(archive_node(archives[drive], node).attribute))
            node = -1;
        if (node >= 0 && way) {
            // Each directory with the name stored where its DOS name is an alias of it (what
            // the real path of a file shows).
            const ArchiveNode& n = archive_node(archives[drive], node);
            way->push_back({n.dos, n.own_spelling ? "" : n.name});
        }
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
    f.size = n.size;
    std::snprintf(f.name, sizeof f.name, "%s", name);
    return f;
}

// An open member, read as it is decoded: a copy out decodes it once, straight into where it
// goes. The decoder reads on from the start; a read further on decodes up to there, a read
// before where it stands starts it again from the start. From the first such read on, what it
// decodes is kept in a temporary file when TMPDIR (or memory, for a small member) has room for
// the whole member, so that any later read before where it stands reads that file instead.
struct ArchiveFile : DosStream {
    int node = -1;
    ArchiveStream* stream = nullptr;
    uint64_t stream_pos = 0; // where the decoder stands: the bytes before it have been decoded
    int kept = -1;           // the temporary file of the bytes before stream_pos, or -1
    uint64_t pos = 0;
    int64_t size = -1; // the member's size, once known
    bool unreadable = false;
};

ArchiveFile* file_of(DosStream* s) {
    return static_cast<ArchiveFile*>(s);
}

// The member cannot be read (the archive layer has set the DOS error saying why).
void fail(ArchiveFile* f) {
    f->unreadable = true;
    f->failed = true;
}

// The size as far as it is known, for the progress of the decoding.
uint64_t size_for_progress(const ArchiveFile* f) {
    const uint64_t stated = archive_node(archives[f->drive], f->node).size;
    const uint64_t known = f->size >= 0 ? static_cast<uint64_t>(f->size) : stated;
    return known > f->stream_pos ? known : f->stream_pos;
}

// The next step of long decoding: false, the read stopped, when the user asked for it.
bool go_on(ArchiveFile* f) {
    if (dos_work_step(f->stream_pos, size_for_progress(f)))
        return true;
    f->stopped = true;
    return false;
}

// Up to `n` bytes from where the decoder stands, kept in the temporary file too when there is
// one: how many (0 at the end), or -1 when the member fails.
long decode(ArchiveFile* f, char* buffer, size_t n) {
    if (!f->stream && archive_stream_open(archives[f->drive], f->node, &f->stream) != 0) {
        fail(f);
        return -1;
    }
    long got = archive_stream_read(f->stream, buffer, n);
    if (got < 0) {
        fail(f);
        return -1;
    }
    bool failed = false;
    if (f->kept >= 0 && got > 0 &&
        pwrite(f->kept, buffer, static_cast<size_t>(got), static_cast<off_t>(f->stream_pos)) != got)
        failed = true;
    if (failed) {
        // The temporary file ran out of room: reads before the decoder start it again instead.
        close(f->kept);
        f->kept = -1;
    }
    f->stream_pos += static_cast<uint64_t>(got);
    return got;
}

// Starts the decoder again from the start, with a temporary file to keep what it decodes
// when there is room for the whole member.
void start_again(ArchiveFile* f) {
    archive_stream_close(f->stream);
    f->stream = nullptr;
    f->stream_pos = 0;
    const uint64_t size = archive_node(archives[f->drive], f->node).size;
    if (f->kept < 0 && size > 0 && (size <= HOST_MEMORY_FILE_BYTES || size <= host_temp_space()))
        f->kept = host_temp_file(size, true);
}

// Decodes and passes over what lies before `target`. false when the member failed or the
// user stopped the decoding; true also when the member ends before `target`.
bool decode_to(ArchiveFile* f, uint64_t target) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[PASS_BLOCK]);
    if (!block) {
        dos_set_error(DOS_ERR_NO_MEMORY);
        return false;
    }
    while (f->stream_pos < target) {
        const uint64_t left = target - f->stream_pos;
        const long got = decode(f, block.get(), left < PASS_BLOCK ? left : PASS_BLOCK);
        if (got < 0)
            return false;
        if (got == 0) {
            f->size = static_cast<int64_t>(f->stream_pos);
            return true;
        }
        if (!go_on(f))
            return false;
    }
    return true;
}

// The size of the open member: as stated, or as decoded to its end when the archive states
// none (or 0).
int64_t file_size(ArchiveFile* f) {
    if (!valid(f->drive))
        return -1;
    if (f->size >= 0)
        return f->size;
    const ArchiveNode& n = archive_node(archives[f->drive], f->node);
    if (n.size > 0)
        return f->size = static_cast<int64_t>(n.size);
    if (f->unreadable || !decode_to(f, UINT64_MAX))
        return -1;
    return f->size;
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
    edit_attach(drive, src, a);
    return 0;
}

void archive_detach(int drive) {
    if (drive < 0 || drive >= DOS_DRIVES)
        return;
    edit_detach(drive);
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
        if (!search_name_matches(templ, n.dos) || !search_mask_allows(n.attribute, mask))
            continue;
        out->push_back(found_of(n, n.dos));
        if (!n.own_spelling)
            out->back().long_name = n.name;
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

// A read-only volume as large as its members unpacked, with no room left: its clusters, at
// most `limit` of them.
uint64_t volume_clusters(int drive, uint64_t limit) {
    uint64_t bytes = 0;
    for (int i = 0; i < archive_node_count(archives[drive]); ++i) {
        const uint64_t size = archive_node(archives[drive], i).size;
        bytes = size > UINT64_MAX - bytes ? UINT64_MAX : bytes + size;
    }
    const uint64_t cluster = uint64_t{SECTOR_BYTES} * CLUSTER_SECTORS;
    const uint64_t clusters = bytes / cluster + (bytes % cluster != 0);
    return clusters > limit ? limit : clusters;
}

int archive_disk_free(int drive, DosDiskFree* out) {
    if (!valid(drive))
        return -1;
    out->avail_clusters = 0;
    out->total_clusters = static_cast<uint16_t>(volume_clusters(drive, MAX_CLUSTERS));
    out->bytes_per_sector = SECTOR_BYTES;
    out->sectors_per_cluster = CLUSTER_SECTORS;
    return 0;
}

// The same in the 32-bit figures, which hold the size of an archive of many gigabytes.
int archive_ext_disk_free(int drive, DosExtDiskFree* out) {
    if (!valid(drive))
        return -1;
    out->avail_clusters = 0;
    out->total_clusters = static_cast<uint32_t>(volume_clusters(drive, MAX_EXT_CLUSTERS));
    out->bytes_per_sector = SECTOR_BYTES;
    out->sectors_per_cluster = CLUSTER_SECTORS;
    return 0;
}

DosStream* archive_open_file(const char* path, OpenMode mode) {
    int drive = -1;
    int node = path_node(path, &drive);
    // A file being written is the writing side's; handles for writing open an existing member
    // too (the copy reads a file's time through one), but every write through them is refused.
    if (mode == OpenMode::create || mode == OpenMode::replace)
        return edit_open(path, mode == OpenMode::create);
    if (node <= 0)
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

// Reads from the temporary file what it keeps, and from the decoder the rest, starting it
// again for what lies before it and decoding up to where the read begins.
size_t archive_read(DosStream* s, void* buffer, size_t n) {
    ArchiveFile* f = file_of(s);
    f->stopped = false;
    if (f->unreadable || !valid(f->drive))
        return 0;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        if (f->kept >= 0 && f->pos < f->stream_pos) {
            const uint64_t kept = f->stream_pos - f->pos;
            const size_t want = kept < n - done ? static_cast<size_t>(kept) : n - done;
            bool failed = false;
            const size_t got =
                host_pread_full(f->kept, out + done, want, static_cast<off_t>(f->pos), &failed);
            f->pos += got;
            done += got;
            if (got < want) {
                dos_set_error(DOS_ERR_READ_FAULT);
                fail(f);
                break;
            }
            continue;
        }
        if (f->pos < f->stream_pos)
            start_again(f);
        if (f->pos > f->stream_pos && !decode_to(f, f->pos))
            break;
        if (f->pos != f->stream_pos)
            break; // the member ends before the place read
        const long got = decode(f, out + done, n - done);
        if (got <= 0)
            break;
        f->pos += static_cast<uint64_t>(got);
        done += static_cast<size_t>(got);
        if (!go_on(f))
            break;
    }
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
    if (f->kept >= 0)
        close(f->kept);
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

int archive_recognise_file(int fd) {
    return archive_recognise(fd);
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
            edit_identity(drive, node)};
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
    .remove = edit_remove,
    .make_dir = edit_make_dir,
    .remove_dir = edit_remove_dir,
    .rename = edit_rename,
    .identity = archive_identity,
    .volumes = nullptr,
    .copy_target = edit_copy_target,
    .open_copy = edit_open_copy,
    .ext_disk_free = archive_ext_disk_free,
    .recognise = archive_recognise_file,
    .finish_changes = edit_finish,
    .create = edit_create,
    .own_name = archive_own_name,
};

Archive* drive_archive(int drive) {
    return valid(drive) ? archives[drive] : nullptr;
}

void set_drive_archive(int drive, Archive* a) {
    if (drive < 0 || drive >= DOS_DRIVES)
        return;
    if (archives[drive] != a)
        archive_close(archives[drive]);
    archives[drive] = a;
}

int archive_path_node(const char* path, int* drive) {
    return path_node(path, drive);
}

int archive_dir_node(int drive, const std::vector<DosComp>& comps, size_t count) {
    return valid(drive) ? directory_node(drive, comps, count) : -1;
}

int archive_stream_node(const DosStream* s) {
    return s && s->kind == &ARCHIVE_DRIVE_KIND ? static_cast<const ArchiveFile*>(s)->node : -1;
}
