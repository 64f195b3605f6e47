#pragma once
// The MS-DOS services, one interface for every layer above (as INT 21h is one): each group of
// services lives in the file named for it (drives.cpp, dos_handles.cpp, dir_search.cpp,
// dos_services.cpp, dos_exec.cpp).
// The MS-DOS services over the host file system and over files that serve as drives.
//
// Paths are NUL-terminated MS-DOS paths in Shift-JIS: an optional drive prefix ("B:"), then
// backslash-separated components, absolute ("\DOC\MEMO.TXT") or relative to that drive's
// current directory ("MEMO.TXT", "..\X"). A byte 0x81-0x9F or 0xE0-0xFC begins a
// double-byte character whose second byte is never a separator. A drive is a host directory
// or a file that holds a volume (a disk image); no path ever leaves its drive's root. Components
// are found by their DOS (8.3) names as the directory search lists them, ASCII letters compared
// without case.
//
// Results: 0 success, -1 failure, unless stated. No service prints anything.
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t DOS_ATTR_READONLY = 0x01;
inline constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
inline constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
inline constexpr uint8_t DOS_ATTR_VOLUME = 0x08;
inline constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

// The one rule for a directory: its directory bit is set, whatever else the attribute carries
// (a read-only, hidden, system or archive directory is as much a directory as a plain one).
inline constexpr bool dos_is_directory(uint8_t attribute) {
    return (attribute & DOS_ATTR_DIRECTORY) != 0;
}

// The attribute mask of a search that lists every entry the user works with: read-only,
// hidden and system files and directories (plain files always match; volume labels never).
inline constexpr uint16_t DOS_SEARCH_ALL =
    DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

// A path, directory or answer text of the system: up to 79 bytes of Shift-JIS and the NUL.
// Functions take it as DosText& so that the compiler checks the size of every buffer.
inline constexpr int DOS_TEXT_BYTES = 80;
using DosText = char[DOS_TEXT_BYTES];

