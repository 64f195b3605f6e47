// The entries of host-directory drives: delete (41h), make and remove directory (39h, 3Ah),
// rename (56h), and the identity of a file for the same-file test the copy relies on.
#include "platform/dos/host_entry.h"
#include "platform/dos/host_ops.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A directory text, a backslash, a name of 12 characters and the NUL, with room to spare.
constexpr size_t DELETE_IN_PATH_BYTES = 160;

bool ascii_case_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

bool same_status(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Both targets are one entry: the same name in the same host directory.
bool same_entry(const HostTarget& a, const HostTarget& b) {
    struct stat da, db;
    return std::strcmp(a.name, b.name) == 0 && fstat(a.dir_fd, &da) == 0 &&
           fstat(b.dir_fd, &db) == 0 && same_status(da, db);
}

// The status of the object an MS-DOS path names, as opening it would reach it.
int object_status(const char* path, struct stat* st) {
    ResolvedPath target(path, ResolveLast::existing);
    UniqueFd object(target.ok() ? open_object(*target, st) : -1);
    return object.get() < 0 ? -1 : 0;
}

// Delete (41h) of the entry `target` names: never a root or a directory, nor a file with the
// read-only attribute, which only a regular file carries (a FIFO or a device without its
// owner's write bit is listed as a system file and goes); a symbolic link goes as the link
// itself, whatever it leads to.
int delete_entry(const HostTarget& target) {
    struct stat st;
    if (std::strcmp(target.name, ".") == 0 ||
        fstatat(target.dir_fd, target.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && is_read_only(st)))
        return -1;
    return directory_changed(target.dir_fd, unlinkat(target.dir_fd, target.name, 0));
}

// A rename whose new name is the entry's own DOS name: only a change of letter case to the
// typed spelling is made. Renaming an entry to its own alias leaves its host name alone.
int rename_letter_case(const HostTarget& entry, const HostTarget& renamed) {
    const char* typed = renamed.typed;
    if (*typed == '\0')
        return -1;
    if (std::strcmp(typed, entry.name) == 0 || !ascii_case_equal(typed, entry.name))
        return 0;
    return directory_changed(
        entry.dir_fd, renameat2(entry.dir_fd, entry.name, entry.dir_fd, typed, RENAME_NOREPLACE));
}
} // namespace

int host_delete(const char* path) {
    // The resolver finds no entry for a name with wildcards: one file at a time.
    ResolvedPath target(path, ResolveLast::existing);
    return target.ok() ? delete_entry(*target) : -1;
}

int host_delete_in(const char* dir, const char* name) {
    char path[DELETE_IN_PATH_BYTES];
    int n = std::snprintf(path, sizeof path, "%s\\%s", dir, name);
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return -1;
    // The directory as it stands now, its own entry and never what a link there leads to;
    // the file is deleted only when the path reached it through that very directory.
    ResolvedPath holder(dir, ResolveLast::existing);
    UniqueFd pinned(holder.ok() ? openat(holder->dir_fd, holder->name,
                                         O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : -1);
    ResolvedPath target(path, ResolveLast::existing);
    struct stat held, reached;
    if (pinned.get() < 0 || !target.ok() || fstat(pinned.get(), &held) != 0 ||
        fstat(target->dir_fd, &reached) != 0 || !same_status(held, reached))
        return -1;
    return delete_entry(*target);
}

int host_make_dir(const char* path) {
    ResolvedPath target(path, ResolveLast::maybe_new);
    if (!target.ok() || target->exists)
        return -1;
    return directory_changed(target->dir_fd, mkdirat(target->dir_fd, target->name, 0777));
}

// An empty directory, never the current directory of a drive; of a symbolic link to a
// directory only the link is removed, so nothing behind it is touched.
int host_remove_dir(const char* path) {
    ResolvedPath target(path, ResolveLast::existing);
    struct stat st;
    if (!target.ok() || target.is_root() ||
        fstatat(target->dir_fd, target->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        struct stat object;
        UniqueFd fd(open_object(*target, &object));
        if (fd.get() < 0 || !S_ISDIR(object.st_mode))
            return -1;
        return directory_changed(target->dir_fd, unlinkat(target->dir_fd, target->name, 0));
    }
    if (!S_ISDIR(st.st_mode) || is_drive_current_dir(st))
        return -1;
    return directory_changed(target->dir_fd, unlinkat(target->dir_fd, target->name, AT_REMOVEDIR));
}

int host_rename(const char* old_path, const char* new_path) {
    ResolvedPath from(old_path, ResolveLast::existing);
    ResolvedPath to(new_path, ResolveLast::maybe_new);
    if (!from.ok() || !to.ok() || from.is_root() || to.is_root() || from->drive != to->drive)
        return -1;
    if (to->exists)
        return same_entry(*from, *to) ? rename_letter_case(*from, *to) : -1;
    if (renameat2(from->dir_fd, from->name, to->dir_fd, to->name, RENAME_NOREPLACE) != 0)
        return -1;
    invalidate_dir_cache(from->dir_fd);
    invalidate_dir_cache(to->dir_fd);
    return 0;
}

int host_identity(const char* path, FileIdentity* out) {
    struct stat st;
    if (object_status(path, &st) != 0)
        return -1;
    *out = {1, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
}
