#pragma once
// The stream services of the DOS layer, one interface with dos.h: opened, read and closed in
// dos_services.cpp, the copies in dos_copy.cpp, the host-file switches in host_io.cpp.
// Binary file streams on MS-DOS paths, unbuffered: each read or write is one call of the drive
// for the whole block (repeated only when the host moves fewer bytes than asked); and the
// transfer of one file into a directory, the way a copy moves its data.
//
// Every failure sets dos_last_error (platform/dos/dos_error.h).
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct DosStream;
struct DosStamp;

// Opens "rb" (reading) or "wb" (create or truncate, writing). Regular files only: "wb" never
// writes into a FIFO, a device or a directory, and refuses a read-only file. nullptr on failure.
DosStream* dos_fopen(const char* path, const char* mode);

// Begins replacing `path` safely: writes go to a new temporary file in the same directory,
// which takes the name only at dos_fcommit. Refused (nullptr) when `path` exists and is not a
// regular file, or is read-only. A symbolic link there is replaced by the new file.
DosStream* dos_fopen_replace(const char* path);

// Bytes read; fewer than `n` on an error or at the end of the file. A read that makes no
// progress for 2 s gives up (dos_fstalled then tells); a read that a signal ending the program
// interrupts gives up at once.
size_t dos_fread(void* buffer, size_t n, DosStream* s);

// True once a read or write of the stream has failed (not merely reached the end of the file):
// a member of an archive that fails its CRC, say.
bool dos_ferror(const DosStream* s);

// The name of a file opened for reading beyond its DOS name, in UTF-8 where it reads so: its
// host name; on a disk image its VFAT long name; in an archive the name stored, where it
// reads whole. "" when the DOS name is all it has.
const char* dos_flong_name(const DosStream* s);

// True when a read of the stream gave up because it made no progress for the stall window:
// the file is there but does not answer (a stalled network mount, a device-like file).
bool dos_fstalled(const DosStream* s);

// True when the last read of the stream was stopped through the progress hook (the user
// pressed Esc while a member was decoded up to where it is read): it read less than asked,
// failed nothing, and the next read goes on from where the decoding stands.
bool dos_fstopped(const DosStream* s);

// Long work of the drives for what a caller does: a read far into a member of an archive, or
// one before where its decoding stands, decodes all the data up to there; a search through a
// member decodes it all. Between dos_work_begin and dos_work_end (which nest) the reads count as
// one piece of work: once it has taken half a second, the hook is told how far it has come
// about ten times a second, `done` of `goal` bytes (goal above 0), and once after it ended with
// goal 0. The hook returns true to stop the work: the read under way then ends short, with
// dos_fstopped and DOS_ERR_STOPPED. Without a hook (the default) nothing is told, nothing stops.
using DosProgressHook = bool (*)(uint64_t done, uint64_t goal);
void dos_set_progress_hook(DosProgressHook hook);
void dos_work_begin();
void dos_work_end();
// A test switch: the half second before the first report, in milliseconds, and the most time
// between two reports (-1: the default).
void dos_set_progress_delay_ms(long long ms);

int dos_fseek(DosStream* s, long offset, int whence); // 0 or -1, whence as SEEK_SET etc.
long dos_ftell(DosStream* s);                         // position, or -1

// The size of an open file and its packed time and date as the file has them now, not as
// they were when it was opened: for noticing that a file changed while it is open. The
// position is left at the start. 0, or -1 when the size cannot be had (a time that cannot be
// had is 0).
int dos_fnow(DosStream* s, long long* size, uint16_t* time, uint16_t* date);

// Closes the stream; a replacement or copy that was not committed is discarded (its
// temporary file removed, the target untouched). 0, or -1 when the host reported an error.
int dos_fclose(DosStream* s);

// Finishes a replacement or a copy: the temporary file, complete, takes the target's name
// (and, replacing a file, its permission bits); a copy written in place gets its final size.
// On any failure the temporary file is removed and the target stays as it was; -1. The stream
// is gone afterwards either way.
int dos_fcommit(DosStream* s);

// The copy of a file opened "rb" from the DOS path `source` into a directory (`dest_dir`:
// empty for the current directory, else a directory text ending in a backslash or a colon). On a
// host directory the copy goes under the source's own name of which the DOS name may be only an
// alias (its host name, or the VFAT long name it has on a disk image; else the DOS name itself):
// the target is the entry of that host name there. On a disk image it goes under the DOS name.
//
// On a host directory, an existing target that is a symbolic link leading within the drive
// stands for the file it names, which the copy replaces in that file's own directory; one
// leading out of the drive, or to nothing, is refused. A target that cannot be replaced (not a
// regular file, read-only) is refused when the copy is opened, not before, so that a target the
// user keeps is no failure.
struct DosCopyTarget {
    bool exists;   // the target is there
    uint16_t time; // an existing target's packed time and date
    uint16_t date;
    int refusal; // 0, or the DosError that opening the copy over it will give
};

