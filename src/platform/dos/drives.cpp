// The drive table: A: is the host root unless configured otherwise, JD_DRIVE_<letter>=PATH
// and the configured drives (the --drive option) add drives of any kind, files can be opened
// as drives of the next free letter, and start-up makes current the drive and directory that
// hold the host's working directory. On host-directory drives the process's working directory
// follows the current directory of the current drive.
#include "platform/dos/drives.h"
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host_io.h"
#include "platform/dos/stream.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int FIRST_SPARE_DRIVE = 2; // C:
constexpr char READ_ONLY_SUFFIX[] = ":ro";
constexpr char NOT_A_DRIVE[] = "not a disk image or archive jd can open";

// The kinds of drive, as handed over before the first start-up.
DriveKinds kinds{};

struct Drive {
    bool configured = false;         // named by the environment or an option (or A: by default)
    const DriveKind* kind = nullptr; // nullptr: not ready
    bool read_only = false;
    std::vector<DosComp> cwd;
    std::string origin_dir;  // opened from a file: the directory text it was opened from
    std::string origin_name; // and the DOS name of the file there
    DosFound origin_entry{}; // the "." and ".." entries its root lists, with the file's date
    char problem[DRIVE_WHY_BYTES] = {}; // configured but not ready: why
    int group = -1;                     // the drive of the file's first volume, for all its volumes
    int more_fd = -1; // start-up: the file, until its further volumes are attached
    bool more_writable = false;
};

// A drive named by the program's options, applied at each start-up after the environment.
struct ConfiguredDrive {
    bool set = false;
    std::string path;
    bool read_only = false;
};

Drive drives[DOS_DRIVES];
ConfiguredDrive configured[DOS_DRIVES];
int current = 0;
const std::vector<DosComp> no_dir;

bool valid(int d) {
    return d >= 0 && d < DOS_DRIVES;
}

void detach(int d) {
    if (drives[d].kind)
        drives[d].kind->detach(d);
    if (drives[d].more_fd >= 0)
        close(drives[d].more_fd);
    drives[d] = Drive{};
}

int free_letter();

// The volumes after the first of a file that drive `first` holds, each on the next free
// letter, as drives of one group with the first.
void attach_more_volumes(int first, const char* path, int fd, bool writable) {
    const DriveKind* kind = drives[first].kind;
    const int count = kind && kind->volumes ? kind->volumes(first) : 1;
    drives[first].group = first;
    for (int v = 1; v < count; ++v) {
        const int d = free_letter();
        char why[DRIVE_WHY_BYTES];
        if (d < 0 || kind->attach(d, DriveSource{path, fd, writable, v}, why) != 0)
            continue;
        Drive& more = drives[d];
        more.kind = kind;
        more.configured = true;
        more.read_only = more.read_only || drives[first].read_only;
        more.group = first;
        more.origin_dir = drives[first].origin_dir;
        more.origin_name = drives[first].origin_name;
        more.origin_entry = drives[first].origin_entry;
    }
}

void forget_drives() {
    for (int d = 0; d < DOS_DRIVES; ++d)
        detach(d);
    current = 0;
}

// Attaches drive `d` to a file through the first kind that takes it. 0; -1 when no kind
// knows the file, -2 when its kind refused it, either with `why`.
int attach_file(int d, const char* path, int fd, bool writable, char (&why)[DRIVE_WHY_BYTES]) {
    const DriveSource src{path, fd, writable, 0};
    for (size_t i = 0; i < kinds.file_count; ++i) {
        const DriveKind* kind = kinds.files[i];
        const int r = kind->attach(d, src, why);
        if (r == 0) {
            drives[d].kind = kind;
            return 0;
        }
        if (r == -2)
            return -2;
    }
    std::snprintf(why, sizeof why, "%s", NOT_A_DRIVE);
    return -1;
}

