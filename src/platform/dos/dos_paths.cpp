// DOS paths resolved to host locations beneath the drive roots: the walk by DOS names and the
// targets of the services that act on one entry; and each drive's current directory, for
// drives of every kind.
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"
#include "platform/dos/resolve.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void copy_name(char* out, const std::string& s) {
    size_t n = std::min(s.size(), HOST_NAME_BYTES - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

void fill_typed(HostTarget* out, const std::string& comp) {
    if (host_name_for_typed(comp.data(), comp.size(), out->typed, HOST_NAME_BYTES) < 0)
        out->typed[0] = '\0';
}

bool find_host(const DirListing& listing, const std::string& host, DosComp* found) {
    for (const auto& n : listing.names) {
        if (n.host == host) {
            *found = {n.dos, n.host};
            return true;
        }
    }
    return false;
}

// The listed entry a component names: by its host name when known, else by its DOS name, else
// by a host name typed whole, so that a directory just made under a name longer than 8.3 (its
// DOS name is an alias) can be named the way it was made.
bool find_comp(int dir_fd, const DosComp& comp, DosComp* found) {
    auto listing = directory_listing(dir_fd);
    if (!listing)
        return false;
    if (!comp.host.empty())
        return find_host(*listing, comp.host, found);
    if (has_wildcard(comp.dos))
        return false;
    if (const ListedName* n = find_listed(*listing, comp.dos)) {
        *found = {n->dos, n->host};
        return true;
    }
    char typed[HOST_NAME_BYTES];
    return host_name_for_typed(comp.dos.data(), comp.dos.size(), typed, sizeof typed) >= 0 &&
           find_host(*listing, typed, found);
}

// The last component of a resolved path in its directory.
int resolve_last(const HostDir& dir, const DosComp& comp, ResolveLast last, HostTarget* out) {
    fill_typed(out, comp.dos);
    DosComp found;
    if (find_comp(dir.fd, comp, &found)) {
        copy_name(out->name, found.host);
        out->exists = true;
        return 0;
    }
    if (last == ResolveLast::existing || out->typed[0] == '\0')
        return -1;
    struct stat st;
    if (fstatat(dir.fd, out->typed, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return -1;
    std::memcpy(out->name, out->typed, HOST_NAME_BYTES);
    out->exists = false;
    return 0;
}
} // namespace

std::string host_child(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
}

int walk_dos_dirs(int drive, const std::vector<DosComp>& comps, size_t count, HostDir* out) {
    out->drive = drive;
    out->rel.clear();
    out->comps.clear();
    out->fd = open_beneath(drive, "", O_PATH | O_DIRECTORY);
    if (out->fd < 0)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        DosComp found;
        bool ok = find_comp(out->fd, comps[i], &found);
        int next =
            ok ? open_beneath(drive, host_child(out->rel, found.host), O_PATH | O_DIRECTORY) : -1;
        close(out->fd);
        out->fd = next;
        if (next < 0)
            return -1;
        out->rel = host_child(out->rel, found.host);
        out->comps.push_back(found);
    }
    return 0;
}

void close_host_dir(HostDir* dir) {
    if (dir->fd >= 0)
        close(dir->fd);
    dir->fd = -1;
}

int resolve_dos_path(const char* path, ResolveLast last, HostTarget* out) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || !drive_ready(text.drive))
        return -1;
    HostDir dir;
    size_t parents = text.comps.empty() ? 0 : text.comps.size() - 1;
    if (walk_dos_dirs(text.drive, text.comps, parents, &dir) != 0)
        return -1;
    out->drive = text.drive;
    out->dir_fd = dir.fd;
    if (text.comps.empty()) {
        std::strcpy(out->name, ".");
        out->typed[0] = '\0';
        out->exists = true;
        return 0;
    }
    const DosComp& comp = text.comps.back();
    if (has_wildcard(comp.dos) || resolve_last(dir, comp, last, out) != 0) {
        close_host_dir(&dir);
        out->dir_fd = -1;
        return -1;
    }
    return 0;
}

void release_host_target(HostTarget* target) {
    if (target->dir_fd >= 0)
        close(target->dir_fd);
    target->dir_fd = -1;
}

int open_drive_current_dir(int drive) {
    if (drive < 0)
        drive = current_drive();
    if (!drive_ready(drive))
        return -1;
    const auto& cwd = drive_cwd(drive);
    HostDir dir;
    if (walk_dos_dirs(drive, cwd, cwd.size(), &dir) != 0)
        return -1;
    return dir.fd;
}

int dos_change_dir(const char* path) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || !drive_ready(text.drive))
        return -1;
    const DriveKind* kind = drive_kind(text.drive);
    std::vector<DosComp> found;
    if (kind->walk_dir(text.drive, text.comps, text.comps.size(), &found) != 0 ||
        !fits_dir_text(found))
        return -1;
    const std::vector<DosComp> before = drive_cwd(text.drive);
    set_drive_cwd(text.drive, found);
    if (text.drive == current_drive() && kind->enter_dir(text.drive) != 0) {
        set_drive_cwd(text.drive, before);
        return -1;
    }
    return 0;
}

int dos_current_dir(char* out, int size) {
    int drive = current_drive();
    // A sibling that appeared since the directory was entered may have taken a DOS name on the
    // way (a case twin, an own spelling equal to an alias): the text names the directories as
    // the search lists them now, so that it leads back to this very directory.
    const auto& cwd = drive_cwd(drive);
    const DriveKind* kind = drive_kind(drive);
    std::vector<DosComp> found;
    if (kind && kind->walk_dir(drive, cwd, cwd.size(), &found) == 0) {
        if (!fits_dir_text(found))
            return -1;
        set_drive_cwd(drive, found);
    }
    std::string text =
        std::string(1, static_cast<char>('A' + drive)) + ":\\" + join_dos_comps(drive_cwd(drive));
    if (size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}