// Where a copy of `in`, opened from the path `source`, into `dest_dir` goes (under the last
// component of `source`). 0 and `out` filled; -1 when `dest_dir` is no directory or the target
// is the source itself.
int dos_fcopy_target(DosStream* in, const char* source, const char* dest_dir, DosCopyTarget* out);

// Begins the copy of `in` into `dest_dir`, for dos_ftransfer and dos_fcommit. On a host
// directory a new target, or one that can be replaced whole, is written to a temporary file of
// its directory that has no name until the commit; a target with other hard links, or in a
// directory jd cannot write, is written in place, so that every name of it sees the new data:
// the whole new size is reserved first, and when it cannot be had nothing is written (-1, disk
// full). On a disk image the copy is the image's replacement of the file. nullptr on failure.
DosStream* dos_fopen_copy(DosStream* in, const char* source, const char* dest_dir);

// Moves the next part of the file of `in` into the copy `out` at the same offset: between two
// host files inside the kernel (a clone of the whole file where the file system shares
// extents, else copy_file_range) where the two files allow it, through `buffer` of `size` bytes
// otherwise (another file system, a disk image). The holes of a sparse source are passed over, and
// stay holes, except in a copy written in place, which is written dense. One call takes a few
// milliseconds at most, so that the caller can show its progress between calls. Returns the bytes
// of the source passed (data and holes), 0 when the whole file has been moved, -1 on failure (a
// read or write that moved less than asked: nothing more is written).
long long dos_ftransfer(DosStream* in, DosStream* out, void* buffer, size_t size);

// The packed time and date of an open file; a copy or replacement gets the time set at its
// commit (on a host directory and on a disk image alike). 0, or -1 when the drive cannot set
// it now.
int dos_fget_time(DosStream* in, uint16_t* time, uint16_t* date);
int dos_fset_time(DosStream* out, uint16_t time, uint16_t date);

// The same as exactly as the drives keep it: the modification time of an open file (a host
// file's to the nanosecond, an image file's to two seconds), and the time a file gets, cut to
// what its drive can hold (two seconds on a disk image).
int dos_fget_stamp(DosStream* in, DosStamp* out);
int dos_fset_stamp(DosStream* out, const DosStamp& stamp);

// The directory of the copy of the directory `source` (a DOS path of any drive) in `dest_dir`
// (a directory text, as for dos_fopen_copy): the entry of the source's own name on a host
// directory (its host name, its VFAT long name, its name as stored; else its DOS name), of
// its DOS name on a disk image; made when missing. `listed` gets the DOS name the search lists
// it by there. 0 made; 1 a directory was already there, which the copy goes into (a link
// within the drive to one counts as one); -1 with the error set (DOS_ERR_FILE_EXISTS when an
// entry that is no directory stands there).
int dos_make_copy_dir(const char* source, const char* dest_dir, char listed[13]);

// Copies the files `names` (`count` DOS names of the directory `source_dir`) that are not in
// `dest_dir` yet, as dos_fopen_copy, dos_ftransfer, the time as exact as both drives keep it
// and dos_fcommit would copy each, several side by side where the drives' kind can.
// `results[i]` gets 0 copied, 1 left to the usual way (a name taken at the destination, which
// the overwrite dialog decides; a link, anything but a regular file: the usual way says why),
// or the DOS error it failed with. `dest_made`: this copy has just made `dest_dir`, where no
// name is looked for first (one that appears meanwhile is still never written over, and left
// to the usual way). 0; -1 when the drives cannot copy this way and every file is left to the
// usual way.
int dos_copy_new_files(const char* source_dir, const char* dest_dir, const char* const* names,
                       size_t count, int16_t* results, bool dest_made);

// Removes every temporary file that has a name, at once: async-signal-safe, for a signal that
// ends the program. Runs by itself when the program exits.
void dos_discard_temporaries();

// Whether temporary files may be made without a name where the file system allows it (the
// default, 1). Tests set 0 to exercise the named form that other file systems get.
void dos_allow_unnamed_temporaries(int allow);

// Test switches. A function that stands in for read(2) on every stream read (nullptr: read
// itself); the stall window in milliseconds (-1: the 2 s default); and, for the program as a
// whole, reads of files whose name ends in ".blk" that block: "soft" as on a stalled file
// system, "hard" deaf to every signal as on a hard network mount. -1 for another mode.
using DosReadHook = ssize_t (*)(int fd, void* buffer, size_t n);
void dos_set_read_hook(DosReadHook hook);
// And a function that stands in for the whole-file clone (the FICLONE ioctl) of the transfer:
// 0 when `out_fd` now holds the data of `in_fd`, else -1 with errno set (nullptr: the ioctl).
// Setting it forgets the refusals of clones seen so far.
using DosCloneHook = int (*)(int out_fd, int in_fd);
void dos_set_clone_hook(DosCloneHook hook);
void dos_set_stall_ms(long long ms);
int dos_block_reads_for_test(const char* mode);
