// The rewrite of an archive with its pending changes. The members go into the new file in the
// order of the old one (a member replaced keeps its place), the new ones after them in the
// order they came; a member that did not change, in a directory that did not change, is copied
// as it is stored, header and data byte for byte; a renamed one (or one below a renamed
// directory) gets a new header before its data as they are stored; a new one gets its header
// before the data coded in the spool. A directory the archive only implied, that now holds
// nothing, gets an entry of its own, so that it stays.
//
// Write order, so that an end at any moment leaves the old archive or the new one: the new
// file is made without a name (or under a temporary name that listings pass over) in the
// archive's directory and locked, written whole, given the old file's mode and owner, synced;
// then it takes the archive's name in one rename (a new archive: a name no other file has
// taken meanwhile), and the directory is synced.
#include "platform/dos/archive/archive_rewrite.h"
#include "platform/codepage.h"
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/archive/tar_write.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int TEMP_NAME_TRIES = 16;
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr char DELETED_MARK[] = " (deleted)";

std::string kill_point;

// The test switch's point: the program ends here, as by a kill from outside.
void kill_at(const char* point) {
    if (!kill_point.empty() && kill_point == point)
        raise(SIGKILL);
}

// A descriptor closed at the end of its scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What goes into the new file, in order.
enum class ItemKind : uint8_t {
    stored,   // a member as it is stored
    moved,    // a member with a new header, its data as they are stored
    fresh,    // a member with new data from the spool
    directory // a directory entry made anew
};

struct Item {
    int32_t node;
    int32_t member;
    ItemKind kind;
    uint64_t bytes; // of the file, for the progress
};

struct Planner {
    const Archive& a;
    const ArchiveEdit& e;

    const EditNode& edit(int32_t node) const {
        static const EditNode none;
        return static_cast<size_t>(node) < e.nodes.size() ? e.nodes[static_cast<size_t>(node)]
                                                          : none;
    }
    const ArchiveNode& node(int32_t n) const {
        return a.nodes[static_cast<size_t>(n)];
    }
    // A member whose path changed: it or a directory above it was renamed.
    bool moved(int32_t n) const {
        for (; n > 0; n = node(n).parent)
            if (edit(n).renamed)
                return true;
        return false;
    }
    // The nodes from the top of the tree down to `n`.
    std::vector<int32_t> chain(int32_t n) const {
        std::vector<int32_t> c;
        for (; n > 0; n = node(n).parent)
            c.push_back(n);
        std::reverse(c.begin(), c.end());
        return c;
    }
    uint64_t member_bytes(int32_t m) const {
        if (e.format == EditFormat::lzh)
            return e.spans[static_cast<size_t>(m)].length;
        const ZipEntry& z = e.zip.entries[static_cast<size_t>(e.entries[static_cast<size_t>(m)])];
        return z.end - z.local_at;
    }
};

std::vector<Item> plan_items(const Planner& p) {
    std::vector<int32_t> node_of(p.a.members.size(), -1);
    for (size_t i = 1; i < p.a.nodes.size(); ++i) {
        const auto n = static_cast<int32_t>(i);
        if (!p.edit(n).gone && p.node(n).member >= 0)
            node_of[static_cast<size_t>(p.node(n).member)] = n;
    }
    std::vector<Item> items;
    for (size_t m = 0; m < node_of.size(); ++m) {
        const int32_t n = node_of[m];
        if (n < 0)
            continue;
        const auto member = static_cast<int32_t>(m);
        if (p.edit(n).fresh)
            items.push_back({n, member, ItemKind::fresh, p.edit(n).data.packed});
        else if (p.moved(n))
            items.push_back({n, member, ItemKind::moved, p.member_bytes(member)});
        else
            items.push_back({n, member, ItemKind::stored, p.member_bytes(member)});
    }
    for (size_t i = 1; i < p.a.nodes.size(); ++i) {
        const auto n = static_cast<int32_t>(i);
        const EditNode& en = p.edit(n);
        const ArchiveNode& node = p.node(n);
        if (en.gone || node.member >= 0)
            continue;
        if (en.fresh)
            items.push_back({n, -1, ItemKind::fresh, en.data.packed});
        else if (dos_is_directory(node.attribute) && (en.made || node.children.empty()))
            items.push_back({n, -1, ItemKind::directory, 0});
    }
    return items;
}

// The progress of one rewrite, told to the caller after each member.
struct Progress {
    DosFinishProgress report;
    void* context;
    int drive;
    uint64_t done;
    uint64_t total;
    void tell() const {
        if (report)
            report(drive, done, total, context);
    }
    void step(uint64_t bytes) {
        done += bytes;
        tell();
        kill_at("members");
    }
};

// LZH