// Attaches drive `d` to the host path `path`: a directory, or a file some kind takes (opened
// for writing unless `read_only` or the file forbids it). 0, or -1 with the reason kept.
int attach_path(int d, const char* path, bool read_only) {
    Drive& drive = drives[d];
    drive.configured = true;
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) {
        std::snprintf(drive.problem, sizeof drive.problem, "cannot find %s",
                      path && *path ? path : "(no path)");
        return -1;
    }
    int result = -1;
    if (S_ISDIR(st.st_mode) && kinds.directory) {
        result = kinds.directory->attach(d, DriveSource{path, -1, !read_only}, drive.problem);
        if (result == 0)
            drive.kind = kinds.directory;
    } else if (S_ISREG(st.st_mode)) {
        // A file its owner may not write stays unwritten, whoever runs jd.
        read_only = read_only || (st.st_mode & S_IWUSR) == 0;
        int fd = read_only ? -1 : open(path, O_RDWR | O_CLOEXEC);
        const bool writable = fd >= 0;
        if (fd < 0)
            fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::snprintf(drive.problem, sizeof drive.problem, "cannot open %s", path);
        else
            result = attach_file(d, path, fd, writable, drive.problem);
        if (result == 0) {
            drive.more_fd = fd;
            drive.more_writable = writable;
            fd = -1;
        }
        if (fd >= 0)
            close(fd);
    } else {
        std::snprintf(drive.problem, sizeof drive.problem, "neither a directory nor a file");
    }
    if (result != 0) {
        drive.kind = nullptr;
        return -1;
    }
    drive.problem[0] = '\0';
    drive.read_only = drive.read_only || read_only;
    return 0;
}

// A drive's text "PATH" or "PATH:ro"; the suffix counts only when PATH without it exists.
void split_read_only(const std::string& text, std::string* path, bool* read_only) {
    const size_t n = sizeof READ_ONLY_SUFFIX - 1;
    *path = text;
    *read_only = false;
    if (text.size() > n && text.compare(text.size() - n, n, READ_ONLY_SUFFIX) == 0) {
        std::string bare = text.substr(0, text.size() - n);
        struct stat st;
        if (stat(text.c_str(), &st) != 0 && stat(bare.c_str(), &st) == 0) {
            *path = bare;
            *read_only = true;
        }
    }
}

void read_drive_table() {
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string var = std::string("JD_DRIVE_") + static_cast<char>('A' + i);
        const char* text = std::getenv(var.c_str());
        if (configured[i].set) {
            attach_path(i, configured[i].path.c_str(), configured[i].read_only);
        } else if (text) {
            std::string path;
            bool read_only;
            split_read_only(text, &path, &read_only);
            attach_path(i, path.c_str(), read_only);
        } else if (i == 0) {
            attach_path(i, "/", false);
        }
    }
    // The further volumes of hard-disk images take the letters no drive was given.
    for (int i = 0; i < DOS_DRIVES; ++i) {
        if (drives[i].more_fd < 0)
            continue;
        attach_more_volumes(i, "", drives[i].more_fd, drives[i].more_writable);
        close(drives[i].more_fd);
        drives[i].more_fd = -1;
    }
}

// A temporary copy of the file `path` names, without a name, for attaching a
// file that lies on a drive without host files. -1 on failure.
int copy_to_temp(const char* path) {
    int fd = host_temp_file(0, false);
    DosStream* in = fd >= 0 ? dos_fopen(path, "rb") : nullptr;
    if (!in) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    static char block[65536];
    bool ok = true;
    for (size_t n; ok && (n = dos_fread(block, sizeof block, in)) > 0;)
        ok = host_write_all(fd, block, n);
    ok = ok && !in->failed;
    dos_fclose(in);
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

int spare_drive(const std::string& cwd) {
    for (int i = FIRST_SPARE_DRIVE; i < DOS_DRIVES; ++i)
        if (!drives[i].configured)
            return attach_path(i, cwd.c_str(), false) == 0 ? i : -1;
    return -1;
}

// The first letter from C: that no drive holds.
int free_letter() {
    for (int i = FIRST_SPARE_DRIVE; i < DOS_DRIVES; ++i)
        if (!drives[i].configured && !drives[i].kind)
            return i;
    return -1;
}

// An open descriptor of the file an MS-DOS path names, for attaching it: the file itself on a
// host directory (for writing too unless `read_only` or it is read-only), else a read-only
// temporary copy of it. -1 on failure.
int open_drive_file(const char* path, bool read_only, bool* writable) {
    const DriveKind* kind = drive_kind(drive_of_path(path));
    if (kind && kind->open_drive_file)
        return kind->open_drive_file(path, read_only, writable);
    *writable = false;
    return kind ? copy_to_temp(path) : -1;
}

void copy_text(char* out, int size, const std::string& text) {
    if (size <= 0)
        return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}
} // namespace

bool drive_ready(int drive) {
    return valid(drive) && drives[drive].kind != nullptr;
}

const DriveKind* drive_kind(int drive) {
    return valid(drive) ? drives[drive].kind : nullptr;
}

bool drive_read_only(int drive) {
    return valid(drive) && drives[drive].read_only;
}

