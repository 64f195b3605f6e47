#pragma once
// A table and its records: the contract every kind of drive fills (no source of its own; the
// drive table in drives.cpp keeps the kinds, the services call them).
// Inside the DOS services: the kinds of drive. Every drive is of one kind (a host directory,
// a disk image, ...), and each kind is a table of functions, as a DOS device driver is: the
// services of dos.h find the drive of their path and call its kind's entry. A kind keeps its
// own per-drive state, by drive number. Results as in dos.h (0 success, -1 failure) unless
// stated.
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/dos_scan.h"
#include "platform/dos/dos_tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry as the directory search reports it, with its whole size (the search record
// carries 32 bits of it, the whole-directory scan all of it).
struct DosFound {
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint64_t size;
    char name[DOS_NAME_BYTES];
    std::string long_name; // its own name beyond the DOS name, in UTF-8 (a VFAT long name, the
                           // name an archive stores), "" when the DOS name is all it has; the
                           // search record does not carry it, the scan does
};

// What opening a file is for.
enum class OpenMode {
    read,       // "rb" and handle access 0: an existing regular file
    write,      // handle access 1: an existing file that is not read-only
    read_write, // handle access 2: likewise
    create,     // "wb": an existing file truncated, or a new one made
    replace     // the safe replacement: the target changes only at the commit
};

struct DriveKind;
struct DosCopyTarget;

// An open file of some drive, for streams and handles alike. Each kind's own record of an
// open file begins with this one (it derives from it) and is freed by the kind's close.
struct DosStream {
    const DriveKind* kind;
    int drive = -1;        // set by the services once the kind has opened it
    std::string long_name; // a file opened for reading: the name it has beyond its DOS name, in
                           // UTF-8 (its host name; on a disk image its VFAT long name), if any
    bool failed = false;   // a write moved fewer bytes than asked, or the drive reported an error
    bool stalled = false;  // a read gave up after making no progress for the stall window
    bool stopped = false;  // the last read was stopped through the progress hook (dos_work.h)
    bool ended = false;    // a transfer through the buffer read the file to its end (until a seek)
};

// Where a drive comes from when it is attached: a host path, and for a file an open
// descriptor of it (owned by the caller; a kind that keeps it duplicates it).
struct DriveSource {
    const char* host_path; // the host path as given; nullptr for a temporary copy
    int fd;                // the file, open for reading (and writing when `writable`)
    bool writable;
    int volume = 0; // which volume of the file (a hard disk holds one per partition)
};

inline constexpr size_t DRIVE_WHY_BYTES = 80; // one line of row 24

// Where a file that a kind writes whole by itself goes (a new archive): the host directory
// (O_PATH, owned by the place's maker until release_drive_place) and the entry's host name
// there, and whether an entry of that name exists.
struct DrivePlace {
    int dir_fd = -1;
    std::string name;
    bool exists = false;
};
void release_drive_place(DrivePlace* place);

struct DriveKind {
    const char* name;

