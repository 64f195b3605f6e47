// The entries of host-directory drives: delete (41h), make and remove directory (39h, 3Ah),
// rename (56h), the delete of a whole tree and its count, the identity of a file for the
// same-file test the copy relies on, and the host name and time of an entry. Each failure sets the
// reason (dos_last_error).
#include "platform/dos/dos_error.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/name_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
bool ascii_case_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// Both targets are one entry: the same name in the same host directory.
bool same_entry(const HostTarget& a, const HostTarget& b) {
    struct stat da, db;
    return std::strcmp(a.name, b.name) == 0 && fstat(a.dir_fd, &da) == 0 &&
           fstat(b.dir_fd, &db) == 0 && same_object(da, db);
}

// The status of the object an MS-DOS path names, as opening it would reach it.
int object_status(const char* path, struct stat* st) {
    ResolvedPath target(path, ResolveLast::existing);
    UniqueFd object(target.ok() ? open_object(*target, st) : -1);
    return object.get() < 0 ? -1 : 0;
}

// A file that a drive shows is not deleted while the drive is open.
bool shown_as_drive(const struct stat& st) {
    return S_ISREG(st.st_mode) &&
           host_file_is_drive(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Delete (41h) of the entry `target` names: never a root or a directory, nor a file with the
// read-only attribute, which only a regular file carries (a FIFO or a device without its
// owner's write bit is listed as a system file and goes); a symbolic link goes as the link
// itself, whatever it leads to.
int delete_entry(const HostTarget& target) {
    struct stat st;
    if (std::strcmp(target.name, ".") == 0)
        return dos_fail(DOS_ERR_CURRENT_DIR);
    if (fstatat(target.dir_fd, target.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return dos_fail_errno();
    if (S_ISDIR(st.st_mode))
        return dos_fail(DOS_ERR_IS_DIRECTORY);
    if (S_ISREG(st.st_mode) && is_read_only(st))
        return dos_fail(DOS_ERR_READ_ONLY);
    if (shown_as_drive(st))
        return dos_fail(DOS_ERR_DRIVE_IN_USE);
    return directory_changed(target.dir_fd, unlinkat(target.dir_fd, target.name, 0));
}

// A rename whose new name is the entry's own DOS name: only a change of letter case to the
// typed spelling is made. Renaming an entry to its own alias leaves its host name alone.
int rename_letter_case(const HostTarget& entry, const HostTarget& renamed) {
    const char* typed = renamed.typed;
    if (*typed == '\0')
        return dos_fail(DOS_ERR_FILE_EXISTS);
    if (std::strcmp(typed, entry.name) == 0 || !ascii_case_equal(typed, entry.name))
        return 0;
    return directory_changed(
        entry.dir_fd, renameat2(entry.dir_fd, entry.name, entry.dir_fd, typed, RENAME_NOREPLACE));
}
} // namespace

int host_delete(const char* path) {
    // The resolver finds no entry for a name with wildcards: one file at a time.
    ResolvedPath target(path, ResolveLast::existing);
    return target.ok() ? delete_entry(*target) : dos_fail(DOS_ERR_FILE_NOT_FOUND);
}

int host_make_dir(const char* path) {
    ResolvedPath target(path, ResolveLast::maybe_new);
    if (!target.ok())
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (target->exists)
        return dos_fail(DOS_ERR_FILE_EXISTS);
    return directory_changed(target->dir_fd, mkdirat(target->dir_fd, target->name, 0777));
}

// An empty directory, never the current directory of a drive; of a symbolic link to a
// directory only the link is removed, so nothing behind it is touched.
int host_remove_dir(const char* path) {
    ResolvedPath target(path, ResolveLast::existing);
    struct stat st;
    if (!target.ok() || fstatat(target->dir_fd, target->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (target.is_root())
        return dos_fail(DOS_ERR_CURRENT_DIR);
    if (S_ISLNK(st.st_mode)) {
        struct stat object;
        UniqueFd fd(open_object(*target, &object));
        if (fd.get() < 0 || !S_ISDIR(object.st_mode))
            return dos_fail(DOS_ERR_PATH_NOT_FOUND);
        return directory_changed(target->dir_fd, unlinkat(target->dir_fd, target->name, 0));
    }
    if (!S_ISDIR(st.st_mode))
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (is_drive_current_dir(st))
        return dos_fail(DOS_ERR_CURRENT_DIR);
    return directory_changed(target->dir_fd, unlinkat(target->dir_fd, target->name, AT_REMOVEDIR));
}

int host_rename(const char* old_path, const char* new_path) {
    ResolvedPath from(old_path, ResolveLast::existing);
    ResolvedPath to(new_path, ResolveLast::maybe_new);
    if (!from.ok())
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    if (!to.ok())
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (from.is_root() || to.is_root())
        return dos_fail(DOS_ERR_CURRENT_DIR);
    if (from->drive != to->drive)
        return dos_fail(DOS_ERR_NOT_SAME_DEVICE);
    if (to->exists)
        return same_entry(*from, *to) ? rename_letter_case(*from, *to)
                                      : dos_fail(DOS_ERR_FILE_EXISTS);
    if (renameat2(from->dir_fd, from->name, to->dir_fd, to->name, RENAME_NOREPLACE) != 0)
        return dos_fail_errno();
    invalidate_dir_cache(from->dir_fd);
    invalidate_dir_cache(to->dir_fd);
    return 0;
}

int host_identity(const char* path, FileIdentity* out) {
    struct stat st;
    if (object_status(path, &st) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    *out = {1, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
}

namespace {
// How deep a tree the delete goes: each level holds one directory open.
constexpr int TREE_DEPTH_MAX = DOS_TREE_DEPTH_MAX;

// One delete of a tree: the progress to show, where it stands, and where it stopped.
struct TreeWalk {
    DosTreeProgress progress;
    void* context;
    dev_t device;      // the tree's file system; the walk does not leave it
    std::string where; // DOS names from the top, joined by backslashes
    int depth;
};

std::string joined(const std::string& where, const char* name) {
    return where.empty() ? name : where + "\\" + name;
}

// The walk stops: `where` names the entry that stayed.
int stop_at(TreeWalk& w, const char* name, int code) {
    w.where = joined(w.where, name);
    return dos_fail(code);
}

// The progress asked the walk to stop before `name`.
int stopped_at(TreeWalk& w, const char* name) {
    w.where = joined(w.where, name);
    return -2;
}

int stop_at_errno(TreeWalk& w, const char* name) {
    return stop_at(w, name, dos_error_of_errno(errno));
}

int empty_directory(TreeWalk& w, int dir_fd);

// One entry of a directory being emptied, taken from its listing before anything goes (the
// listing changes as the entries go, and a subdirectory's listing is read meanwhile).
struct TreeEntry {
    std::string host;
    std::string dos;
};

// A subdirectory of the tree: entered (never through a link, never onto another file system,
// never a drive's current directory), emptied and removed.
int delete_subdirectory(TreeWalk& w, int dir_fd, const TreeEntry& n, const struct stat& st) {
    if (st.st_dev != w.device)
        return stop_at(w, n.dos.c_str(), DOS_ERR_NOT_SAME_DEVICE);
    if (is_drive_current_dir(st))
        return stop_at(w, n.dos.c_str(), DOS_ERR_CURRENT_DIR);
    if (w.depth >= TREE_DEPTH_MAX)
        return stop_at(w, n.dos.c_str(), DOS_ERR_TOO_DEEP);
    UniqueFd sub(openat(dir_fd, n.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (sub.get() < 0 || fstat(sub.get(), &now) != 0 || !same_object(now, st))
        return stop_at_errno(w, n.dos.c_str());
    std::string outer = w.where;
    w.where = joined(outer, n.dos.c_str());
    ++w.depth;
    int rc = empty_directory(w, sub.get());
    --w.depth;
    if (rc != 0)
        return rc;
    w.where = outer;
    if (w.progress(n.dos.c_str(), w.context) != 0)
        return stopped_at(w, n.dos.c_str());
    if (unlinkat(dir_fd, n.host.c_str(), AT_REMOVEDIR) != 0)
        return stop_at_errno(w, n.dos.c_str());
    invalidate_dir_cache(dir_fd);
    return 0;
}

// One entry of a directory in the pass for files (`directories` false) or the pass for
// directories.
int delete_listed(TreeWalk& w, int dir_fd, const TreeEntry& n, bool directories) {
    struct stat st;
    if (fstatat(dir_fd, n.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : stop_at_errno(w, n.dos.c_str());
    if (S_ISDIR(st.st_mode) != directories)
        return 0;
    if (directories)
        return delete_subdirectory(w, dir_fd, n, st);
    if (w.progress(n.dos.c_str(), w.context) != 0)
        return stopped_at(w, n.dos.c_str());
    if (S_ISREG(st.st_mode) && is_read_only(st))
        return stop_at(w, n.dos.c_str(), DOS_ERR_READ_ONLY);
    if (shown_as_drive(st))
        return stop_at(w, n.dos.c_str(), DOS_ERR_DRIVE_IN_USE);
    if (unlinkat(dir_fd, n.host.c_str(), 0) != 0 && errno != ENOENT)
        return stop_at_errno(w, n.dos.c_str());
    invalidate_dir_cache(dir_fd);
    return 0;
}

// Deletes everything in the directory `dir_fd`: its files first, then its subdirectories.
int empty_directory(TreeWalk& w, int dir_fd) {
    const DirListing* listing = directory_listing(dir_fd);
    if (!listing)
        return dos_fail_errno();
    std::vector<TreeEntry> entries;
    for (size_t i = 0, count = listed_count(listing); i < count; ++i) {
        ListedName n = listed_at(listing, i);
        entries.push_back({std::string(n.host), n.dos});
    }
    for (bool directories : {false, true})
        for (const TreeEntry& n : entries) {
            const int rc = delete_listed(w, dir_fd, n, directories);
            if (rc != 0)
                return rc;
        }
    return 0;
}

void copy_text(DosText& out, const std::string& text) {
    std::snprintf(out, sizeof out, "%s", text.c_str());
}
} // namespace

int host_delete_tree(const char* path, DosTreeProgress progress, void* context, DosText& failed) {
    copy_text(failed, path);
    ResolvedPath target(path, ResolveLast::existing);
    struct stat st, parent;
    if (!target.ok() || fstatat(target->dir_fd, target->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    if (target.is_root())
        return dos_fail(DOS_ERR_CURRENT_DIR);
    if (!S_ISDIR(st.st_mode))
        return delete_entry(*target);
    if (is_drive_current_dir(st))
        return dos_fail(DOS_ERR_CURRENT_DIR);
    if (fstat(target->dir_fd, &parent) != 0 || parent.st_dev != st.st_dev)
        return dos_fail(DOS_ERR_NOT_SAME_DEVICE);
    UniqueFd dir(
        openat(target->dir_fd, target->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (dir.get() < 0 || fstat(dir.get(), &now) != 0 || !same_object(now, st))
        return dos_fail_errno();
    TreeWalk w{progress, context, st.st_dev, path, 0};
    const int rc = empty_directory(w, dir.get());
    if (rc != 0) {
        copy_text(failed, w.where);
        return rc;
    }
    if (progress(path, context) != 0)
        return -2;
    return directory_changed(target->dir_fd, unlinkat(target->dir_fd, target->name, AT_REMOVEDIR));
}

namespace {
// One count of a tree: the figures, the limit, the tree's file system.
struct TreeTally {
    DosTreeCount* out;
    uint64_t limit;
    dev_t device;
    int depth;
};

// Counts the entries of the directory `dir_fd` as the delete walks them: every entry, a link
// as the link, and below each subdirectory on the same file system.
void count_directory(TreeTally& t, int dir_fd) {
    const DirListing* listing = directory_listing(dir_fd);
    if (!listing)
        return;
    std::vector<std::string> subdirectories;
    for (size_t i = 0, count = listed_count(listing); i < count; ++i) {
        if (t.out->entries >= t.limit) {
            t.out->more = true;
            return;
        }
        const std::string host(listed_at(listing, i).host);
        struct stat st;
        if (fstatat(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++t.out->entries;
        if (S_ISREG(st.st_mode))
            t.out->bytes += static_cast<uint64_t>(st.st_size);
        else if (S_ISDIR(st.st_mode) && st.st_dev == t.device && t.depth < TREE_DEPTH_MAX)
            subdirectories.push_back(host);
    }
    for (const std::string& host : subdirectories) {
        UniqueFd sub(openat(dir_fd, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0)
            continue;
        ++t.depth;
        count_directory(t, sub.get());
        --t.depth;
        if (t.out->more)
            return;
    }
}
} // namespace

int host_count_tree(const char* path, uint64_t limit, DosTreeCount* out) {
    *out = {};
    ResolvedPath target(path, ResolveLast::existing);
    struct stat st;
    if (!target.ok() || fstatat(target->dir_fd, target->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    if (!S_ISDIR(st.st_mode))
        return 0;
    UniqueFd dir(
        openat(target->dir_fd, target->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return dos_fail_errno();
    TreeTally t{out, limit, st.st_dev, 0};
    count_directory(t, dir.get());
    return 0;
}

int host_entry_stamp(const char* path, DosStamp* out) {
    struct stat st;
    if (object_status(path, &st) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    *out = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
    return 0;
}

// The entry itself gets the time: of a link, the link.
int host_set_entry_stamp(const char* path, const DosStamp& stamp) {
    ResolvedPath target(path, ResolveLast::existing);
    if (!target.ok() || target.is_root())
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(stamp.seconds), stamp.nanoseconds}};
    return utimensat(target->dir_fd, target->name, times, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : dos_fail_errno();
}

int host_own_name(const char* path, std::string* out) {
    ResolvedPath target(path, ResolveLast::existing);
    if (!target.ok())
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    *out = target.is_root() ? "" : target->name;
    return 0;
}
