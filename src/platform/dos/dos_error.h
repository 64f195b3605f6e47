#pragma once
// Why the last DOS service failed: the codes of MS-DOS's extended error (INT 21h 59h), and
// a few of the system's own beyond them for refusals that MS-DOS had no word for. A service
// that fails sets the code; one that succeeds leaves it as it was.
#include <cstdint>

enum DosError : int16_t {
    DOS_ERR_NONE = 0x00,
    DOS_ERR_FILE_NOT_FOUND = 0x02,
    DOS_ERR_PATH_NOT_FOUND = 0x03,
    DOS_ERR_ACCESS_DENIED = 0x05,
    DOS_ERR_NO_MEMORY = 0x08,
    DOS_ERR_CURRENT_DIR = 0x10, // the current directory of a drive is never removed
    DOS_ERR_NOT_SAME_DEVICE = 0x11,
    DOS_ERR_WRITE_PROTECT = 0x13,
    DOS_ERR_NOT_READY = 0x15,
    DOS_ERR_CRC = 0x17, // data error: the data fail their CRC
    DOS_ERR_WRITE_FAULT = 0x1D,
    DOS_ERR_READ_FAULT = 0x1E,
    DOS_ERR_GENERAL = 0x1F,
    DOS_ERR_SHARING = 0x20,
    DOS_ERR_DISK_FULL = 0x27,
    DOS_ERR_FILE_EXISTS = 0x50,
    // The system's own.
    DOS_ERR_READ_ONLY = 0x100, // the entry carries the read-only attribute
    DOS_ERR_NOT_EMPTY,         // a directory that still holds entries
    DOS_ERR_NOT_REGULAR,       // a FIFO, a device or a socket: never opened
    DOS_ERR_IS_DIRECTORY,      // a directory where a file is needed
    DOS_ERR_BAD_NAME,          // a name MS-DOS refuses
    DOS_ERR_OUTSIDE,           // a link that leads out of the drive, or nowhere
    DOS_ERR_SAME_FILE,         // the target is the source itself
    DOS_ERR_TOO_LARGE,         // beyond the size a file may have here
    DOS_ERR_TOO_DEEP,          // a path or a tree deeper than the system follows
    DOS_ERR_CHANGED,           // a listed name now leads to another entry than the listed one,
                               // or to none
    DOS_ERR_DAMAGED,           // data that cannot be decoded, or not of the size they state
    DOS_ERR_ENCRYPTED,         // data that need a password
    DOS_ERR_NO_LIBRARY,        // the library that reads the format is not installed
    DOS_ERR_NO_DRIVE_LETTER,   // a file that would open as a drive, with every letter taken
    DOS_ERR_STOPPED,           // long work stopped by the user (dos_set_progress_hook)
    DOS_ERR_TEMP_FULL,         // the temporary directory (TMPDIR) has no room for what it needs
    DOS_ERR_CHANGED_OUTSIDE,   // the disk image was changed by another program since it was
                               // read: it is read again, and the command refused
    DOS_ERR_DRIVE_IN_USE,      // the file is attached as a drive: not replaced or deleted
    DOS_ERR_DIR_FULL,          // a directory that cannot grow holds no free slot
    DOS_ERR_ARCHIVE_FORMAT,    // an archive of a format that is never written
    DOS_ERR_TEMP_COPY,         // a drive opened from a temporary copy of its file (inside an
                               // image or another archive): a change would reach no file
    DOS_ERR_NOT_AS_STORED,     // an archive with a member that cannot be copied as stored
    DOS_ERR_ARCHIVE_PLACE,     // a new archive on a drive without host directories
    DOS_ERR_NO_FORMAT,         // a new file's name whose extension names no format jd makes
    DOS_ERR_INSIDE_SOURCE,     // a copy's destination lies inside the tree being copied
};

// The code of the last failure.
int dos_last_error();

// Sets the code of the last failure.
void dos_set_error(int code);

// Sets `code` and returns -1, for `return dos_fail(...)` in a failing service.
int dos_fail(int code);

// The code for a host errno (ENOSPC: disk full, EACCES: access denied, ...).
int dos_error_of_errno(int error);

// Sets the code for the current errno and returns -1.
int dos_fail_errno();
