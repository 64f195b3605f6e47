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
    std::string root;  // host path of the root, without links; "/" for the host root
    std::string given; // the root as the environment spells it, when absolute
    std::vector<DosComp> cwd;
};

Drive drives[DOS_DRIVES];
int current = 0;
const std::vector<DosComp> no_dir;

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
    if (d.root_fd < 0)
        return;
    d.root = real;
    std::string given = dir;
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    if (given[0] == '/')
        d.given = given;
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

// The components of the host path `rel` below the root of drive `d`, with the DOS names the
// search lists them by, when their directory text fits.
bool dos_way_to(int d, const std::string& rel, std::vector<DosComp>* comps) {
    std::vector<DosComp> hosts;
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        hosts.push_back({"", rel.substr(start, end - start)});
        start = end + 1;
    }
    HostDir dir;
    if (walk_dos_dirs(d, hosts, hosts.size(), &dir) != 0)
        return false;
    close_host_dir(&dir);
    *comps = dir.comps;
    return fits_dir_text(*comps);
}

// The ready drive whose root holds `cwd` the deepest, with the DOS names of the way there.
int drive_holding(const std::string& cwd, std::vector<DosComp>* dos) {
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
    if (best >= 0 && !dos_way_to(best, best_rel, dos))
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

bool host_path_below_root(int drive, const std::string& path, std::string* rel) {
    if (!drive_ready(drive))
        return false;
    const Drive& d = drives[drive];
    return below_root(d.root, path, rel) || (!d.given.empty() && below_root(d.given, path, rel));
}

bool drive_root_is_host_root(int drive) {
    return drive_ready(drive) && drives[drive].root == "/";
}

int current_drive() {
    return current;
}

const std::vector<DosComp>& drive_cwd(int drive) {
    return valid(drive) ? drives[drive].cwd : no_dir;
}

void set_drive_cwd(int drive, const std::vector<DosComp>& comps) {
    if (valid(drive))
        drives[drive].cwd = comps;
}

int dos_startup() {
    forget_searches();
    forget_drives();
    forget_walks();
    clear_dir_cache();
    read_drive_table();
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return -1;
    std::vector<DosComp> dos;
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
