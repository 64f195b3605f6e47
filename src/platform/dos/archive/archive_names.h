#pragma once
// Inside the archive reader: the names archives store as bytes, taken by the name rule
// (valid UTF-8 is UTF-8; else valid code page 932 is Shift-JIS as it stands; else an alias),
// and stored paths taken apart so that no component can reach outside the archive's tree.
#include "platform/dos/dos_names.h"

#include <cstddef>
#include <string>
#include <vector>

struct StoredName {
    std::string show;         // UTF-8 to show: control characters and bytes of no valid
                              // character are '?'
    bool exact;               // `show` is the reading of the stored bytes with no '?' put in
    std::string host;         // UTF-8 where the bytes have a reading, else the bytes
                              // themselves: what aliases are made from
    char dos[DOS_NAME_BYTES]; // the stored bytes when they are a valid 8.3 name in Shift-JIS
                              // (or UTF-8 that code page 932 spells), else an alias
    bool own_spelling;
};

// The names of one stored component (no separators in it).
void name_stored_bytes(const std::string& stored, StoredName* out);

// The components of a stored path: separated by '/' or '\' (a '\' that is the second byte of
// a Shift-JIS character is part of the name, unless the path reads as UTF-8), without empty
// and "." components, each ".." taking back the one before it and none going above the top.
// A leading '/' or drive prefix counts for nothing more than a component of that name would.
// The path of a file (`file`) that ends in ".." keeps that last one as a name, "__", as
// unpacking names such a file: a file cannot be the directory ".." leads to.
std::vector<std::string> split_stored_path(const std::string& path, bool file = false);
