// The drive table: A: is the host root unless configured otherwise, JD_DRIVE_<letter>=PATH
// and the configured drives (the --drive option) add drives of any kind, files can be opened
// as drives of the next free letter, and start-up makes current the drive and directory that
// hold the host's working directory. On host-directory drives the process's working directory
// follows the current directory of the current drive.
#include "platform/dos/drives.h"
#include "platform/codepage.h"
#include "platform/dos/dir_search.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_work.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host_io.h"
#include "platform/dos/stream.h"
#include "platform/write_all.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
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
    int read_only_reason = 0; // the DosError that says why, when its kind said
    std::vector<DosComp> cwd;
    std::string origin_dir;  // opened from a file: the directory text it was opened from
    std::string origin_name; // and the DOS name of the file there
    DosFound origin_entry{}; // the "." and ".." entries its root lists, with the file's date
    char problem[DRIVE_WHY_BYTES] = {}; // configured but not ready: why
    char note[DRIVE_WHY_BYTES] = {};    // ready but read-only because of its content: why
    bool has_file = false;              // attached to a host file: which one
    uint64_t file_device = 0;
    uint64_t file_inode = 0;
    int group = -1;   // the drive of the file's first volume, for all its volumes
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
        more.has_file = drives[first].has_file;
        more.file_device = drives[first].file_device;
        more.file_inode = drives[first].file_inode;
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
            struct stat st;
            if (fstat(fd, &st) == 0)
                set_drive_file(d, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino));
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