// The DOS path of a node (each component as stored, '\' between) and its real path (each
// component as UTF-8, '/' between; empty when some component has no reading).
void lzh_paths(const Planner& p, int32_t n, std::string* dos, std::string* real) {
    dos->clear();
    real->clear();
    bool readable = true;
    for (int32_t c : p.chain(n)) {
        if (!dos->empty()) {
            *dos += '\\';
            *real += '/';
        }
        const ArchiveNode& node = p.node(c);
        *dos += node.stored;
        const std::string& own = p.edit(c).real;
        if (!own.empty())
            *real += own;
        else if (node.name_exact)
            *real += node.name;
        else
            readable = false;
    }
    if (!readable)
        real->clear();
}

int write_lzh(const Planner& p, int fd, const std::vector<Item>& items, Progress& progress) {
    LzhWriter* w = lzh_writer_new(fd);
    if (!w)
        return dos_fail(DOS_ERR_NO_MEMORY);
    int r = 0;
    std::string dos, real;
    for (size_t i = 0; i < items.size() && r == 0; ++i) {
        const Item& it = items[i];
        const ArchiveNode& node = p.node(it.node);
        if (it.kind == ItemKind::stored) {
            const LzhSpan& s = p.e.spans[static_cast<size_t>(it.member)];
            r = lzh_copy_member(w, p.a.fd, p.a.members[static_cast<size_t>(it.member)].where,
                                s.length);
            progress.step(it.bytes);
            continue;
        }
        lzh_paths(p, it.node, &dos, &real);
        LzhEntry m;
        m.dos_path = dos.c_str();
        m.real_path = real.empty() ? nullptr : real.c_str();
        m.level = it.kind == ItemKind::moved ? p.e.spans[static_cast<size_t>(it.member)].level
                                             : p.e.level;
        const bool directory = dos_is_directory(node.attribute);
        m.attribute = directory ? DOS_ATTR_DIRECTORY
                                : static_cast<uint8_t>(DOS_ATTR_ARCHIVE | (node.attribute & 0x07));
        m.time = node.time;
        m.date = node.date;
        if (directory) {
            r = lzh_write_member(w, m, nullptr, 0);
        } else if (it.kind == ItemKind::moved) {
            r = lzh_write_packed(w, m, p.e.spans[static_cast<size_t>(it.member)].data);
        } else {
            const SpoolData& d = p.edit(it.node).data;
            LzhPacked packed{};
            std::memcpy(packed.method, d.lzh_method, sizeof packed.method);
            packed.packed = static_cast<uint32_t>(d.packed);
            packed.original = static_cast<uint32_t>(d.original);
            packed.crc = static_cast<uint16_t>(d.crc);
            packed.fd = p.e.spool_fd;
            packed.at = d.at;
            r = lzh_write_packed(w, m, packed);
        }
        progress.step(it.bytes);
    }
    if (r == 0)
        r = lzh_writer_finish(w);
    lzh_writer_free(w);
    return r;
}

// ZIP

// Whether a component is stored in UTF-8: a name given here as the name rule gave it, else
// as the archive had it.
bool zip_utf8_component(const Planner& p, int32_t c) {
    const EditNode& en = p.edit(c);
    const ArchiveNode& node = p.node(c);
    if (en.renamed || (node.member < 0 && (en.fresh || en.made)))
        return en.zip_utf8;
    if (node.member >= 0) {
        const size_t entry = static_cast<size_t>(p.e.entries[static_cast<size_t>(node.member)]);
        return (p.e.zip.entries[entry].flags & ZIP_FLAG_UTF8) != 0;
    }
    const bool high = std::any_of(node.stored.begin(), node.stored.end(),
                                  [](char ch) { return static_cast<uint8_t>(ch) >= 0x80; });
    return high && host_name_form(node.stored.data(), node.stored.size()) == HostNameForm::utf8;
}

// The stored name of a node with a new header: every component as stored, when none of them is
// in UTF-8; else every one in UTF-8, and the flag set.
std::string zip_name(const Planner& p, int32_t n, bool* utf8) {
    const std::vector<int32_t> chain = p.chain(n);
    *utf8 = std::any_of(chain.begin(), chain.end(),
                        [&](int32_t c) { return zip_utf8_component(p, c); });
    std::string name;
    for (int32_t c : chain) {
        if (!name.empty())
            name += '/';
        const ArchiveNode& node = p.node(c);
        const bool as_stored = !*utf8 || zip_utf8_component(p, c) || !node.name_exact;
        name += as_stored ? node.stored : node.name;
    }
    if (dos_is_directory(p.node(n).attribute))
        name += '/';
    return name;
}

