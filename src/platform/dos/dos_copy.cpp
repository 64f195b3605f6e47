// The copy services of stream.h, handed to the kind of the destination's drive: a kind may
// place the copy (and the directory of a copied tree) its own way (a host directory takes it
// under the source's own name) and move the data between two of its files its own way
// (inside the kernel); otherwise the copy takes the source's DOS name and the data is read and
// written through the buffer. The times go as exactly as both drives keep them.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/stream.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// A destination directory text, a name of 12 characters and the NUL, with room to spare.
constexpr size_t COPY_PATH_BYTES = 160;

// The kind of the destination's drive; nullptr, with the reason, when it takes no copy.
const DriveKind* destination_kind(const char* dest_dir) {
    const int drive = drive_of_path(dest_dir);
    const DriveKind* kind = drive_kind(drive);
    if (!kind)
        dos_set_error(DOS_ERR_NOT_READY);
    else if (drive_read_only(drive))
        dos_set_error(DOS_ERR_WRITE_PROTECT);
    else
        return kind;
    return nullptr;
}

bool join(char (&path)[COPY_PATH_BYTES], const char* dir, const char* name) {
    int n = std::snprintf(path, sizeof path, "%s%s", dir, name);
    if (n >= 0 && n < static_cast<int>(sizeof path))
        return true;
    dos_set_error(DOS_ERR_TOO_DEEP);
    return false;
}

// The name a DOS path ends in: after its last backslash of its own, or after its drive prefix.
const char* last_component(const char* path) {
    const int slash = last_backslash(path);
    if (slash >= 0)
        return path + slash + 1;
    return path[0] != '\0' && path[1] == ':' ? path + 2 : path;
}

// The generic directory of a copy: the DOS name in `dest_dir`, found by the search or made by
// the kind. 0 made, 1 there already, -1.
int make_dir_by_search(const DriveKind* kind, const char* dest_dir, const char* dos_name,
                       char listed[DOS_NAME_BYTES]) {
    char path[COPY_PATH_BYTES];
    if (!join(path, dest_dir, dos_name))
        return -1;
    DosSearchRecord rec;
    int made = 0;
    if (dos_find_first(path, DOS_SEARCH_ALL, &rec) == 0) {
        if (!(rec.attribute & DOS_ATTR_DIRECTORY))
            return dos_fail(DOS_ERR_FILE_EXISTS);
        made = 1;
    } else {
        dos_set_error(DOS_ERR_GENERAL);
        if (kind->make_dir(path) != 0 || dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
            return -1;
    }
    std::snprintf(listed, DOS_NAME_BYTES, "%s", rec.name);
    return made;
}
} // namespace

// The size of an open file: by its kind's own means, else its kind's seek and tell (the file
// is left at its start).
long long dos_file_size(DosStream* s) {
    if (s->kind->file_size)
        return s->kind->file_size(s);
    if (s->kind->seek(s, 0, SEEK_END) != 0)
        return -1;
    const long size = s->kind->tell(s);
    return s->kind->seek(s, 0, SEEK_SET) == 0 ? size : -1;
}

// The kind's file_size looks at the file itself (a host file's status taken again), which is
// then what the time is read from.
int dos_fnow(DosStream* s, long long* size, uint16_t* time, uint16_t* date) {
    *size = dos_file_size(s);
    if (*size < 0 || s->kind->seek(s, 0, SEEK_SET) != 0)
        return -1;
    if (s->kind->get_time(s, time, date) != 0)
        *time = *date = 0;
    return 0;
}