    // Attaches drive `drive` to `src`. 0 attached; -1 not of this kind (another kind may take
    // it); -2 of this kind but refused, with one line in `why` saying why.
    int (*attach)(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]);
    void (*detach)(int drive);

    // The entries of the directory `text.comps[0 .. count)` of `text.drive` whose names match
    // `templ` (11 bytes, see search_name_matches) and whose attributes the mask allows, in the
    // order the search hands them out, "." and ".." first where the directory has them. -1
    // when the directory cannot be reached.
    int (*search)(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                  std::vector<DosFound>* out);

    // The directory `comps[0 .. count)` of `drive` exists: `found` gets the components with
    // the DOS names the search lists them by now (and whatever the kind keeps with them).
    int (*walk_dir)(int drive, const std::vector<DosComp>& comps, size_t count,
                    std::vector<DosComp>* found);
    // The drive's current directory (already set) becomes the process's working directory
    // where the kind has one (host directories); nothing for the others. -1 when unreachable.
    int (*enter_dir)(int drive);

    int (*disk_free)(int drive, DosDiskFree* out);

    // Files: nullptr on failure. The stream is the kind's own record (see DosStream).
    DosStream* (*open)(const char* path, OpenMode mode);
    size_t (*read)(DosStream* s, void* buffer, size_t n);
    size_t (*write)(DosStream* s, const void* buffer, size_t n);
    int (*seek)(DosStream* s, long offset, int whence);
    long (*tell)(DosStream* s);
    int (*close)(DosStream* s);  // a replacement not committed is discarded
    int (*commit)(DosStream* s); // finishes a replacement; the stream is gone either way
    int (*get_time)(DosStream* s, uint16_t* time, uint16_t* date);
    int (*set_time)(DosStream* s, uint16_t time, uint16_t date);

    // Entries: as the services of dos.h. The services have checked that the paths lie on
    // one drive of this kind, and that the drive is writable for the changes.
    int (*remove)(const char* path);
    int (*make_dir)(const char* path);
    int (*remove_dir)(const char* path);
    int (*rename)(const char* old_path, const char* new_path);
    int (*identity)(const char* path, FileIdentity* out);

    // After attaching volume 0: how many volumes the file holds (each becomes a drive of its
    // own). nullptr: one.
    int (*volumes)(int drive);

    // What a kind does its own way. Each may be left empty (nullptr, false): the services then
    // take the generic way, named with each entry.

    // dos_scan_dir of the directory `text.comps[0 .. size - 1)`, whose last component is the
    // pattern `templ`. Generic: the kind's search, each entry with the identity its kind gives.
    int (*scan)(const DosPathText& text, const char templ[11], uint16_t mask,
                const DosScanSink& sink) = nullptr;
    // dos_listed_name in the current directory of a drive of this kind. Generic: the identity
    // of the listed name compared with the listed one.
    int (*listed_name)(const DosEntryId& id, char out[DOS_NAME_BYTES]) = nullptr;
    // dos_delete_tree. Generic: entry by entry through remove and remove_dir.
    int (*delete_tree)(const char* path, DosTreeProgress progress, void* context,
                       DosText& failed) = nullptr;
    // dos_fcopy_target and dos_fopen_copy into the directory `dest_dir` of this kind, for the
    // source `in` whose DOS name is `dos_name`. Generic: the target is `dos_name` in
    // `dest_dir`, opened by `open` as a replacement.
    int (*copy_target)(DosStream* in, const char* dest_dir, const char* dos_name,
                       DosCopyTarget* out) = nullptr;
    DosStream* (*open_copy)(DosStream* in, const char* dest_dir, const char* dos_name) = nullptr;
    // dos_ftransfer from a file of this kind into another of this kind. Generic: a read into
    // the buffer and a write.
    long long (*transfer)(DosStream* in, DosStream* out, void* buffer, size_t size) = nullptr;
    // The size of an open file. Generic: seek to its end and tell (left at its start).
    long long (*file_size)(DosStream* s) = nullptr;
    // A write that moved fewer bytes than asked set the DOS error itself. false: the services
    // report the disk as full.
    bool write_sets_error = false;
    // dos_ext_disk_free (7303h). Generic: the 16-bit figures of disk_free, which carry over.
    int (*ext_disk_free)(int drive, DosExtDiskFree* out) = nullptr;
    // The file `in`, of any kind, is being closed: what the kind kept for a copy from it goes.
    void (*forget_source)(const DosStream* in) = nullptr;
    // The current directory of `drive` as a host directory descriptor (owned by the caller),
    // for a command run there. Generic: none (-1), the command runs where jd runs.
    int (*current_dir_fd)(int drive) = nullptr;
    // The file an MS-DOS path of this kind names, opened to be attached as a drive: for
    // reading and writing unless `read_only` or the file forbids it (`writable` tells). fd or
    // -1. Generic: a read-only temporary copy of the file.
    int (*open_drive_file)(const char* path, bool read_only, bool* writable) = nullptr;
    // dos_dir_stamp of the current directory of `drive`. Generic: 0, the kind cannot follow
    // its directories.
    uint64_t (*dir_stamp)(int drive) = nullptr;
    // dos_volume_label of a drive of this kind. Generic: none (-1).
    int (*volume_label)(int drive, char out[DOS_LABEL_BYTES]) = nullptr;
    // Start-up: forgets what the kind keeps across drives (listings, walks).
    void (*reset)() = nullptr;
    // A command begins (dos_command_begins): the kind looks whether the files its drives show
    // were changed by another program since it read them. Generic: nothing to look at.
    void (*commands_begin)() = nullptr;
    // The command ends (dos_command_ends): the kind writes the changes it held back during it.
    // 0, or -1 with the DOS error and the drive that failed in `*drive`. Generic: nothing is
    // held back.
    int (*commands_end)(int* drive) = nullptr;
    // Start-up: the ready drive of this kind whose root holds the host directory `cwd` the
    // deepest, with the DOS names of the way there; -1 when none does.
    int (*drive_holding)(const std::string& cwd, std::vector<DosComp>* dos) = nullptr;
    // 1 when the open file `fd` holds what this kind attaches (by what attach looks at first;
    // attaching may still refuse it), 0 when not: tells a drive file when no letter is free
    // to attach it to. Generic: not known, the file counts as none of this kind.
    int (*recognise)(int fd) = nullptr;
    // dos_finish_changes for a drive of this kind, which keeps the changes of a command
    // pending until the command ends (an archive is written whole, once): 0 written, 1 when
    // nothing was pending, -1 failed. Generic: nothing is ever pending.
    int (*finish_changes)(int drive, DosFinishProgress progress, void* context) = nullptr;
    // dos_create_drive: drive `drive` becomes a new, empty file of this kind, to be written at
    // `place` (its DOS name `dos_name`) by the next finish_changes. 0; -1 when the name is of
    // no file this kind makes; -2 refused, the DOS error set. Generic: the kind makes none.
    int (*create)(int drive, const DrivePlace& place, const char* dos_name, int option) = nullptr;
    // The place of the file that an MS-DOS path of this kind names, for a file another kind
    // writes whole by itself. 0, or -1 with the DOS error set. Generic: -1, the drive has no
    // host directories.
    int (*place_file)(const char* path, DrivePlace* out) = nullptr;

    // dos_fget_stamp and dos_fset_stamp. Generic: the packed time of get_time and set_time.
    int (*get_stamp)(DosStream* s, DosStamp* out) = nullptr;
    int (*set_stamp)(DosStream* s, const DosStamp& stamp) = nullptr;
    // dos_get_entry_stamp. Generic: the packed time the search reports.
    int (*entry_stamp)(const char* path, DosStamp* out) = nullptr;
    // dos_set_entry_stamp. Generic: none (-1), the kind keeps no time it can set.
    int (*set_entry_stamp)(const char* path, const DosStamp& stamp) = nullptr;
    // The name the entry `path` has beyond its DOS name, in UTF-8 (its host name, its VFAT
    // long name, its name as stored), into `out`; empty when it has none. -1 when the entry
    // is not there. Generic: none.
    int (*own_name)(const char* path, std::string* out) = nullptr;
    // dos_make_copy_dir into the directory `dest_dir` of this kind, for a source directory of
    // own name `own` (UTF-8, may be empty) and DOS name `dos_name`. Generic: `dos_name` in
    // `dest_dir`, found by the search and made by make_dir.
    int (*make_copy_dir)(const char* dest_dir, const std::string& own, const char* dos_name,
                         char listed[DOS_NAME_BYTES]) = nullptr;
    // dos_count_tree. Generic: entry by entry through the search.
    int (*count_tree)(const char* path, uint64_t limit, DosTreeCount* out) = nullptr;
    // dos_copy_new_files from a directory of this kind into one of this kind. Generic: none
    // (-1), each file goes the usual way.
    int (*copy_new_files)(const char* source_dir, const char* dest_dir, const char* const* names,
                          size_t count, int16_t* results, bool dest_made) = nullptr;
};

