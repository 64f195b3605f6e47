// The drive table: A: is the host root unless JD_DRIVE_A names another directory, every
// JD_DRIVE_<letter> adds a drive, and start-up makes current the drive and directory that
// hold the host's working directory. The process's working directory follows the current
// directory of the current drive.
#include "platform/dos/drives.h"
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"
#include "platform/dos/resolve.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
constexpr int FIRST_SPARE_DRIVE = 2; // C:

struct Drive {
    bool configured = false; // named by the environment (or A: by default), ready or not
    int root_fd = -1;
    std::string root; // host path of the root, without links; "/" for the host root
    std::vector<std::string> cwd;
};

Drive drives[DOS_DRIVES];
int current = 0;
const std::vector<std::string> no_dir;

bool valid(int d) {
    return d >= 0 && d < DOS_DRIVES;
}

void forget_drives() {
    for (auto& d : drives) {
        if (d.root_fd >= 0)
            close(d.root_fd);
        d = Drive{};
    }
    current = 0;
}

void set_root(Drive& d, const char* dir) {
    d.configured = true;
    char real[PATH_MAX];
    if (!dir || !*dir || !realpath(dir, real))
        return;
    d.root_fd = open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (d.root_fd >= 0)
        d.root = real;
}

void read_drive_table() {
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string var = std::string("JD_DRIVE_") + static_cast<char>('A' + i);
        const char* dir = std::getenv(var.c_str());
        if (dir)
            set_root(drives[i], dir);
        else if (i == 0)
            set_root(drives[i], "/");
    }
}

// The host path below `root` when `path` lies in it, as "a/b" ("" for the root itself).
bool below_root(const std::string& root, const std::string& path, std::string* rel) {
    if (root == "/") {
        *rel = path.substr(1);
        return true;
    }
    if (path.compare(0, root.size(), root) != 0)
        return false;
    if (path.size() == root.size()) {
        rel->clear();
        return true;
    }
    if (path[root.size()] != '/')
        return false;
    *rel = path.substr(root.size() + 1);
    return true;
}

// The DOS names of the host path `rel` below the root of drive `d`.
bool dos_names_of(int d, const std::string& rel, std::vector<std::string>* dos) {
    HostDir dir;
    if (walk_dos_dirs(d, {}, 0, &dir) != 0)
        return false;
    bool ok = true;
    size_t start = 0;
    while (ok && start < rel.size()) {
        size_t end = rel.find('/', start);
        std::string host = rel.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? rel.size() : end + 1;
        auto listing = directory_listing(dir.fd);
        const ListedName* found = nullptr;
        if (listing)
            for (const auto& n : listing->names)
                if (n.host == host)
                    found = &n;
        ok = found != nullptr;
        if (ok) {
            dos->push_back(found->dos);
            dir.rel = host_child(dir.rel, host);
            close_host_dir(&dir);
            dir.fd = open_beneath(d, dir.rel, O_PATH | O_DIRECTORY);
            ok = dir.fd >= 0;
        }
    }
    close_host_dir(&dir);
    return ok && 3 + join_dos_comps(*dos).size() <= DOS_DIR_TEXT_MAX;
}

// The ready drive whose root holds `cwd` the deepest, with the DOS names of the way there.
int drive_holding(const std::string& cwd, std::vector<std::string>* dos) {
    int best = -1;
    std::string best_rel;
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string rel;
        if (drives[i].root_fd >= 0 && below_root(drives[i].root, cwd, &rel) &&
            (best < 0 || drives[i].root.size() > drives[best].root.size())) {
            best = i;
            best_rel = rel;
        }
    }
    if (best >= 0 && !dos_names_of(best, best_rel, dos))
        best = -1;
    return best;
}

int spare_drive(const std::string& cwd) {
    for (int i = FIRST_SPARE_DRIVE; i < DOS_DRIVES; ++i) {
        if (!drives[i].configured) {
            set_root(drives[i], cwd.c_str());
            return drives[i].root_fd >= 0 ? i : -1;
        }
    }
    return -1;
}
} // namespace

bool drive_ready(int drive) {
    return valid(drive) && drives[drive].root_fd >= 0;
}

int drive_root_fd(int drive) {
    return drive_ready(drive) ? drives[drive].root_fd : -1;
}

bool drive_root_is_host_root(int drive) {
    return drive_ready(drive) && drives[drive].root == "/";
}

int current_drive() {
    return current;
}

const std::vector<std::string>& drive_cwd(int drive) {
    return valid(drive) ? drives[drive].cwd : no_dir;
}

void set_drive_cwd(int drive, const std::vector<std::string>& dos_names) {
    if (valid(drive))
        drives[drive].cwd = dos_names;
}

int dos_startup() {
    forget_searches();
    forget_drives();
    clear_dir_cache();
    read_drive_table();
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return -1;
    std::vector<std::string> dos;
    int d = drive_holding(buf, &dos);
    if (d < 0) {
        dos.clear();
        d = spare_drive(buf);
    }
    if (d < 0)
        return -1;
    current = d;
    drives[d].cwd = dos;
    return dos_select_drive(d);
}

int dos_current_drive() {
    return current;
}

int dos_select_drive(int drive) {
    if (!drive_ready(drive))
        return -1;
    current = drive;
    int fd = open_drive_current_dir(drive);
    if (fd < 0) {
        drives[drive].cwd.clear();
        fd = open_drive_current_dir(drive);
    }
    int result = fd >= 0 && fchdir(fd) == 0 ? 0 : -1;
    if (fd >= 0)
        close(fd);
    return result;
}
