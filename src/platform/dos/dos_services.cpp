// The file and entry services of dos.h and stream.h, each handed to the kind of the drive its
// path names: streams, delete, make and remove directory, rename, identities and the
// same-file test, the times of entries, and disk space. Changes to a read-only drive are refused
// here, for every kind alike, and every change made is counted here, for every kind alike.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/stream.h"

#include <cstring>

namespace {
uint32_t change_count;

// The kind of the drive `path` names, when changes may be made there. The reason of a failure
// is set beforehand for the kinds that give none of their own.
const DriveKind* writable_kind(const char* path) {
    const int drive = drive_of_path(path);
    const DriveKind* kind = drive_kind(drive);
    const bool read_only = drive_read_only(drive);
    dos_set_error(!kind ? DOS_ERR_NOT_READY : read_only ? DOS_ERR_WRITE_PROTECT : DOS_ERR_GENERAL);
    return read_only ? nullptr : kind;
}

DosStream* open_on(const DriveKind* kind, const char* path, OpenMode mode) {
    DosStream* s = kind ? kind->open(path, mode) : nullptr;
    if (s)
        s->drive = drive_of_path(path);
    return s;
}
} // namespace

int counted_change(int result) {
    if (result == 0)
        ++change_count;
    return result;
}

uint32_t dos_change_count() {
    return change_count;
}

int drive_of_path(const char* path) {
    if (path[0] != '\0' && path[1] == ':') {
        const char c = path[0];
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a';
        return -1;
    }
    return current_drive();
}

DosStream* dos_fopen(const char* path, const char* mode) {
    if (std::strcmp(mode, "rb") == 0)
        return open_on(drive_kind(drive_of_path(path)), path, OpenMode::read);
    if (std::strcmp(mode, "wb") == 0) {
        DosStream* s = open_on(writable_kind(path), path, OpenMode::create);
        counted_change(s ? 0 : -1);
        return s;
    }
    return nullptr;
}

DosStream* dos_fopen_replace(const char* path) {
    return open_on(writable_kind(path), path, OpenMode::replace);
}

size_t dos_fread(void* buffer, size_t n, DosStream* s) {
    return s->kind->read(s, buffer, n);
}

bool dos_fstalled(const DosStream* s) {
    return s && s->stalled;
}

bool dos_fstopped(const DosStream* s) {
    return s && s->stopped;
}

bool dos_ferror(const DosStream* s) {
    return s->failed;
}

const char* dos_flong_name(const DosStream* s) {
    return s ? s->long_name.c_str() : "";
}

int dos_fseek(DosStream* s, long offset, int whence) {
    s->ended = false;
    return s->kind->seek(s, offset, whence);
}

long dos_ftell(DosStream* s) {
    return s->kind->tell(s);
}

int dos_fclose(DosStream* s) {
    if (!s)
        return -1;
    forget_copy_source(s);
    return s->kind->close(s);
}

int dos_fcommit(DosStream* s) {
    return s ? counted_change(s->kind->commit(s)) : -1;
}

int dos_delete(const char* path) {
    const DriveKind* kind = writable_kind(path);
    return kind ? counted_change(kind->remove(path)) : -1;
}

int dos_make_dir(const char* path) {
    const DriveKind* kind = writable_kind(path);
    return kind ? counted_change(kind->make_dir(path)) : -1;
}

int dos_remove_dir(const char* path) {
    const DriveKind* kind = writable_kind(path);
    return kind ? counted_change(kind->remove_dir(path)) : -1;
}

int dos_rename(const char* old_path, const char* new_path) {
    const DriveKind* kind = writable_kind(old_path);
    if (!kind || drive_of_path(old_path) != drive_of_path(new_path))
        return -1;
    return counted_change(kind->rename(old_path, new_path));
}

int dos_identity(const char* path, FileIdentity* out) {
    const DriveKind* kind = drive_kind(drive_of_path(path));
    return kind ? kind->identity(path, out) : -1;
}

int dos_same_file(const char* a, const char* b) {
    FileIdentity ia, ib;
    if (dos_identity(a, &ia) != 0)
        return -1;
    if (dos_identity(b, &ib) != 0)
        return 0;
    return ia.kind_tag == ib.kind_tag && ia.a == ib.a && ia.b == ib.b ? 1 : 0;
}

// A kind that keeps times of its own gives them; any other the packed time of its search.
int dos_get_entry_stamp(const char* path, DosStamp* out) {
    const DriveKind* kind = drive_kind(drive_of_path(path));
    if (kind && kind->entry_stamp)
        return kind->entry_stamp(path, out);
    DosSearchRecord rec;
    if (!kind || dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    const time_t t = unpack_dos_time(rec.time, rec.date);
    if (t == static_cast<time_t>(-1))
        return dos_fail(DOS_ERR_GENERAL);
    *out = {static_cast<int64_t>(t), 0};
    return 0;
}

int dos_set_entry_stamp(const char* path, const DosStamp& stamp) {
    const DriveKind* kind = writable_kind(path);
    if (!kind || !kind->set_entry_stamp)
        return -1;
    return kind->set_entry_stamp(path, stamp);
}

int dos_disk_free(int drive, DosDiskFree* out) {
    if (drive < 0 || drive > DOS_DRIVES)
        return -1;
    const int d = drive == 0 ? current_drive() : drive - 1;
    const DriveKind* kind = drive_kind(d);
    return kind ? kind->disk_free(d, out) : -1;
}

int dos_volume_label(int drive, char out[DOS_LABEL_BYTES]) {
    if (drive < 0 || drive > DOS_DRIVES)
        return -1;
    const int d = drive == 0 ? current_drive() : drive - 1;
    const DriveKind* kind = drive_kind(d);
    return kind && kind->volume_label ? kind->volume_label(d, out) : -1;
}

// A kind may give its own 32-bit figures (a host drive, its file system's); every other kind
// holds a volume small enough for the 16-bit figures, which carry over as they are.
int dos_ext_disk_free(int drive, DosExtDiskFree* out) {
    if (drive < 0 || drive > DOS_DRIVES)
        return -1;
    const int d = drive == 0 ? current_drive() : drive - 1;
    const DriveKind* kind = drive_kind(d);
    if (kind && kind->ext_disk_free)
        return kind->ext_disk_free(d, out);
    DosDiskFree f;
    if (!kind || kind->disk_free(d, &f) != 0)
        return -1;
    *out = {f.sectors_per_cluster, f.bytes_per_sector, f.avail_clusters, f.total_clusters};
    return 0;
}
