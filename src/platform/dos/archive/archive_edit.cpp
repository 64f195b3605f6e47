// The writing side of archive drives. A change is made to the drive's tree at once, so that the
// rest of the command sees it (the search lists a new member, a deleted one is gone, a renamed
// one answers to its new name), and noted by node: what is new, renamed, made or gone. A file
// written into the drive goes first into a temporary file of its own; its commit codes it into
// the drive's spool (-lh5- or stored for LZH, deflated or stored for ZIP, as it is for tar),
// where it waits for the rewrite at the end of the command (archive_rewrite.cpp). Nodes keep
// their numbers while changes are pending, so that the entries a command listed are still
// known by their identity.
//
// An archive takes changes when it is LZH or ZIP, opened from a file jd may write (not a
// temporary copy), locked by no other program, and every member of it can be copied as it is
// stored: LZH members whose headers jd can place, ZIP entries that the central directory places
// and that are not encrypted, one for each member the reader lists.
#include "platform/dos/archive/archive_edit.h"
#include "platform/codepage.h"
#include "platform/dos/archive/archive_drive.h"
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/archive/archive_rewrite.h"
#include "platform/dos/archive/file_range.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
constexpr size_t NAME_BYTES = 1024; // a name converted between code page 932 and UTF-8
constexpr size_t COPY_BYTES = 65536;

ArchiveEdit edits[DOS_DRIVES];

bool valid(int d) {
    return d >= 0 && d < DOS_DRIVES;
}

void reset(ArchiveEdit& e) {
    lzh_writer_free(e.lzh_spool);
    zip_writer_free(e.zip_spool);
    if (e.spool_fd >= 0)
        close(e.spool_fd);
    if (e.new_dir_fd >= 0)
        close(e.new_dir_fd);
    e = ArchiveEdit{};
}

// The drive's edit, when the drive takes changes; else nullptr, the DOS error saying why.
ArchiveEdit* writable_edit(int drive) {
    if (!valid(drive) || !drive_archive(drive)) {
        dos_set_error(DOS_ERR_NOT_READY);
        return nullptr;
    }
    if (!edits[drive].writable) {
        dos_set_error(DOS_ERR_WRITE_PROTECT);
        return nullptr;
    }
    return &edits[drive];
}

DosStream* no_stream(int error) {
    dos_set_error(error);
    return nullptr;
}

EditNode& edit_node(ArchiveEdit& e, int32_t node) {
    if (e.nodes.size() <= static_cast<size_t>(node))
        e.nodes.resize(static_cast<size_t>(node) + 1);
    while (e.ids.size() < e.nodes.size())
        e.ids.push_back(e.next_id++);
    return e.nodes[static_cast<size_t>(node)];
}

// Every node of the tree by its path of folded DOS names, with its identity.
void ids_by_path(const Archive& a, const ArchiveEdit& e, int32_t node, const std::string& path,
                 std::unordered_map<std::string, uint64_t>* out) {
    if (static_cast<size_t>(node) < e.ids.size())
        (*out)[path] = e.ids[static_cast<size_t>(node)];
    for (int32_t c : a.nodes[static_cast<size_t>(node)].children) {
        const char* dos = a.nodes[static_cast<size_t>(c)].dos;
        ids_by_path(a, e, c, path + '\\' + dos_key(dos, std::strlen(dos)), out);
    }
}

// The identities of a tree listed again: those of the same paths before, new ones for the rest.
void carry_ids(const Archive& a, ArchiveEdit& e, int32_t node, const std::string& path,
               const std::unordered_map<std::string, uint64_t>& before) {
    auto it = before.find(path);
    if (it != before.end())
        e.ids[static_cast<size_t>(node)] = it->second;
    for (int32_t c : a.nodes[static_cast<size_t>(node)].children) {
        const char* dos = a.nodes[static_cast<size_t>(c)].dos;
        carry_ids(a, e, c, path + '\\' + dos_key(dos, std::strlen(dos)), before);
    }
}

uint16_t now_time(uint16_t* date) {
    uint16_t time = 0;
    pack_dos_time(std::time(nullptr), &time, date);
    return time;
}

// Attaching