// A header of the system's own: made on MS-DOS, with the entry's DOS attributes.
ZipHeader new_zip_header(const Planner& p, int32_t n) {
    const ArchiveNode& node = p.node(n);
    ZipHeader h;
    h.name = zip_name(p, n, &h.utf8);
    h.time = node.time;
    h.date = node.date;
    h.external = dos_is_directory(node.attribute) ? DOS_ATTR_DIRECTORY : node.attribute;
    return h;
}

int write_zip(const Planner& p, int fd, const std::vector<Item>& items, Progress& progress) {
    ZipWriter* w = zip_writer_new(fd);
    if (!w)
        return dos_fail(DOS_ERR_NO_MEMORY);
    int r = 0;
    for (size_t i = 0; i < items.size() && r == 0; ++i) {
        const Item& it = items[i];
        const ZipEntry* z =
            it.member < 0
                ? nullptr
                : &p.e.zip
                       .entries[static_cast<size_t>(p.e.entries[static_cast<size_t>(it.member)])];
        if (it.kind == ItemKind::stored) {
            r = zip_copy_entry(w, p.a.fd, *z);
        } else if (it.kind == ItemKind::moved) {
            bool utf8 = false;
            const std::string name = zip_name(p, it.node, &utf8);
            r = zip_write_packed(w, zip_header_of(*z, name, utf8), zip_packed_of(*z, p.a.fd));
        } else if (it.kind == ItemKind::fresh) {
            const SpoolData& d = p.edit(it.node).data;
            const ZipPacked packed = {d.zip_method, d.crc,        d.packed,
                                      d.original,   p.e.spool_fd, d.at};
            r = zip_write_packed(w, new_zip_header(p, it.node), packed);
        } else {
            const ZipPacked none = {ZIP_METHOD_STORED, 0, 0, 0, -1, 0};
            r = zip_write_packed(w, new_zip_header(p, it.node), none);
        }
        progress.step(it.bytes);
    }
    if (r == 0)
        r = zip_writer_finish(w, p.e.is_new ? std::string() : p.e.zip.comment);
    zip_writer_free(w);
    return r;
}

// tar: a new archive only, every member new.

void tar_step(uint64_t done, void* context) {
    auto* progress = static_cast<Progress*>(context);
    progress->done = done;
    progress->tell();
    kill_at("members");
}

int write_tar(const Planner& p, int fd, const std::vector<Item>& items, Progress& progress) {
    std::vector<TarMember> members;
    for (const Item& it : items) {
        if (it.kind == ItemKind::stored || it.kind == ItemKind::moved)
            return dos_fail(DOS_ERR_ARCHIVE_FORMAT);
        const ArchiveNode& node = p.node(it.node);
        const SpoolData& d = p.edit(it.node).data;
        std::string path;
        for (int32_t c : p.chain(it.node))
            path += (path.empty() ? "" : "/") + p.node(c).stored;
        const bool directory = dos_is_directory(node.attribute);
        const time_t t = unpack_dos_time(node.time, node.date);
        members.push_back({directory ? path + "/" : path, directory, node.attribute, t < 0 ? 0 : t,
                           directory ? 0 : d.original, p.e.spool_fd, d.at});
    }
    return tar_write(fd, p.e.format == EditFormat::tgz, members, tar_step, &progress);
}

// Placing the file

// The old file's permission bits, and its owner where jd may give it.
int keep_mode_and_owner(int old_fd, int fd) {
    struct stat st;
    if (fstat(old_fd, &st) != 0)
        return dos_fail_errno();
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
        fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return dos_fail_errno();
    return fchmod(fd, st.st_mode & 07777) == 0 ? 0 : dos_fail_errno();
}

bool temp_name(std::string* name) {
    unsigned int r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r)
        return false;
    char text[32];
    std::snprintf(text, sizeof text, ".jd%08x.tmp", r);
    *name = text;
    return true;
}

// Gives the file without a name `fd` the name `name` in `dir_fd`: by its descriptor where the
// kernel allows it, else by its /proc path.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
    if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return -1;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, link, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// The new file takes the name `name`: over the old archive, which must still be the file
// there (`old` 0 or more), or as a name nobody has taken.
int take_name(int fd, int dir_fd, std::string& temp, const std::string& name, int old) {
    if (old < 0) {
        int rc = temp.empty()
                     ? link_unnamed(fd, dir_fd, name)
                     : renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE);
        if (rc != 0)
            return dos_fail(errno == EEXIST ? DOS_ERR_FILE_EXISTS : dos_error_of_errno(errno));
        temp.clear();
        return 0;
    }
    for (int i = 0; temp.empty() && i < TEMP_NAME_TRIES; ++i) {
        std::string t;
        if (!temp_name(&t))
            break;
        if (link_unnamed(fd, dir_fd, t) == 0)
            temp = t;
        else if (errno != EEXIST)
            return dos_fail_errno();
    }
    if (temp.empty())
        return dos_fail(DOS_ERR_ACCESS_DENIED);
    struct stat was, there;
    if (fstat(old, &was) != 0 || fstatat(dir_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(was, there))
        return dos_fail(DOS_ERR_CHANGED);
    if (renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0)
        return dos_fail_errno();
    temp.clear();
    return 0;
}