int dos_fcopy_target(DosStream* in, const char* source, const char* dest_dir, DosCopyTarget* out) {
    const DriveKind* kind = destination_kind(dest_dir);
    if (!kind)
        return -1;
    const char* dos_name = last_component(source);
    if (kind->copy_target)
        return kind->copy_target(in, dest_dir, dos_name, out);
    char path[COPY_PATH_BYTES];
    if (!join(path, dest_dir, dos_name))
        return -1;
    *out = {};
    // The same file by another path, on a drive whose files have no identity of their own
    // that an open file could be compared by.
    if (dos_same_file(source, path) == 1)
        return dos_fail(DOS_ERR_SAME_FILE);
    DosSearchRecord rec;
    if (dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
        return 0;
    out->exists = true;
    out->time = rec.time;
    out->date = rec.date;
    if (dos_is_directory(rec.attribute))
        out->refusal = DOS_ERR_IS_DIRECTORY;
    else if (rec.attribute & DOS_ATTR_READONLY)
        out->refusal = DOS_ERR_READ_ONLY;
    return 0;
}

DosStream* dos_fopen_copy(DosStream* in, const char* source, const char* dest_dir) {
    const DriveKind* kind = destination_kind(dest_dir);
    if (!kind)
        return nullptr;
    const char* dos_name = last_component(source);
    DosStream* s = nullptr;
    if (kind->open_copy) {
        s = kind->open_copy(in, dest_dir, dos_name);
    } else {
        char path[COPY_PATH_BYTES];
        dos_set_error(DOS_ERR_GENERAL);
        s = join(path, dest_dir, dos_name) ? kind->open(path, OpenMode::replace) : nullptr;
    }
    if (s)
        s->drive = drive_of_path(dest_dir);
    return s;
}

long long dos_ftransfer(DosStream* in, DosStream* out, void* buffer, size_t size) {
    if (in->kind == out->kind && in->kind->transfer)
        return in->kind->transfer(in, out, buffer, size);
    // A read shorter than asked was the end of the file: the next call need not read again to
    // learn it.
    if (in->ended)
        return 0;
    // A drive that can say why a read failed (a member of an archive that fails its CRC) sets
    // the code itself; any other failed read is a read fault.
    const int before = dos_last_error();
    dos_set_error(DOS_ERR_NONE);
    const size_t got = in->kind->read(in, buffer, size);
    if (got == 0 && in->failed) {
        if (dos_last_error() == DOS_ERR_NONE)
            dos_set_error(DOS_ERR_READ_FAULT);
        return -1;
    }
    dos_set_error(before);
    in->ended = got < size && !in->failed && !in->stopped;
    if (got == 0)
        return 0;
    if (out->kind->write(out, buffer, got) != got) {
        dos_set_error(out->kind->write_sets_error ? dos_last_error() : DOS_ERR_DISK_FULL);
        return -1;
    }
    return static_cast<long long>(got);
}

int dos_fget_time(DosStream* in, uint16_t* time, uint16_t* date) {
    return in ? in->kind->get_time(in, time, date) : -1;
}

int dos_fset_time(DosStream* out, uint16_t time, uint16_t date) {
    return out ? out->kind->set_time(out, time, date) : -1;
}

int dos_fget_stamp(DosStream* in, DosStamp* out) {
    if (!in)
        return -1;
    if (in->kind->get_stamp)
        return in->kind->get_stamp(in, out);
    uint16_t time = 0;
    uint16_t date = 0;
    if (in->kind->get_time(in, &time, &date) != 0)
        return -1;
    const time_t t = unpack_dos_time(time, date);
    if (t == static_cast<time_t>(-1))
        return dos_fail(DOS_ERR_GENERAL);
    *out = {static_cast<int64_t>(t), 0};
    return 0;
}

int dos_fset_stamp(DosStream* out, const DosStamp& stamp) {
    if (!out)
        return -1;
    if (out->kind->set_stamp)
        return out->kind->set_stamp(out, stamp);
    uint16_t time = 0;
    uint16_t date = 0;
    pack_dos_time(static_cast<time_t>(stamp.seconds), &time, &date);
    return out->kind->set_time(out, time, date);
}

int dos_make_copy_dir(const char* source, const char* dest_dir, char listed[DOS_NAME_BYTES]) {
    const DriveKind* from = drive_kind(drive_of_path(source));
    const DriveKind* kind = destination_kind(dest_dir);
    if (!from || !kind)
        return from ? -1 : dos_fail(DOS_ERR_NOT_READY);
    std::string own;
    if (from->own_name && from->own_name(source, &own) != 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    const char* dos_name = last_component(source);
    if (kind->make_copy_dir)
        return counted_change(kind->make_copy_dir(dest_dir, own, dos_name, listed));
    return counted_change(make_dir_by_search(kind, dest_dir, dos_name, listed));
}

int dos_copy_new_files(const char* source_dir, const char* dest_dir, const char* const* names,
                       size_t count, int16_t* results, bool dest_made) {
    const DriveKind* from = drive_kind(drive_of_path(source_dir));
    const DriveKind* kind = destination_kind(dest_dir);
    if (!from || from != kind || !kind->copy_new_files)
        return -1;
    return counted_change(
        kind->copy_new_files(source_dir, dest_dir, names, count, results, dest_made));
}