bool is_zip(int fd) {
    uint8_t h[4];
    if (pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || h[0] != 'P' || h[1] != 'K')
        return false;
    return (h[2] == 3 && h[3] == 4) || (h[2] == 5 && h[3] == 6) || (h[2] == 7 && h[3] == 8);
}

// Every LZH member placed in the file as the listing has it. The level of new members is that
// of the first member.
int place_lzh_members(const Archive& a, ArchiveEdit& e) {
    e.spans.resize(a.members.size());
    for (size_t i = 0; i < a.members.size(); ++i) {
        const MemberFacts& m = a.members[i];
        LzhSpan& s = e.spans[i];
        if (lzh_member_span(a.fd, m.where, &s) != 0 ||
            (!dos_is_directory(m.attribute) && (s.data.original != m.size || s.data.crc != m.crc)))
            return DOS_ERR_NOT_AS_STORED;
    }
    e.level = e.spans.empty() ? 2 : e.spans[0].level;
    return 0;
}

// Every ZIP member matched with the central directory's entry of its name (in their order, for
// names that come more than once), and every entry with a member.
int place_zip_members(const Archive& a, ArchiveEdit& e) {
    if (zip_read_directory(a.fd, &e.zip) != 0)
        return DOS_ERR_NOT_AS_STORED;
    std::unordered_map<std::string, std::vector<int32_t>> by_name;
    for (size_t i = e.zip.entries.size(); i-- > 0;) {
        const ZipEntry& z = e.zip.entries[i];
        if (zip_encrypted(z))
            return DOS_ERR_ENCRYPTED;
        by_name[z.name].push_back(static_cast<int32_t>(i));
        if (!z.unicode_name.empty() && z.unicode_name != z.name)
            by_name[z.unicode_name].push_back(static_cast<int32_t>(i));
    }
    std::vector<bool> used(e.zip.entries.size(), false);
    e.entries.assign(a.members.size(), -1);
    for (size_t m = 0; m < a.members.size(); ++m) {
        auto& queue = by_name[a.members[m].path];
        while (!queue.empty() && used[static_cast<size_t>(queue.back())])
            queue.pop_back();
        if (queue.empty())
            return DOS_ERR_NOT_AS_STORED;
        e.entries[m] = queue.back();
        used[static_cast<size_t>(queue.back())] = true;
        queue.pop_back();
    }
    if (std::find(used.begin(), used.end(), false) != used.end())
        return DOS_ERR_NOT_AS_STORED;
    return 0;
}

// Every member placed in the file, as the rewrite needs them. DOS_ERR_NONE, or why not.
int place_members(const Archive& a, ArchiveEdit& e) {
    if (e.placed)
        return DOS_ERR_NONE;
    const int r = e.format == EditFormat::lzh ? place_lzh_members(a, e) : place_zip_members(a, e);
    e.placed = r == DOS_ERR_NONE;
    return r;
}

// DOS_ERR_NONE when the archive takes changes (`e` set up for them), else why not. The members
// are placed at once when `place` (so that an archive with one that cannot be copied as stored
// says so before any change), else before the next rewrite (an archive jd has just written).
int writable_reason(const DriveSource& src, const Archive& a, ArchiveEdit& e, bool place) {
    struct stat st;
    if (a.fd < 0 || fstat(a.fd, &st) != 0)
        return DOS_ERR_WRITE_PROTECT;
    if (a.format == &LZH_FORMAT)
        e.format = EditFormat::lzh;
    else if (is_zip(a.fd))
        e.format = EditFormat::zip;
    else
        return DOS_ERR_ARCHIVE_FORMAT;
    if (!src.writable)
        return st.st_nlink == 0 ? DOS_ERR_TEMP_COPY : DOS_ERR_WRITE_PROTECT;
    // The new file is made beside the old one: a directory jd may not write keeps it as it is.
    int dir_fd = -1;
    std::string name;
    if (archive_place(a.fd, &dir_fd, &name) != 0)
        return DOS_ERR_WRITE_PROTECT;
    const bool dir_writable = faccessat(dir_fd, ".", W_OK, AT_EACCESS) == 0;
    close(dir_fd);
    if (!dir_writable)
        return DOS_ERR_WRITE_PROTECT;
    // Another program that writes the archive: it is opened read-only instead.
    if (flock(a.fd, LOCK_EX | LOCK_NB) != 0)
        return DOS_ERR_SHARING;
    const int placed = place ? place_members(a, e) : DOS_ERR_NONE;
    if (placed != DOS_ERR_NONE)
        flock(a.fd, LOCK_UN);
    return placed;
}