void read_drive_table() {
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string var = std::string("JD_DRIVE_") + static_cast<char>('A' + i);
        const char* text = std::getenv(var.c_str());
        if (configured[i].set) {
            attach_path(i, configured[i].path.c_str(), configured[i].read_only);
        } else if (text) {
            bool read_only;
            const std::string path(text, dos_drive_text_path(text, &read_only));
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

constexpr size_t COPY_BLOCK = 65536;
// What a file on a drive without host files is told by before it is copied whole to be
// attached: enough for the headers, partition tables and first boot sectors of the files the
// kinds attach. A file whose kind is told by more (a volume further in) is viewed instead.
constexpr uint64_t HEAD_BYTES = 4u << 20;

// Whether a kind tells the open file `fd` for one of its own.
bool known_drive_file(int fd) {
    for (size_t i = 0; i < kinds.file_count; ++i)
        if (kinds.files[i]->recognise && kinds.files[i]->recognise(fd) == 1)
            return true;
    return false;
}

// Reads what `in` has from where it stands into `fd`, up to `limit` bytes, as one piece of work
// that the user may stop (the whole being `size`). false, with the DOS error set, on a failure.
bool copy_data(DosStream* in, int fd, uint64_t limit, uint64_t size) {
    static char block[COPY_BLOCK];
    for (uint64_t done = 0; done < limit;) {
        const uint64_t left = limit - done;
        const size_t n = dos_fread(block, left < sizeof block ? left : sizeof block, in);
        if (dos_fstopped(in))
            return false;
        if (in->failed) {
            if (dos_last_error() == DOS_ERR_NONE)
                dos_set_error(DOS_ERR_READ_FAULT);
            return false;
        }
        if (n == 0)
            return true;
        if (!write_all(fd, block, n)) {
            const bool full = errno == ENOSPC || errno == EDQUOT;
            dos_set_error(full ? DOS_ERR_TEMP_FULL : dos_error_of_errno(errno));
            return false;
        }
        done += n;
        if (!dos_work_step(done, size))
            return false;
    }
    return true;
}

// The first HEAD_BYTES of `in` (of `size` bytes) in a file of its own size, the rest of it left
// unwritten (reading as zeros), for the kinds to tell the file by. The descriptor, or -1.
int head_of(DosStream* in, uint64_t size) {
    const int fd = memfd_create("jd-head", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!copy_data(in, fd, HEAD_BYTES, size) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A temporary copy of the file `path` names, without a name, for attaching a file that lies on
// a drive without host files (a member of an archive, decoded into it). Only a file that a kind
// tells by its head is copied on: -1 for any other, or when `head_only` (the head then says
// whether it would be a drive, with DOS_ERR_NONE). -1 on failure too, with DOS_ERR_TEMP_FULL
// when TMPDIR has no room for the copy, and DOS_ERR_STOPPED when the user stopped it; any other
// failure sets DOS_ERR_NONE.
int copy_to_temp(const char* path, bool head_only, bool* known) {
    *known = false;
    DosStream* in = dos_fopen(path, "rb");
    const long long size = in ? dos_file_size(in) : -1;
    dos_work_begin();
    int fd = size >= 0 ? head_of(in, static_cast<uint64_t>(size)) : -1;
    int error = fd >= 0 ? DOS_ERR_NONE : dos_last_error();
    *known = fd >= 0 && known_drive_file(fd);
    if (fd >= 0 && (!*known || head_only)) {
        close(fd);
        fd = -1;
    }
    const auto bytes = static_cast<uint64_t>(size);
    if (fd >= 0 && bytes > HEAD_BYTES) {
        // The head told a drive file: the whole of it is copied, into TMPDIR.
        close(fd);
        fd = bytes <= host_temp_space() ? host_temp_file(bytes, true) : -1;
        error = DOS_ERR_TEMP_FULL;
        if (fd >= 0 && dos_fseek(in, 0, SEEK_SET) == 0 && copy_data(in, fd, bytes, bytes))
            error = DOS_ERR_NONE;
        else if (fd >= 0)
            error = dos_last_error();
        if (error != DOS_ERR_NONE && fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    dos_work_end();
    if (in)
        dos_fclose(in);
    if (fd < 0)
        return dos_fail(error == DOS_ERR_TEMP_FULL || error == DOS_ERR_STOPPED ? error
                                                                               : DOS_ERR_NONE);
    lseek(fd, 0, SEEK_SET);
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
// temporary copy of it, made only of a file its head tells as a drive file. -1 on failure.
int open_drive_file(const char* path, bool read_only, bool* writable) {
    const DriveKind* kind = drive_kind(drive_of_path(path));
    if (kind && kind->open_drive_file)
        return kind->open_drive_file(path, read_only, writable);
    *writable = false;
    bool known = false;
    return kind ? copy_to_temp(path, false, &known) : -1;
}

// Whether the file an MS-DOS path names is a drive file, told without attaching it.
bool is_drive_file(const char* path, bool read_only) {
    const DriveKind* kind = drive_kind(drive_of_path(path));
    bool known = false;
    if (kind && !kind->open_drive_file) {
        copy_to_temp(path, true, &known);
        return known;
    }
    bool writable = false;
    const int fd = open_drive_file(path, read_only, &writable);
    if (fd < 0)
        return false;
    known = known_drive_file(fd);
    close(fd);
    return known;
}

// "A:\" for drive 0, and so on: made in place, since g++ 12 warns wrongly of an overlap in
// the concatenation of a one-character string.
std::string root_text(int drive) {
    std::string text = "A:\\";
    text[0] = static_cast<char>('A' + drive);
    return text;
}

void copy_text(char* out, int size, const std::string& text) {
    if (size <= 0)
        return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

// dos_open_drive with every letter taken: -2 (DOS_ERR_NO_DRIVE_LETTER) when a kind tells the
// file for one of its own, so that the user hears why it does not open; -1 when none does.
int no_letter_for(const char* path, bool read_only, char* why, int why_size) {
    if (!is_drive_file(path, read_only))
        return -1;
    copy_text(why, why_size, "no drive letter is free");
    dos_set_error(DOS_ERR_NO_DRIVE_LETTER);
    return -2;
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

void set_drive_read_only(int drive, const char* why) {
    if (!valid(drive))
        return;
    drives[drive].read_only = true;
    if (why && *why && drives[drive].note[0] == '\0')
        std::snprintf(drives[drive].note, sizeof drives[drive].note, "%s", why);
}

void set_drive_read_only_for(int drive, int reason) {
    if (!valid(drive))
        return;
    drives[drive].read_only = true;
    drives[drive].read_only_reason = reason;
}

void release_drive_place(DrivePlace* place) {
    if (place->dir_fd >= 0)
        close(place->dir_fd);
    *place = DrivePlace{};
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

size_t dos_drive_text_path(const char* text, bool* read_only) {
    const size_t length = std::strlen(text);
    const size_t n = sizeof READ_ONLY_SUFFIX - 1;
    struct stat st;
    *read_only =
        length > n && std::strcmp(text + length - n, READ_ONLY_SUFFIX) == 0 && stat(text, &st) != 0;
    return *read_only ? length - n : length;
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

void set_drive_file(int drive, uint64_t device, uint64_t inode) {
    if (!valid(drive))
        return;
    drives[drive].has_file = true;
    drives[drive].file_device = device;
    drives[drive].file_inode = inode;
}

bool host_file_is_drive(uint64_t device, uint64_t inode) {
    for (const Drive& d : drives)
        if (d.kind && d.has_file && d.file_device == device && d.file_inode == inode)
            return true;
    return false;
}

void dos_command_begins() {
    if (kinds.directory && kinds.directory->commands_begin)
        kinds.directory->commands_begin();
    for (size_t i = 0; i < kinds.file_count; ++i)
        if (kinds.files[i]->commands_begin)
            kinds.files[i]->commands_begin();
}

int dos_command_ends(int* failed) {
    int result = 0;
    int error = DOS_ERR_NONE;
    auto end = [&](const DriveKind* kind) {
        int drive = -1;
        if (!kind || !kind->commands_end || kind->commands_end(&drive) == 0 || result != 0)
            return;
        result = -1;
        *failed = drive;
        error = dos_last_error();
    };
    end(kinds.directory);
    for (size_t i = 0; i < kinds.file_count; ++i)
        end(kinds.files[i]);
    if (result != 0)
        dos_set_error(error);
    return result;
}

const char* dos_drive_note(int drive) {
    if (!drive_ready(drive) || drives[drive].note[0] == '\0')
        return nullptr;
    return drives[drive].note;
}

int dos_drive_read_only(int drive) {
    if (!drive_ready(drive))
        return -1;
    return drives[drive].read_only ? 1 : 0;
}

int dos_drive_read_only_reason(int drive) {
    if (!drive_ready(drive) || !drives[drive].read_only)
        return DOS_ERR_NONE;
    return drives[drive].read_only_reason;
}

int dos_finish_changes(DosFinishProgress progress, void* context, int* failed) {
    int result = 0;
    int first_error = DOS_ERR_NONE;
    for (int d = 0; d < DOS_DRIVES; ++d) {
        const DriveKind* kind = drives[d].kind;
        const int r = kind && kind->finish_changes ? kind->finish_changes(d, progress, context) : 1;
        if (counted_change(r) >= 0)
            continue;
        if (result == 0) {
            *failed = d;
            first_error = dos_last_error();
        }
        result = -1;
    }
    if (result != 0)
        dos_set_error(first_error);
    return result;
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

namespace {
// dos_open_drive with the free letter `d` and the path taken apart.
int open_drive_on(int d, const char* path, const DosPathText& text, char* why, int why_size) {
    char reason[DRIVE_WHY_BYTES] = "";
    bool writable = false;
    dos_set_error(DOS_ERR_NONE);
    const int fd = open_drive_file(path, drive_read_only(text.drive), &writable);
    if (fd < 0) {
        // A drive file whose copy TMPDIR has no room for, or whose copy the user stopped, is
        // refused with its reason; any other file is no drive, to be viewed.
        const int error = dos_last_error();
        if (error != DOS_ERR_TEMP_FULL && error != DOS_ERR_STOPPED)
            return -1;
        copy_text(why, why_size, error == DOS_ERR_STOPPED ? "stopped" : "no room in TMPDIR");
        return -2;
    }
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
    drives[d].origin_dir = root_text(text.drive) + join_dos_comps(dir);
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
} // namespace

int dos_open_drive(const char* path, char* why, int why_size) {
    DosPathText text;
    const int d = free_letter();
    if (parse_dos_path(path, &text) != 0 || text.comps.empty() || !drive_ready(text.drive))
        return -1;
    if (d < 0)
        return no_letter_for(path, drive_read_only(text.drive), why, why_size);
    // Copying the file out of its drive and listing it are one piece of work the user may stop.
    dos_work_begin();
    const int result = open_drive_on(d, path, text, why, why_size);
    dos_work_end();
    return result;
}

// The drive is of the kind that takes the name, attached like a drive opened from a file, with
// the directory of `path` as its origin.
int dos_create_drive(const char* path, int option) {
    DosPathText text;
    const int d = free_letter();
    if (parse_dos_path(path, &text) != 0 || text.comps.empty() ||
        has_wildcard(text.comps.back().dos))
        return dos_fail(DOS_ERR_BAD_NAME);
    if (!drive_ready(text.drive))
        return dos_fail(DOS_ERR_NOT_READY);
    if (drive_read_only(text.drive))
        return dos_fail(DOS_ERR_WRITE_PROTECT);
    if (d < 0)
        return dos_fail(DOS_ERR_NOT_READY);
    const DriveKind* at = drive_kind(text.drive);
    DrivePlace place;
    if (!at->place_file)
        return dos_fail(DOS_ERR_ARCHIVE_PLACE);
    if (at->place_file(path, &place) != 0)
        return -1;
    if (place.exists) {
        release_drive_place(&place);
        return dos_fail(DOS_ERR_FILE_EXISTS);
    }
    const char* dos_name = text.comps.back().dos.c_str();
    int result = -1;
    for (size_t i = 0; i < kinds.file_count && result == -1; ++i) {
        const DriveKind* kind = kinds.files[i];
        result = kind->create ? kind->create(d, place, dos_name, option) : -1;
        if (result == 0)
            drives[d].kind = kind;
    }
    release_drive_place(&place);
    if (result != 0) {
        drives[d] = Drive{};
        return result == -1 ? dos_fail(DOS_ERR_NO_FORMAT) : -1;
    }
    std::vector<DosComp> dir(text.comps.begin(), text.comps.end() - 1);
    drives[d].origin_dir =
        std::string(1, static_cast<char>('A' + text.drive)) + ":\\" + join_dos_comps(dir);
    drives[d].origin_name = text.comps.back().dos;
    drives[d].origin_entry.attribute = DOS_ATTR_DIRECTORY;
    std::memcpy(drives[d].origin_entry.name, "..", 3);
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
    if (kind->walk_dir(text.drive, text.comps, text.comps.size(), &found) != 0)
        return -1;
    if (!fits_dir_text(found))
        return dos_fail(DOS_ERR_TOO_DEEP);
    const std::vector<DosComp> before = drive_cwd(text.drive);
    set_drive_cwd(text.drive, found);
    if (text.drive == current_drive() && kind->enter_dir(text.drive) != 0) {
        set_drive_cwd(text.drive, before);
        return -1;
    }
    return 0;
}

int dos_full_path_length(const char* path) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0)
        return -1;
    return static_cast<int>(3 + join_dos_comps(text.comps).size()); // "A:\" and the rest
}

namespace {
// One directory of a real path: its host name read as UTF-8, else its DOS name converted
// (bytes that do not convert are left out rather than shown as other characters).
std::string real_component(const DosComp& c) {
    char utf8[1024];
    const std::string& name = c.host.empty() ? c.dos : c.host;
    int n = c.host.empty() ? cp932_to_utf8(name.data(), name.size(), utf8, sizeof utf8)
                           : host_name_utf8(name.data(), name.size(), utf8, sizeof utf8);
    return n >= 0 ? std::string(utf8, static_cast<size_t>(n)) : c.dos;
}
} // namespace

int dos_current_dir_real(char* out, int size) {
    DosText dos;
    if (dos_current_dir(dos, sizeof dos) != 0) // walks the way again, as the search lists it
        return -1;
    const int drive = current_drive();
    std::string text = root_text(drive);
    const auto& cwd = drive_cwd(drive);
    for (size_t i = 0; i < cwd.size(); ++i) {
        if (i > 0)
            text += '\\';
        text += real_component(cwd[i]);
    }
    if (size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

int dos_true_name(const char* path, DosText& out) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || text.drive < 0 || text.drive >= DOS_DRIVES)
        return -1;
    const std::string full = root_text(text.drive) + join_dos_comps(text.comps);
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
    std::string text = root_text(drive) + join_dos_comps(drive_cwd(drive));
    if (size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

uint64_t dos_dir_stamp() {
    const int drive = current_drive();
    const DriveKind* kind = drive_kind(drive);
    return kind && kind->dir_stamp ? kind->dir_stamp(drive) : 0;
}