void set_drive_read_only(int drive) {
    if (valid(drive))
        drives[drive].read_only = true;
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

int dos_configure_drive(int drive, const char* host_path, bool read_only) {
    if (!valid(drive) || !host_path || !*host_path)
        return -1;
    configured[drive] = {true, host_path, read_only};
    return 0;
}

void dos_clear_drive_config() {
    for (auto& c : configured)
        c = ConfiguredDrive{};
}

const char* dos_drive_problem(int drive) {
    if (!valid(drive) || drives[drive].kind || !drives[drive].configured)
        return nullptr;
    return drives[drive].problem;
}

int dos_drive_read_only(int drive) {
    if (!drive_ready(drive))
        return -1;
    return drives[drive].read_only ? 1 : 0;
}

int dos_startup() {
    forget_searches();
    forget_drives();
    if (!kinds.directory)
        return -1;
    if (kinds.directory->reset)
        kinds.directory->reset();
    for (size_t i = 0; i < kinds.file_count; ++i)
        if (kinds.files[i]->reset)
            kinds.files[i]->reset();
    read_drive_table();
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return -1;
    std::vector<DosComp> dos;
    int d = kinds.directory->drive_holding ? kinds.directory->drive_holding(buf, &dos) : -1;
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
    const DriveKind* kind = drives[drive].kind;
    if (kind->enter_dir(drive) == 0)
        return 0;
    drives[drive].cwd.clear();
    return kind->enter_dir(drive);
}

int dos_open_drive(const char* path, char* why, int why_size) {
    char reason[DRIVE_WHY_BYTES] = "";
    DosPathText text;
    const int d = free_letter();
    if (d < 0 || parse_dos_path(path, &text) != 0 || text.comps.empty() || !drive_ready(text.drive))
        return -1;
    bool writable = false;
    const int fd = open_drive_file(path, drive_read_only(text.drive), &writable);
    if (fd < 0)
        return -1;
    dos_set_error(DOS_ERR_NONE);
    int result = attach_file(d, path, fd, writable, reason);
    if (result != 0) {
        close(fd);
        drives[d] = Drive{};
        if (result == -2)
            copy_text(why, why_size, reason);
        return result;
    }
    drives[d].read_only = drives[d].read_only || !writable;
    std::vector<DosComp> dir(text.comps.begin(), text.comps.end() - 1);
    drives[d].origin_dir =
        std::string(1, static_cast<char>('A' + text.drive)) + ":\\" + join_dos_comps(dir);
    drives[d].origin_name = text.comps.back().dos;
    DosFound& up = drives[d].origin_entry;
    up.attribute = DOS_ATTR_DIRECTORY;
    std::memcpy(up.name, "..", 3);
    DosSearchRecord rec;
    if (dos_find_first(path, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &rec) == 0) {
        up.time = rec.time;
        up.date = rec.date;
    }
    attach_more_volumes(d, path, fd, writable);
    close(fd);
    return d;
}

int dos_close_drive(int drive) {
    if (!drive_ready(drive) || drives[drive].origin_dir.empty())
        return -1;
    const std::string back = drives[drive].origin_dir;
    const int group = drives[drive].group;
    bool was_current = false;
    forget_searches();
    for (int d = 0; d < DOS_DRIVES; ++d) {
        if (d == drive || (group >= 0 && drives[d].group == group && drives[d].kind)) {
            was_current = was_current || d == current;
            detach(d);
        }
    }
    if (was_current) {
        dos_change_dir(back.c_str());
        dos_select_drive(drive_of_path(back.c_str()));
    }
    return 0;
}

const DosFound* drive_origin_entry(int drive) {
    if (!drive_ready(drive) || drives[drive].origin_dir.empty())
        return nullptr;
    return &drives[drive].origin_entry;
}

int dos_drive_origin(int drive, char* dir, int dir_size, char* name, int name_size) {
    if (!drive_ready(drive) || drives[drive].origin_dir.empty())
        return -1;
    copy_text(dir, dir_size, drives[drive].origin_dir);
    copy_text(name, name_size, drives[drive].origin_name);
    return 0;
}

void set_drive_kinds(const DriveKinds& k) {
    kinds = k;
}

const DriveKinds& drive_kinds() {
    return kinds;
}

void forget_copy_source(const DosStream* in) {
    if (kinds.directory && kinds.directory->forget_source)
        kinds.directory->forget_source(in);
    for (size_t i = 0; i < kinds.file_count; ++i)
        if (kinds.files[i]->forget_source)
            kinds.files[i]->forget_source(in);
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

int dos_true_name(const char* path, DosText& out) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || text.drive < 0 || text.drive >= DOS_DRIVES)
        return -1;
    const std::string full =
        std::string(1, static_cast<char>('A' + text.drive)) + ":\\" + join_dos_comps(text.comps);
    if (full.size() >= sizeof out)
        return -1;
    std::memcpy(out, full.c_str(), full.size() + 1);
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