// Names

// The UTF-8 reading of Shift-JIS bytes; false when they are no valid code page 932.
bool reading_of(const std::string& sjis, std::string* out) {
    char buf[NAME_BYTES];
    const int n = cp932_to_utf8(sjis.data(), sjis.size(), buf, sizeof buf);
    if (n < 0)
        return false;
    out->assign(buf, static_cast<size_t>(n));
    return true;
}

// A host name usable as a member's own name: UTF-8, no separator or control character.
std::string usable_real_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || !is_utf8(name.data(), name.size()))
        return "";
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F)
            return "";
    return name;
}

// How a new or renamed entry is stored: `sjis` is its DOS name as given (by the copy, or as
// typed), `real` the host name it came with. LZH stores the DOS name (the real one goes beside
// it at the rewrite); ZIP the real name in code page 932 when that is an 8.3 name, else in
// UTF-8; tar the real name in UTF-8.
void name_node(EditFormat format, const std::string& sjis, const std::string& real, ArchiveNode& n,
               EditNode& en) {
    std::string reading;
    const bool readable = reading_of(sjis, &reading);
    n.stored = sjis;
    n.name = real.empty() ? (readable ? reading : sjis) : real;
    n.name_exact = readable || !real.empty();
    en.zip_utf8 = false;
    if (format == EditFormat::zip && !real.empty()) {
        char cp[NAME_BYTES];
        const int len = utf8_to_cp932(real.data(), real.size(), cp, sizeof cp);
        if (len > 0 && is_valid_dos_name(cp, static_cast<size_t>(len))) {
            n.stored.assign(cp, static_cast<size_t>(len));
        } else {
            n.stored = real;
            en.zip_utf8 = true;
        }
    } else if (format == EditFormat::tar || format == EditFormat::tgz) {
        n.stored = n.name;
    }
    char dos[DOS_NAME_BYTES];
    std::snprintf(dos, sizeof dos, "%s", sjis.c_str());
    fold_dos_key(dos, std::strlen(dos));
    std::memcpy(n.dos, dos, sizeof n.dos);
    n.own_spelling = n.stored == dos;
}

// The tree

bool before_in_listing(const ArchiveNode& a, const ArchiveNode& b) {
    const bool ad = dos_is_directory(a.attribute);
    const bool bd = dos_is_directory(b.attribute);
    if (ad != bd)
        return ad;
    return std::strcmp(a.dos, b.dos) < 0;
}

// Puts `node` among the entries of `dir`, where the search would list it.
void link_child(Archive& a, int32_t dir, int32_t node) {
    ArchiveNode& n = a.nodes[static_cast<size_t>(node)];
    n.parent = dir;
    auto& kids = a.nodes[static_cast<size_t>(dir)].children;
    auto at = std::find_if(kids.begin(), kids.end(), [&](int32_t k) {
        return before_in_listing(n, a.nodes[static_cast<size_t>(k)]);
    });
    kids.insert(at, node);
    a.by_name[archive_name_key(dir, n.dos)] = node;
}

void unlink_child(Archive& a, int32_t node) {
    const ArchiveNode& n = a.nodes[static_cast<size_t>(node)];
    auto& kids = a.nodes[static_cast<size_t>(n.parent)].children;
    kids.erase(std::remove(kids.begin(), kids.end(), node), kids.end());
    a.by_name.erase(archive_name_key(n.parent, n.dos));
}

int32_t add_node(Archive& a, ArchiveEdit& e, int32_t dir, const std::string& sjis,
                 const std::string& real, uint8_t attribute, uint16_t time, uint16_t date) {
    ArchiveNode n{};
    n.attribute = attribute;
    n.time = time;
    n.date = date;
    n.member = -1;
    const auto index = static_cast<int32_t>(a.nodes.size());
    EditNode& en = edit_node(e, index);
    en.real = real;
    name_node(e.format, sjis, real, n, en);
    a.nodes.push_back(std::move(n));
    link_child(a, dir, index);
    return index;
}

