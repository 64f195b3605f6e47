#pragma once
// The whole-directory scan and the identity of what it lists. The scan hands out every entry
// of one search in a single call, with its whole size and the host entry it stands for (host
// name, device and inode); the check tells whether a listed entry's host name still leads to
// that very entry, and by which DOS name the search lists it now, so that a command acts on
// the entry the user saw and never on another that has taken its name since.
#include <cstddef>
#include <cstdint>

struct DosScanEntry {
    uint8_t attribute;
    uint16_t time; // packed, as in the search record
    uint16_t date;
    uint64_t size;    // bytes, whatever the size
    char name[13];    // the DOS name the search lists it by
    const char* host; // its host name ("." and ".." for those), valid during the call
    size_t host_len;
    uint32_t device; // of the entry itself (a symbolic link as the link), folded to 32 bits
    uint64_t inode;
};

// A device number folded to the 32 bits that a listed entry carries.
uint32_t fold_device(uint64_t device);

// Where the scan delivers, as a table of functions. `begin` comes first, with at most how
// many entries follow and how many bytes their host names take with a NUL each; then `entry`
// once per entry. Either returns 0 to go on, anything else to stop the scan.
struct DosScanSink {
    void* context;
    int (*begin)(void* context, size_t entries, size_t host_bytes);
    int (*entry)(void* context, const DosScanEntry& e);
};

// The entries that the search of `pattern` with `attr_mask` finds (as find first and find
// next do), "." and ".." first, then in the order of their folded DOS names: directories are
// not put before the files here, the caller orders them. 0 when the directory was read
// (also when nothing matched), -1 when it cannot be, -2 when the sink stopped the scan.
int dos_scan_dir(const char* pattern, uint16_t attr_mask, const DosScanSink& sink);

// A listed entry as the scan found it.
struct DosEntryId {
    const char* name; // the DOS name it was listed by
    const char* host; // its host name
    uint32_t device;
    uint64_t inode;
};

// Whether the host name of `id` in the current directory still leads to the entry the scan
// found (the same device and inode): 0 and `out` gets the DOS name by which the search lists
// it now (13 bytes); -1 when the name leads to another entry or to none.
int dos_listed_name(const DosEntryId& id, char out[13]);

// A count that moves on with every change that a service makes to a directory: a command
// after which it stands where it stood has changed nothing there.
uint32_t dos_change_count();