// The kinds the drive table attaches: the one of host directories, and those of the files
// that can be drives, tried in order. Handed over once, before the first start-up.
struct DriveKinds {
    const DriveKind* directory;
    const DriveKind* const* files;
    size_t file_count;
};
void set_drive_kinds(const DriveKinds& kinds);
const DriveKinds& drive_kinds();

// The size of an open file of any kind, by its kind's file_size or its seek and tell; -1 when
// it cannot be had.
long long dos_file_size(DosStream* s);

// The kind of a ready drive; nullptr when the drive is not ready.
const DriveKind* drive_kind(int drive);

// True when the drive takes no changes (":ro", a read-only image file, a write-protect flag,
// a volume that failed its checks). A kind marks its drive so while attaching it, with one
// line saying why when its content made it so (`why`, kept for dos_drive_note).
bool drive_read_only(int drive);
void set_drive_read_only(int drive, const char* why = nullptr);

// The host file a drive is attached to (its device and inode): the drive table notes it when
// it attaches a file; a kind that moves its drive to another file (one that was renamed over
// the path) says so. While a drive shows a file, the services do not replace or delete it.
void set_drive_file(int drive, uint64_t device, uint64_t inode);
// True when a ready drive is attached to the host file of that device and inode.
bool host_file_is_drive(uint64_t device, uint64_t inode);
// set_drive_read_only with the DosError that says why (dos_drive_read_only_reason).
void set_drive_read_only_for(int drive, int reason);

// A drive opened from a file (dos_open_drive): the ".." entry that its root lists (with "."),
// leading back to where it was opened from; nullptr for other drives.
const DosFound* drive_origin_entry(int drive);

// The drive a path names: its drive prefix, else the current drive. -1 for a bad prefix.
int drive_of_path(const char* path);

// `result` of a service that changes a drive when it succeeds: 0 moves the change count on
// (dos_change_count). Returns `result`.
int counted_change(int result);

// The search's name test: `templ` is a pattern as 11 bytes of base and extension ("?" any
// byte), `name` a DOS name "NAME.EXT". And its attribute test: plain files always; hidden,
// system and directory entries only when the mask asks for every such bit they carry.
bool search_name_matches(const char templ[11], const char* name);
// The template of a pattern ("*.TXT", "A?C"): false when it cannot be one.
bool search_pattern_template(const std::string& pattern, char out[11]);
bool search_mask_allows(uint8_t attribute, uint16_t mask);