// The place a new entry's path names: its drive, the node of its directory, and its DOS name
// as given there. 0, or -1 with the DOS error set.
int new_place(const char* path, int* drive, int32_t* dir, std::string* name) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || text.comps.empty())
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (!writable_edit(text.drive))
        return -1;
    *drive = text.drive;
    *dir = archive_dir_node(text.drive, text.comps, text.comps.size() - 1);
    if (*dir < 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    *name = text.comps.back().dos;
    if (has_wildcard(*name) || !is_valid_dos_name(name->data(), name->size()))
        return dos_fail(DOS_ERR_BAD_NAME);
    return 0;
}

// The node of a directory given as a directory text ("C:\SUB\", "C:").
int dir_of_text(const char* dest_dir, int* drive) {
    DosPathText text;
    if (parse_dos_path(*dest_dir ? dest_dir : ".", &text) != 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    *drive = text.drive;
    if (!writable_edit(text.drive))
        return -1;
    const int dir = archive_dir_node(text.drive, text.comps, text.comps.size());
    return dir < 0 ? dos_fail(DOS_ERR_PATH_NOT_FOUND) : dir;
}

// True when `node` is the drive's current directory or holds it.
bool holds_current_dir(const Archive& a, int drive, int32_t node) {
    const auto& cwd = drive_cwd(drive);
    for (int32_t n = archive_dir_node(drive, cwd, cwd.size()); n > 0;
         n = a.nodes[static_cast<size_t>(n)].parent)
        if (n == node)
            return true;
    return false;
}

// Files being written

// A file written into the drive: its data go into a temporary file, coded into the spool by
// the commit.
struct MemberWrite : DosStream {
    int target = -1;  // the drive
    int32_t dir = -1; // the node of its directory
    std::string dos;  // its DOS name there, as given
    std::string real; // the host name it came with
    int fd = -1;
    uint64_t pos = 0;
    uint64_t size = 0;
    bool timed = false;
    uint16_t time = 0;
    uint16_t date = 0;
    bool at_close = false; // "wb": the file takes its place when closed
};

extern const DriveKind MEMBER_WRITE_KIND;

MemberWrite* writer_of(DosStream* s) {
    return static_cast<MemberWrite*>(s);
}

size_t member_read(DosStream* s, void*, size_t) {
    s->failed = true;
    dos_set_error(DOS_ERR_ACCESS_DENIED);
    return 0;
}

size_t member_write(DosStream* s, const void* buffer, size_t n) {
    MemberWrite* w = writer_of(s);
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t k = pwrite(w->fd, p + done, n - done, static_cast<off_t>(w->pos + done));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0) {
            dos_set_error(k < 0 ? dos_error_of_errno(errno) : DOS_ERR_DISK_FULL);
            s->failed = true;
            break;
        }
        done += static_cast<size_t>(k);
    }
    w->pos += done;
    w->size = std::max(w->size, w->pos);
    return done;
}

int member_seek(DosStream* s, long offset, int whence) {
    MemberWrite* w = writer_of(s);
    const auto base = static_cast<int64_t>(whence == SEEK_SET   ? 0
                                           : whence == SEEK_CUR ? w->pos
                                                                : w->size);
    if (base + offset < 0)
        return -1;
    w->pos = static_cast<uint64_t>(base + offset);
    return 0;
}

long member_tell(DosStream* s) {
    return static_cast<long>(writer_of(s)->pos);
}

int commit_member(MemberWrite* w);

int member_close(DosStream* s) {
    MemberWrite* w = writer_of(s);
    const int r = w->at_close ? commit_member(w) : 0;
    if (w->fd >= 0)
        close(w->fd);
    delete w;
    return r;
}

int member_get_time(DosStream* s, uint16_t* time, uint16_t* date) {
    MemberWrite* w = writer_of(s);
    if (!w->timed)
        w->time = now_time(&w->date);
    *time = w->time;
    *date = w->date;
    return 0;
}

int member_set_time(DosStream* s, uint16_t time, uint16_t date) {
    MemberWrite* w = writer_of(s);
    w->time = time;
    w->date = date;
    w->timed = true;
    return 0;
}

