#pragma once
// Inside the disk-image kind: the names of FAT directory entries. The 8.3 name as stored (in
// Shift-JIS, with the 0x05 that stands for a first byte 0xE5), the names the search lists
// (aliases for stored names that clash), the stored form of a name typed for a new entry, and
// the VFAT long names kept in the slots before an entry.
#include "platform/dos/dos_names.h"
#include "platform/dos/image/fat_volume.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "NAME.EXT" of the 11 stored name bytes, trailing spaces dropped (and "NAME" without an
// extension), NUL-terminated in `out`.
void fat_entry_name(const uint8_t* raw, char out[DOS_NAME_BYTES]);

// The name the search lists for each slot of a directory ("" for a slot it does not list, and
// for "." and ".."): its stored name, unless an earlier slot's stored name is the same for
// MS-DOS (a case twin such as "abc.TXT" after "ABC.TXT", which other systems write, or the very
// same bytes twice); such a slot is listed by an alias, as a host name that clashes is, which
// no stored name of the directory and no earlier alias holds. The same slots give the same
// names every time.
std::vector<std::string> fat_listed_names(const std::vector<DirSlot>& slots);

// The 11 stored bytes for a typed Shift-JIS name: a valid 8.3 name, ASCII letters in upper
// case (MS-DOS opens no lower-case short name). false when it cannot be an 8.3 name.
bool fat_stored_name(const std::string& typed, uint8_t out[11]);

// The checksum of a stored 8.3 name that its long-name slots carry.
uint8_t fat_name_checksum(const uint8_t* name11);

// The slots just before `slots[index]` that hold its long name (matching checksum), nearest
// first; their indexes into `slots`.
std::vector<size_t> fat_long_name_slots(const std::vector<DirSlot>& slots, size_t index);

// The long name of `slots[index]` in UTF-8, when it has a whole one that can be a host name
// (no "/", no control characters, not "." or ".."). false otherwise.
bool fat_long_name(const std::vector<DirSlot>& slots, size_t index, std::string* out);
