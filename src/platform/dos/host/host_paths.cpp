// DOS paths resolved to host locations beneath the drive roots: the walk by DOS names and the
// targets of the services that act on one entry; and each drive's current directory, for
// drives of every kind.
#include "platform/dos/host/host_paths.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/host/name_cache.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Where one component of a walk was found: the listing it was looked up in, and whether the
// entry is a directory itself rather than a link to one.
struct WalkStep {
    ListingId listing;
    bool real_dir;
};

// The listed entry a component names: by its host name when known, else by its DOS name, else
// by a host name typed whole, so that a directory just made under a name longer than 8.3 (its
// DOS name is an alias) can be named the way it was made.
bool find_by_text(const DirListing* listing, const std::string& text, ListedName* n) {
    if (has_wildcard(text))
        return false;
    if (find_listed(listing, text, n))
        return true;
    char typed[HOST_NAME_BYTES];
    return host_name_for_typed(text.data(), text.size(), typed, sizeof typed) >= 0 &&
           find_listed_host(listing, typed, n);
}

bool find_comp(int dir_fd, const DosComp& comp, DosComp* found, WalkStep* step = nullptr,
               const HostDir* known = nullptr) {
    const DirListing* listing = known && known->kept >= 0
                                    ? known_listing(dir_fd, known->dev, known->ino)
                                    : directory_listing(dir_fd);
    if (!listing)
        return false;
    ListedName n;
    bool ok = comp.host.empty() ? find_by_text(listing, comp.dos, &n)
                                : find_listed_host(listing, comp.host, &n);
    if (!ok)
        return false;
    *found = {n.dos, std::string(n.host)};
    if (step)
        *step = {listing_id(listing), n.kind == ListedKind::directory};
    return true;
}

// The walks done last, kept while every listing they looked a component up in is followed
// and unchanged, and every component was a directory itself: then the same components lead
// to the same directory, and the walk is not done again. A copy or a delete resolves the
// same directories for every file it acts on. A kept walk lends its descriptor to the paths
// resolved through it; one forgotten while lent is closed when the last borrower gives it back.
constexpr int WALKS_KEPT = 8;

struct KeptWalk {
    bool used = false;
    bool retired = false; // forgotten, waiting for its borrowers
    int users = 0;
    std::string key;
    int fd = -1; // owned
    dev_t dev = 0;
    ino_t ino = 0;
    std::string rel;
    std::vector<DosComp> comps;
    std::vector<WalkStep> steps;
    unsigned long long last_use = 0;
};

KeptWalk kept_walks[WALKS_KEPT];
unsigned long long walk_clock = 0;

std::string walk_key(int drive, const std::vector<DosComp>& comps, size_t count) {
    std::string key(1, static_cast<char>('A' + drive));
    for (size_t i = 0; i < count; ++i) {
        key += comps[i].dos;
        key += '\0';
        key += comps[i].host;
        key += '\0';
    }
    return key;
}

bool still_valid(const KeptWalk& w) {
    for (const WalkStep& s : w.steps)
        if (followed_stamp(s.listing.dev, s.listing.ino) != s.listing.stamp)
            return false;
    return true;
}

void free_walk(KeptWalk& w) {
    if (w.fd >= 0)
        close(w.fd);
    w = KeptWalk{};
}

void retire_walk(KeptWalk& w) {
    if (w.users == 0)
        free_walk(w);
    else
        w.retired = true;
}

void lend(int slot, HostDir* out) {
    KeptWalk& w = kept_walks[slot];
    ++w.users;
    w.last_use = ++walk_clock;
    out->fd = w.fd;
    out->kept = slot;
    out->dev = w.dev;
    out->ino = w.ino;
}