// The spool of the drive's new data: beside the archive where that can be, so that the
// rewrite copies from it within one file system; else in the temporary directory.
int open_spool(ArchiveEdit& e, const Archive& a) {
    if (e.spool_fd >= 0)
        return 0;
    int dir_fd = -1;
    std::string name;
    if (e.is_new)
        dir_fd = fcntl(e.new_dir_fd, F_DUPFD_CLOEXEC, 0);
    else if (archive_place(a.fd, &dir_fd, &name) != 0)
        dir_fd = -1;
    std::string temp;
    e.spool_fd = dir_fd >= 0 ? new_file_in(dir_fd, &temp) : -1;
    if (e.spool_fd >= 0 && !temp.empty())
        unlinkat(dir_fd, temp.c_str(), 0);
    if (dir_fd >= 0)
        close(dir_fd);
    if (e.spool_fd < 0)
        e.spool_fd = host_temp_file(0, false);
    if (e.spool_fd < 0)
        return dos_fail_errno();
    if (e.format == EditFormat::lzh)
        e.lzh_spool = lzh_writer_new(e.spool_fd);
    else if (e.format == EditFormat::zip)
        e.zip_spool = zip_writer_new(e.spool_fd);
    if ((e.format == EditFormat::lzh && !e.lzh_spool) ||
        (e.format == EditFormat::zip && !e.zip_spool)) {
        close(e.spool_fd);
        e.spool_fd = -1;
        return dos_fail(DOS_ERR_NO_MEMORY);
    }
    return 0;
}

// The data of `fd` coded into the spool.
int pack(ArchiveEdit& e, const Archive& a, int fd, SpoolData* out) {
    if (open_spool(e, a) != 0)
        return -1;
    SpoolData d{};
    if (e.format == EditFormat::lzh) {
        LzhPacked p;
        if (lzh_pack_data(e.lzh_spool, fd, LzhMethod::automatic, &p) != 0)
            return -1;
        d = {{}, 0, p.crc, p.packed, p.original, p.at};
        std::memcpy(d.lzh_method, p.method, sizeof d.lzh_method);
    } else if (e.format == EditFormat::zip) {
        ZipPacked p;
        if (zip_pack_data(e.zip_spool, fd, &p) != 0)
            return -1;
        d = {{}, p.method, p.crc, p.packed, p.original, p.at};
    } else {
        struct stat st;
        std::vector<uint8_t> buffer(COPY_BYTES);
        if (fstat(fd, &st) != 0)
            return dos_fail(DOS_ERR_READ_FAULT);
        const auto size = static_cast<uint64_t>(st.st_size);
        if (copy_file_range_at(fd, 0, e.spool_fd, e.spool_end, size, buffer.data(),
                               buffer.size()) != 0)
            return -1;
        d = {{}, 0, 0, size, size, e.spool_end};
        e.spool_end += size;
    }
    *out = d;
    return 0;
}

// The file written takes its place in the tree: a new member, or new data for the member of
// its name.
int commit_member(MemberWrite* w) {
    ArchiveEdit* e = writable_edit(w->target);
    Archive* a = drive_archive(w->target);
    if (!e || w->failed)
        return -1;
    if (static_cast<size_t>(w->dir) >= a->nodes.size() || edit_node(*e, w->dir).gone)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    int32_t node = archive_child(a, w->dir, w->dos.c_str());
    if (node >= 0 && dos_is_directory(a->nodes[static_cast<size_t>(node)].attribute))
        return dos_fail(DOS_ERR_IS_DIRECTORY);
    SpoolData data;
    if (pack(*e, *a, w->fd, &data) != 0)
        return -1;
    uint16_t time = w->time, date = w->date;
    if (!w->timed)
        time = now_time(&date);
    if (node < 0)
        node = add_node(*a, *e, w->dir, w->dos, w->real, DOS_ATTR_ARCHIVE, time, date);
    ArchiveNode& n = a->nodes[static_cast<size_t>(node)];
    n.attribute = DOS_ATTR_ARCHIVE;
    n.size = data.original;
    n.time = time;
    n.date = date;
    EditNode& en = edit_node(*e, node);
    en.fresh = true;
    en.data = data;
    e->pending = true;
    return 0;
}

int member_commit(DosStream* s) {
    MemberWrite* w = writer_of(s);
    const int r = commit_member(w);
    w->at_close = false;
    member_close(s);
    return r;
}