void sync_dir(int dir_fd) {
    Fd dir{openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        fsync(dir.fd);
}
} // namespace

void archive_kill_during_rewrite_for_test(const char* point) {
    kill_point = point ? point : "";
}

Archive* empty_archive(int fd, const ArchiveFormat* format) {
    auto* a = new (std::nothrow) Archive;
    if (!a)
        return nullptr;
    a->fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    a->file_size = 0;
    a->file_mtime = std::time(nullptr);
    a->format = format;
    if (build_archive_tree(*a) != 0) {
        archive_close(a);
        return nullptr;
    }
    return a;
}

int archive_place(int fd, int* dir_fd, std::string* name) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return dos_fail_errno();
    std::string p(path, static_cast<size_t>(n));
    const size_t mark = sizeof DELETED_MARK - 1;
    const size_t slash = p.rfind('/');
    if ((p.size() > mark && p.compare(p.size() - mark, mark, DELETED_MARK) == 0) ||
        slash == std::string::npos)
        return dos_fail(DOS_ERR_CHANGED);
    const std::string dir = slash == 0 ? "/" : p.substr(0, slash);
    Fd d{open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat was, there;
    if (d.fd < 0)
        return dos_fail_errno();
    if (fstat(fd, &was) != 0 ||
        fstatat(d.fd, p.c_str() + slash + 1, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(was, there))
        return dos_fail(DOS_ERR_CHANGED);
    *name = p.substr(slash + 1);
    *dir_fd = d.fd;
    d.fd = -1;
    return 0;
}

int new_file_in(int dir_fd, std::string* name) {
    name->clear();
    int fd = openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, NEW_FILE_MODE);
    for (int i = 0; fd < 0 && i < TEMP_NAME_TRIES; ++i) {
        if (!temp_name(name))
            break;
        fd = openat(dir_fd, name->c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                    NEW_FILE_MODE);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        name->clear();
        return dos_fail_errno();
    }
    flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

int rewrite_archive(const Archive& a, const ArchiveEdit& e, DosFinishProgress report, void* context,
                    int drive, Archive** reopened) {
    Fd dir;
    std::string name;
    if (e.is_new) {
        dir.fd = fcntl(e.new_dir_fd, F_DUPFD_CLOEXEC, 0);
        name = e.new_name;
        if (dir.fd < 0)
            return dos_fail_errno();
    } else if (archive_place(a.fd, &dir.fd, &name) != 0) {
        return -1;
    }
    std::string temp;
    Fd file{new_file_in(dir.fd, &temp)};
    if (file.fd < 0)
        return -1;
    const Planner planner{a, e};
    const std::vector<Item> items = plan_items(planner);
    Progress progress{report, context, drive, 0, 0};
    for (const Item& it : items)
        progress.total += it.bytes;
    progress.tell();
    int r = e.format == EditFormat::lzh   ? write_lzh(planner, file.fd, items, progress)
            : e.format == EditFormat::zip ? write_zip(planner, file.fd, items, progress)
                                          : write_tar(planner, file.fd, items, progress);
    if (r == 0 && !e.is_new)
        r = keep_mode_and_owner(a.fd, file.fd);
    if (r == 0 && fsync(file.fd) != 0)
        r = dos_fail_errno();
    if (r == 0)
        kill_at("synced");
    if (r == 0)
        r = take_name(file.fd, dir.fd, temp, name, e.is_new ? -1 : a.fd);
    if (r != 0) {
        const int error = dos_last_error();
        if (!temp.empty())
            unlinkat(dir.fd, temp.c_str(), 0);
        dos_set_error(error);
        return -1;
    }
    sync_dir(dir.fd);
    kill_at("placed");
    // The drive reads the file by its name from now on, so that the next rewrite finds where
    // it lies (a file made without a name keeps none of its own on its first descriptor).
    Fd placed{openat(dir.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
    struct stat made, there;
    if (placed.fd < 0 || fstat(file.fd, &made) != 0 || fstat(placed.fd, &there) != 0 ||
        !same_file(made, there))
        return dos_fail(DOS_ERR_CHANGED);
    close(file.fd);
    file.fd = -1;
    char why[ARCHIVE_WHY_BYTES];
    Archive* next = nullptr;
    if (archive_open(placed.fd, &next, why) != 0)
        next = items.empty() ? empty_archive(placed.fd, a.format) : nullptr;
    if (!next)
        return dos_fail(DOS_ERR_DAMAGED);
    *reopened = next;
    return 0;
}
