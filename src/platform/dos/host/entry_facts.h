#pragma once
// Inside the host-directory kind: what the directory search reports of one host entry.
#include "platform/dos/dos_scan.h"
#include "platform/dos/host/host_paths.h"

#include <cstdint>
#include <ctime>

struct EntryFacts {
    uint8_t attribute;
    uint64_t size; // bytes, whatever the size
    time_t mtime;
    uint32_t device; // the entry itself (a link as the link): device, folded to 32 bits,
    uint64_t inode;  // and inode, which tell it from any other entry
};

// The attribute, size, modification time and identity of the entry `name` of `dir`: 0x10 for a
// directory or a link to one inside the drive; 0x20 for a regular file (or a link to one
// inside the drive), with 0x01 when its owner may not write it; 0x04 for anything else and
// for a link that leads to nothing inside the drive (missing target, loop, outside), with
// 0 bytes. -1 when the entry is gone.
int entry_facts(const HostDir& dir, const std::string& name, EntryFacts* out);

// The facts of `dir` itself, for its "." entry (or "..", with `parent`).
int dir_facts(const HostDir& dir, bool parent, EntryFacts* out);