// The streams that write a member have a table of their own: the stream entries of the
// archive kind read members.
const DriveKind MEMBER_WRITE_KIND = {
    .name = "archive member being written",
    .attach = nullptr,
    .detach = nullptr,
    .search = nullptr,
    .walk_dir = nullptr,
    .enter_dir = nullptr,
    .disk_free = nullptr,
    .open = nullptr,
    .read = member_read,
    .write = member_write,
    .seek = member_seek,
    .tell = member_tell,
    .close = member_close,
    .commit = member_commit,
    .get_time = member_get_time,
    .set_time = member_set_time,
    .remove = nullptr,
    .make_dir = nullptr,
    .remove_dir = nullptr,
    .rename = nullptr,
    .identity = nullptr,
    .volumes = nullptr,
    .write_sets_error = true,
};

// A file to be written as `dos` in the directory node `dir` of `drive`: refused over a
// directory and over a read-only member. Its data wait in memory when `size` (-1: not known)
// is small.
DosStream* open_member(int drive, int32_t dir, const std::string& dos, const std::string& real,
                       long long size) {
    const Archive* a = drive_archive(drive);
    const int32_t there = archive_child(a, dir, dos.c_str());
    if (there >= 0) {
        const uint8_t attribute = a->nodes[static_cast<size_t>(there)].attribute;
        if (dos_is_directory(attribute))
            return no_stream(DOS_ERR_IS_DIRECTORY);
        if (attribute & DOS_ATTR_READONLY)
            return no_stream(DOS_ERR_READ_ONLY);
    }
    const int fd = host_temp_file(size < 0 ? 0 : static_cast<uint64_t>(size), size >= 0);
    if (fd < 0)
        return no_stream(dos_error_of_errno(errno));
    auto* w = new (std::nothrow) MemberWrite;
    if (!w) {
        close(fd);
        return no_stream(DOS_ERR_NO_MEMORY);
    }
    w->kind = &MEMBER_WRITE_KIND;
    w->target = drive;
    w->dir = dir;
    w->dos = dos;
    w->real = real;
    w->fd = fd;
    return w;
}

// The drive's cwd stays where it is when it still leads somewhere; else the root.
void keep_cwd(int drive) {
    const auto& cwd = drive_cwd(drive);
    if (archive_dir_node(drive, cwd, cwd.size()) < 0)
        set_drive_cwd(drive, {});
}

// The drive's edit set up for `a`; its members placed now or before the next rewrite.
void attach_edit(int drive, const DriveSource& src, Archive* a, bool place) {
    ArchiveEdit& e = edits[drive];
    reset(e);
    const int reason = writable_reason(src, *a, e, place);
    if (reason != DOS_ERR_NONE) {
        reset(e);
        set_drive_read_only_for(drive, reason);
        return;
    }
    e.writable = true;
    edit_node(e, static_cast<int32_t>(a->nodes.size()) - 1);
}
} // namespace

void edit_attach(int drive, const DriveSource& src, Archive* a) {
    if (valid(drive))
        attach_edit(drive, src, a, true);
}

void edit_detach(int drive) {
    if (valid(drive))
        reset(edits[drive]);
}

int edit_create(int drive, const DrivePlace& place, const char* dos_name, int option) {
    const char* dot = std::strrchr(dos_name, '.');
    const std::string ext = dot ? dos_key(dot + 1, std::strlen(dot + 1)) : "";
    EditFormat format;
    if (ext == "LZH")
        format = EditFormat::lzh;
    else if (ext == "ZIP")
        format = EditFormat::zip;
    else if (ext == "TAR")
        format = EditFormat::tar;
    else if (ext == "TGZ")
        format = EditFormat::tgz;
    else
        return -1;
    if (!valid(drive) || (format == EditFormat::lzh && (option < -1 || option > 2))) {
        dos_set_error(DOS_ERR_BAD_NAME);
        return -2;
    }
    Archive* a = empty_archive(-1, format == EditFormat::lzh ? &LZH_FORMAT : &LIBARCHIVE_FORMAT);
    const int dir_fd = fcntl(place.dir_fd, F_DUPFD_CLOEXEC, 0);
    if (!a || dir_fd < 0) {
        archive_close(a);
        if (dir_fd >= 0)
            close(dir_fd);
        dos_set_error(DOS_ERR_NO_MEMORY);
        return -2;
    }
    set_drive_archive(drive, a);
    ArchiveEdit& e = edits[drive];
    reset(e);
    e.writable = true;
    e.format = format;
    e.level = option < 0 ? 2 : option;
    e.is_new = true;
    e.new_dir_fd = dir_fd;
    e.new_name = place.name;
    edit_node(e, 0);
    return 0;
}