// The 43-byte search record (disk transfer area) of find first and find next. The reserved
// bytes carry the layer's own state between the calls.
#pragma pack(push, 1)
struct DosSearchRecord {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time; // hour * 2048 + minute * 32 + second / 2
    uint16_t date; // (year - 1980) * 512 + month * 32 + day
    uint32_t size;
    char name[13]; // name and extension joined by a dot, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(DosSearchRecord) == 43);

// Sets up the drives from the environment and the configured drives (A: is "/";
// JD_DRIVE_<letter>=PATH, with ":ro" appended for a read-only drive, adds or replaces a drive
// with a directory or a disk image) and makes the drive and directory that hold the host's
// working directory current. Can be called again (tests do, after changing the environment);
// forgets earlier state, files opened as drives included.
int dos_startup();

// A drive's text as JD_DRIVE_<letter> and the --drive option give it, "PATH" or "PATH:ro":
// the length of PATH, with `*read_only` set when the suffix ":ro" follows it. The suffix counts
// only while the whole text names nothing, so that a file or directory whose own name ends in
// ":ro" is taken whole.
size_t dos_drive_text_path(const char* text, bool* read_only);

// Before dos_startup: drive `drive` (0 = A) is to be the host directory or file `host_path`,
// read-only when `read_only`, whatever the environment says. Kept for every later start-up
// until dos_clear_drive_config. 0, or -1 for a bad drive or an empty path.
int dos_configure_drive(int drive, const char* host_path, bool read_only);
void dos_clear_drive_config();

// After dos_startup: why a drive named by the environment or the configuration is not ready
// (one line, for a message), or nullptr when it is ready or was never named.
const char* dos_drive_problem(int drive);

// 1 when the drive takes no changes (":ro", a read-only image file, an image that says it is
// write-protected or whose volume failed its checks), 0 when it does, -1 when not ready.
int dos_drive_read_only(int drive);

// Why a ready drive takes no changes when its content made it so (a layout whose parts
// overlap, a damaged volume, another program writing the image): one line for a message;
// nullptr for a drive that takes changes or is read-only only because it was asked to be.
const char* dos_drive_note(int drive);
// Why a read-only drive takes no changes, where its kind says: a DosError (DOS_ERR_WRITE_PROTECT
// for a file or drive that forbids writing, DOS_ERR_ARCHIVE_FORMAT, DOS_ERR_TEMP_COPY, ...);
// DOS_ERR_NONE when it does not say, or the drive takes changes.
int dos_drive_read_only_reason(int drive);

// Some drives keep the changes of a command pending and write them when the command ends: an
// archive is written whole, as a new file that takes the old one's place. After every command
// the command loop calls this, and every drive with changes pending writes them: 0 when all
// did (or none had any); -1 when one could not, with `*failed` its drive number and the DOS
// error why: its changes are dropped and it holds what it held before. `progress`, when given,
// is called as the writing goes on, with the drive, the bytes written and those to write.
using DosFinishProgress = void (*)(int drive, uint64_t done, uint64_t total, void* context);
int dos_finish_changes(DosFinishProgress progress, void* context, int* failed);

// A new, empty file that is a drive, of the kind its name's extension says (an archive:
// .LZH, .ZIP, .TAR, .TGZ), at `path` on a host directory, attached as the next free drive from
// C: like a file opened by dos_open_drive (dos_close_drive frees it). It holds what is copied
// into it and is written at `path` by dos_finish_changes, as a file that did not exist before.
// `option` is the kind's own (the header level of an LZH; -1 for the default). The drive
// number, or -1 with the DOS error: DOS_ERR_FILE_EXISTS when `path` exists, DOS_ERR_NO_FORMAT
// for a name of no such file, DOS_ERR_ARCHIVE_PLACE on a drive without host directories.
int dos_create_drive(const char* path, int option);

// Opens the file `path` names as a drive of the next free letter from C:, when its content is
// a disk image; a file on a drive that holds no host files is opened from a temporary copy,
// read-only. Its root then lists a ".." entry of its own, which leads back (dos_close_drive).
// The drive number; -1 when the file is no drive (view it as a file), -2 when it looks like
// one but is refused, with one line in `why` (at most `why_size` bytes) saying why, and the
// DOS error DOS_ERR_NO_LIBRARY when that is because the library that reads its format is not
// installed (DOS_ERR_NONE for any other refusal).
int dos_open_drive(const char* path, char* why, int why_size);

// The directory text the drive was opened from ("A:\GAMES") and the DOS name of the file
// there, of a drive opened by dos_open_drive. 0, or -1 for any other drive.
int dos_drive_origin(int drive, char* dir, int dir_size, char* name, int name_size);

// Frees a drive opened by dos_open_drive; when it was current, its origin directory and drive
// become current again. -1 for any other drive.
int dos_close_drive(int drive);

// Before each command of the user: every drive whose file another program changed since jd
// read it (a disk image written by another tool, copied over, cut short, or another file
// renamed over its path) reads it again. A drive that jd writes refuses every service of the
// command that begins (DOS_ERR_CHANGED_OUTSIDE) but the directory search, which lists the new
// content; a read-only drive goes on with the new content. A change noticed later within a
// command is treated the same from then on.
void dos_command_begins();

// A command ends: every drive that held its changes back writes them now (a disk image keeps
// its FAT and directory writes in memory while a command runs and lands them in a few synced
// steps). The command loop calls it after every command, and a command calls it before it
// reports what it did. 0, or -1 with the DOS error and the first drive that failed in
// `*failed`: what it held is dropped, the drive read again.
int dos_command_ends(int* failed);

// 4Eh: the first entry that matches `pattern` (wildcards in the last component) and
// `attr_mask`, into `rec`. 0 when found, -1 when none. 4Fh: the next one for the same record.
int dos_find_first(const char* pattern, uint16_t attr_mask, DosSearchRecord* rec);
int dos_find_next(DosSearchRecord* rec);

// 19h: the current drive, 0 = A. 0Eh: makes `drive` current; -1 when it is not ready.
int dos_current_drive();
int dos_select_drive(int drive);

// 19h with 47h: the current directory of the current drive as "A:\DOC\MEMO" ("A:\" at the
// root), each directory by the DOS name the search lists it by now, NUL-terminated, at most
// `size` bytes with the NUL. -1 when it does not fit, or when those names would make it longer
// than 79 bytes.
int dos_current_dir(char* out, int size);

// The length of the whole MS-DOS path that `path` names, without the NUL: its drive, the
// current directory of that drive when `path` is relative, "." and ".." applied, a final
// backslash dropped ("A:\DOC\MEMO.TXT" for "MEMO.TXT" in A:\DOC). What a command is about to
// make must fit the 79 bytes of a path text; -1 for a path that cannot be taken apart.
int dos_full_path_length(const char* path);

// The current directory of the current drive as dos_current_dir gives it, but each directory
// by its real name in UTF-8: its host name (read by the rule for host names), on a disk image
// its VFAT long name, in an archive the name stored, where it has one beyond its DOS name;
// else its DOS name converted. The path a user knows the directory by, to be shown, never to
// be opened. -1 when it does not fit in `size` bytes (or the directory cannot be read).
int dos_current_dir_real(char* out, int size);

// 3Bh: sets the current directory of the drive the path names (or of the current drive).
int dos_change_dir(const char* path);

// A stamp of what the current directory of the current drive holds, as far as its drive can
// follow it: it changes whenever an entry is made, removed or renamed there, by jd or by
// another program. 0 when the drive cannot follow the directory (then it never changes).
uint64_t dos_dir_stamp();

// 36h: free space of `drive` (0 = current, 1 = A, ...), as the 16-bit fields carry it.
struct DosDiskFree {
    uint16_t avail_clusters;
    uint16_t total_clusters;
    uint16_t bytes_per_sector;
    uint16_t sectors_per_cluster;
};
int dos_disk_free(int drive, DosDiskFree* out);

// 7303h: free space of `drive` (0 = current, 1 = A, ...) with 32-bit fields, as later MS-DOS
// versions give it for large drives. Available clusters are those the user may fill.
struct DosExtDiskFree {
    uint32_t sectors_per_cluster;
    uint32_t bytes_per_sector;
    uint32_t avail_clusters;
    uint32_t total_clusters;
};
int dos_ext_disk_free(int drive, DosExtDiskFree* out);

// The volume label of `drive` (0 = current, 1 = A, ...) as its root's volume-label entry holds
// it, trailing spaces cut, NUL-terminated. -1 when the drive has none.
inline constexpr size_t DOS_LABEL_BYTES = 12;
int dos_volume_label(int drive, char out[DOS_LABEL_BYTES]);

// 3Dh: opens a regular file by handle; access 0 read, 1 write, 2 read/write. A read-only file
// is refused for access 1 and 2. Returns the handle (0 or more) or -1. 3Eh: closes it.
int dos_open(const char* path, int access);
int dos_close(int handle);

// 5700h, 5701h: the packed time and date of an open handle.
int dos_get_file_time(int handle, uint16_t* time, uint16_t* date);
int dos_set_file_time(int handle, uint16_t time, uint16_t date);

// 41h: deletes one file (a symbolic link as the link itself); no wildcards; refused for a
// read-only file and for a directory.
int dos_delete(const char* path);

// 39h, 3Ah: makes a directory; removes an empty directory (or, of a link to one, the link).
int dos_make_dir(const char* path);
int dos_remove_dir(const char* path);

// 56h: renames within one drive; never replaces an existing entry, but may change only the
// letter case of the same entry.
int dos_rename(const char* old_path, const char* new_path);

// 4Bh: runs `command_line` through the command interpreter (COMSPEC, else SHELL, else
// /bin/sh) with the terminal handed over; "command" starts it interactively. Returns its
// exit status, or -1 when it could not be started.
int dos_exec(const char* command_line);

// Around a program run by dos_exec, the console is handed over to it: `release` gives the
// terminal back as the program expects it, `retake` takes it again and repaints. Set by the
// program's entry point; without them the program runs on whatever the console is.
using ConsoleHandover = void (*)();
void dos_set_console_handover(ConsoleHandover release, ConsoleHandover retake);

// 1 when the two paths name the same host file (same device and inode), 0 when they do not
// (or the second does not exist), -1 when the first cannot be examined.
int dos_same_file(const char* a, const char* b);

// The object a path names: equal identities are the same file or directory.
struct FileIdentity {
    uint64_t kind_tag; // which kind gave the identity (and which drive, where it matters)
    uint64_t a;        // host: device; image: drive
    uint64_t b;        // host: inode; image: where its entry lies in the image
};

// The identity of what `path` names (of a symbolic link within the drive, what it leads to).
// 0, or -1 when it cannot be examined.
int dos_identity(const char* path, FileIdentity* out);

// 60h: the whole form of `path`: its drive letter, colon and backslash, then its components
// from the root, a relative path completed from its drive's current directory and "." and
// ".." applied. Components that do not exist stay as typed. -1 for a bad path or a result
// longer than 79 bytes.
int dos_true_name(const char* path, DosText& out);

// A modification time as exactly as a drive keeps it: seconds of the host's clock (since
// 1970) and nanoseconds.
struct DosStamp {
    int64_t seconds;
    int32_t nanoseconds;
};

// The modification time of the entry `path` (a directory as well as a file), as exactly as
// its drive keeps it: to the nanosecond on a host directory, to two seconds on a disk image.
// -1 when there is no such entry.
int dos_get_entry_stamp(const char* path, DosStamp* out);
// Sets it, as exactly as the drive can hold it. -1 when the drive takes no changes or keeps
// no time it can set.
int dos_set_entry_stamp(const char* path, const DosStamp& stamp);
