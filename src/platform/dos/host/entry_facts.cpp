// The attribute, size and time that the directory search reports for a host entry, links
// judged by where they lead from the drive root.
#include "platform/dos/host/entry_facts.h"
#include "platform/dos/dos.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void facts_of(const struct stat& st, EntryFacts* out) {
    out->mtime = st.st_mtim.tv_sec;
    out->size = 0;
    if (S_ISDIR(st.st_mode)) {
        out->attribute = DOS_ATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        out->attribute = DOS_ATTR_ARCHIVE;
        if (!(st.st_mode & S_IWUSR))
            out->attribute |= DOS_ATTR_READONLY;
        out->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    } else {
        out->attribute = DOS_ATTR_SYSTEM;
    }
}

// A link is judged by what it leads to within the drive. One that leads to nothing there (a
// missing target, a loop, a place outside the drive, which is never looked at) is a system
// entry of 0 bytes, whichever of these it is; it can still be deleted.
void link_facts(const HostDir& dir, const std::string& name, const struct stat& link,
                EntryFacts* out) {
    int fd = open_beneath(dir.drive, host_child(dir.rel, name), O_PATH);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        facts_of(st, out);
    } else {
        out->attribute = DOS_ATTR_SYSTEM;
        out->size = 0;
        out->mtime = link.st_mtim.tv_sec;
    }
    if (fd >= 0)
        close(fd);
}
void identity_of(const struct stat& st, EntryFacts* out) {
    out->device = fold_device(st.st_dev);
    out->inode = st.st_ino;
}
} // namespace

int entry_facts(const HostDir& dir, const std::string& name, EntryFacts* out) {
    struct stat st;
    if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(st.st_mode))
        link_facts(dir, name, st, out);
    else
        facts_of(st, out);
    identity_of(st, out);
    return 0;
}

int dir_facts(const HostDir& dir, bool parent, EntryFacts* out) {
    struct stat st;
    if (fstatat(dir.fd, parent ? ".." : "", &st, parent ? 0 : AT_EMPTY_PATH) != 0)
        return -1;
    facts_of(st, out);
    identity_of(st, out);
    out->attribute = DOS_ATTR_DIRECTORY;
    return 0;
}