DosStream* edit_open(const char* path, bool at_close) {
    int drive = -1;
    int32_t dir = -1;
    std::string name;
    if (new_place(path, &drive, &dir, &name) != 0)
        return nullptr;
    DosStream* s = open_member(drive, dir, name, "", -1);
    if (s)
        writer_of(s)->at_close = at_close;
    return s;
}

DosStream* edit_open_copy(DosStream* in, const char* dest_dir, const char* dos_name) {
    int drive = -1;
    const int dir = dir_of_text(dest_dir, &drive);
    if (dir < 0)
        return nullptr;
    return open_member(drive, dir, dos_name, usable_real_name(in->long_name), dos_file_size(in));
}

int edit_copy_target(DosStream* in, const char* dest_dir, const char* dos_name,
                     DosCopyTarget* out) {
    int drive = -1;
    const int dir = dir_of_text(dest_dir, &drive);
    if (dir < 0)
        return -1;
    *out = {};
    const Archive* a = drive_archive(drive);
    const int node = archive_child(a, dir, dos_name);
    if (node < 0)
        return 0;
    if (in->drive == drive && archive_stream_node(in) == node)
        return dos_fail(DOS_ERR_SAME_FILE);
    const ArchiveNode& n = a->nodes[static_cast<size_t>(node)];
    out->exists = true;
    out->time = n.time;
    out->date = n.date;
    if (dos_is_directory(n.attribute))
        out->refusal = DOS_ERR_IS_DIRECTORY;
    else if (n.attribute & DOS_ATTR_READONLY)
        out->refusal = DOS_ERR_READ_ONLY;
    return 0;
}