// A kept walk of these components lent to `out`, with the steps it took at the start of
// `steps` when asked. false when none holds.
bool reuse_walk(const std::string& key, HostDir* out, std::vector<WalkStep>* steps = nullptr) {
    take_dir_notices();
    for (int i = 0; i < WALKS_KEPT; ++i) {
        KeptWalk& w = kept_walks[i];
        if (!w.used || w.retired || w.key != key)
            continue;
        if (!still_valid(w)) {
            retire_walk(w);
            return false;
        }
        lend(i, out);
        out->rel = w.rel;
        out->comps = w.comps;
        if (steps)
            std::copy(w.steps.begin(), w.steps.end(), steps->begin());
        return true;
    }
    return false;
}

// A free slot, or the one used least recently that nobody borrows; -1 when every one is lent.
int slot_for_walk() {
    int best = -1;
    for (int i = 0; i < WALKS_KEPT; ++i) {
        const KeptWalk& w = kept_walks[i];
        if (!w.used)
            return i;
        if (w.users == 0 && (best < 0 || w.last_use < kept_walks[best].last_use))
            best = i;
    }
    return best;
}

// Keeps the walk just done, its descriptor then lent to `dir`, when it may be reused.
void keep_walk(std::string key, HostDir* dir, std::vector<WalkStep> steps) {
    for (const WalkStep& s : steps)
        if (!s.listing.followed || !s.real_dir)
            return;
    struct stat st;
    int slot = slot_for_walk();
    if (slot < 0 || fstat(dir->fd, &st) != 0)
        return;
    KeptWalk& w = kept_walks[slot];
    free_walk(w);
    w.used = true;
    w.key = std::move(key);
    w.fd = dir->fd;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    w.rel = dir->rel;
    w.comps = dir->comps;
    w.steps = std::move(steps);
    lend(slot, dir);
}

// The last component of a resolved path in its directory.
int resolve_last(const HostDir& dir, const DosComp& comp, ResolveLast last, HostTarget* out) {
    fill_typed(out, comp.dos);
    DosComp found;
    if (find_comp(dir.fd, comp, &found, nullptr, &dir)) {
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
    out->kept = -1;
    std::string key = walk_key(drive, comps, count);
    if (reuse_walk(key, out))
        return 0;
    // The walk goes on from the longest walk kept of the leading components (the parent of
    // the directories a tree copy goes through one after another), else from the root.
    std::vector<WalkStep> steps(count);
    size_t start = count > 0 ? count - 1 : 0;
    while (start > 0 && !reuse_walk(walk_key(drive, comps, start), out, &steps))
        --start;
    if (start == 0) {
        out->fd = open_beneath(drive, "", O_PATH | O_DIRECTORY);
        if (out->fd < 0)
            return -1;
    }
    for (size_t i = start; i < count; ++i) {
        DosComp found;
        bool ok = find_comp(out->fd, comps[i], &found, &steps[i], out);
        int next =
            ok ? open_beneath(drive, host_child(out->rel, found.host), O_PATH | O_DIRECTORY) : -1;
        release_walk_fd(out->fd, out->kept);
        out->kept = -1;
        out->fd = next;
        if (next < 0)
            return -1;
        out->rel = host_child(out->rel, found.host);
        out->comps.push_back(found);
    }
    keep_walk(std::move(key), out, std::move(steps));
    return 0;
}

void forget_walks() {
    for (KeptWalk& w : kept_walks)
        if (w.used)
            retire_walk(w);
}

void release_walk_fd(int fd, int kept) {
    if (kept < 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    KeptWalk& w = kept_walks[kept];
    if (--w.users == 0 && w.retired)
        free_walk(w);
}

void close_host_dir(HostDir* dir) {
    release_walk_fd(dir->fd, dir->kept);
    dir->fd = -1;
    dir->kept = -1;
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
    out->kept = dir.kept;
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
        out->kept = -1;
        return -1;
    }
    return 0;
}

void release_host_target(HostTarget* target) {
    release_walk_fd(target->dir_fd, target->kept);
    target->dir_fd = -1;
    target->kept = -1;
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
    int fd = dir.kept < 0 ? dir.fd : fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (dir.kept >= 0)
        close_host_dir(&dir);
    return fd;
}