int edit_remove(const char* path) {
    int drive = -1;
    const int node = archive_path_node(path, &drive);
    if (node <= 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    ArchiveEdit* e = writable_edit(drive);
    if (!e)
        return -1;
    Archive* a = drive_archive(drive);
    const uint8_t attribute = a->nodes[static_cast<size_t>(node)].attribute;
    if (dos_is_directory(attribute))
        return dos_fail(DOS_ERR_ACCESS_DENIED);
    if (attribute & DOS_ATTR_READONLY)
        return dos_fail(DOS_ERR_READ_ONLY);
    unlink_child(*a, node);
    edit_node(*e, node).gone = true;
    e->pending = true;
    return 0;
}

int edit_remove_dir(const char* path) {
    int drive = -1;
    const int node = archive_path_node(path, &drive);
    if (node < 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    ArchiveEdit* e = writable_edit(drive);
    if (!e)
        return -1;
    Archive* a = drive_archive(drive);
    const ArchiveNode& n = a->nodes[static_cast<size_t>(node)];
    if (node == 0 || !dos_is_directory(n.attribute))
        return dos_fail(DOS_ERR_ACCESS_DENIED);
    if (!n.children.empty())
        return dos_fail(DOS_ERR_NOT_EMPTY);
    if (holds_current_dir(*a, drive, node))
        return dos_fail(DOS_ERR_CURRENT_DIR);
    unlink_child(*a, node);
    edit_node(*e, node).gone = true;
    e->pending = true;
    return 0;
}

int edit_make_dir(const char* path) {
    int drive = -1;
    int32_t dir = -1;
    std::string name;
    if (new_place(path, &drive, &dir, &name) != 0)
        return -1;
    Archive* a = drive_archive(drive);
    if (archive_child(a, dir, name.c_str()) >= 0)
        return dos_fail(DOS_ERR_FILE_EXISTS);
    ArchiveEdit& e = edits[drive];
    uint16_t date = 0;
    const uint16_t time = now_time(&date);
    const int32_t node = add_node(*a, e, dir, name, "", DOS_ATTR_DIRECTORY, time, date);
    edit_node(e, node).made = true;
    e.pending = true;
    return 0;
}

// A member moves to its new name, and directory, with its data as they are.
int edit_rename(const char* old_path, const char* new_path) {
    int drive = -1;
    const int node = archive_path_node(old_path, &drive);
    if (node <= 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    int to_drive = -1;
    int32_t dir = -1;
    std::string name;
    if (new_place(new_path, &to_drive, &dir, &name) != 0)
        return -1;
    if (to_drive != drive)
        return dos_fail(DOS_ERR_NOT_SAME_DEVICE);
    Archive* a = drive_archive(drive);
    ArchiveEdit& e = edits[drive];
    const int32_t there = archive_child(a, dir, name.c_str());
    if (there >= 0 && there != node)
        return dos_fail(DOS_ERR_FILE_EXISTS);
    if (dos_is_directory(a->nodes[static_cast<size_t>(node)].attribute)) {
        for (int32_t up = dir; up > 0; up = a->nodes[static_cast<size_t>(up)].parent)
            if (up == node)
                return dos_fail(DOS_ERR_ACCESS_DENIED);
        if (holds_current_dir(*a, drive, node))
            return dos_fail(DOS_ERR_CURRENT_DIR);
    }
    unlink_child(*a, node);
    EditNode& en = edit_node(e, node);
    en.real.clear();
    name_node(e.format, name, "", a->nodes[static_cast<size_t>(node)], en);
    link_child(*a, dir, node);
    en.renamed = true;
    e.pending = true;
    return 0;
}

int edit_finish(int drive, DosFinishProgress progress, void* context) {
    if (!valid(drive) || !edits[drive].writable || !edits[drive].pending)
        return 1;
    ArchiveEdit& e = edits[drive];
    Archive* a = drive_archive(drive);
    Archive* next = nullptr;
    const int unplaced = e.is_new ? DOS_ERR_NONE : place_members(*a, e);
    const int result = unplaced != DOS_ERR_NONE
                           ? dos_fail(unplaced)
                           : rewrite_archive(*a, e, progress, context, drive, &next);
    const int error = dos_last_error();
    if (result != 0 && !e.is_new) {
        // The changes go: the drive holds the file as it is, listed again.
        char why[ARCHIVE_WHY_BYTES];
        if (archive_open(a->fd, &next, why) != 0)
            next = nullptr;
    }
    if (result != 0 && e.is_new) {
        next = empty_archive(-1, a->format);
        if (next) {
            const int dir_fd = fcntl(e.new_dir_fd, F_DUPFD_CLOEXEC, 0);
            const std::string name = e.new_name;
            const EditFormat format = e.format;
            const int level = e.level;
            set_drive_archive(drive, next);
            reset(e);
            e = ArchiveEdit{};
            e.writable = dir_fd >= 0;
            e.format = format;
            e.level = level;
            e.is_new = true;
            e.new_dir_fd = dir_fd;
            e.new_name = name;
            edit_node(e, 0);
            keep_cwd(drive);
            dos_set_error(error);
            return -1;
        }
    }
    if (!next) {
        // Not even the old file can be listed again: the drive keeps what it shows, unchanged.
        e.pending = false;
        e.writable = false;
        set_drive_read_only_for(drive, DOS_ERR_NOT_AS_STORED);
        dos_set_error(error);
        return result;
    }
    std::unordered_map<std::string, uint64_t> before;
    ids_by_path(*a, e, 0, "", &before);
    const uint64_t next_id = e.next_id;
    set_drive_archive(drive, next);
    attach_edit(drive, DriveSource{nullptr, next->fd, true, 0}, next, false);
    ArchiveEdit& now = edits[drive];
    now.next_id = next_id;
    now.ids.clear();
    edit_node(now, static_cast<int32_t>(next->nodes.size()) - 1);
    carry_ids(*next, now, 0, "", before);
    keep_cwd(drive);
    dos_set_error(error);
    return result;
}

uint64_t edit_identity(int drive, int node) {
    if (!valid(drive) || node < 0 || static_cast<size_t>(node) >= edits[drive].ids.size())
        return static_cast<uint64_t>(node);
    return edits[drive].ids[static_cast<size_t>(node)];
}
