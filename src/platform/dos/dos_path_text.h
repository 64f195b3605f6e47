#pragma once
// Inside the DOS services: an MS-DOS path taken apart as text, before any host is involved.
#include <string>
#include <vector>

// One component of a path: its DOS text, and the host name of the entry when it is already
// known (the components that come from a current directory), so that a directory once
// entered stays the same host directory whatever its siblings' names become.
struct DosComp {
    std::string dos;
    std::string host; // "" when not known yet
};

struct DosPathText {
    int drive;                  // 0 = A; the current drive when the path names none
    std::vector<DosComp> comps; // from the drive root, "." and ".." already applied
};

// Splits `path` (Shift-JIS: a drive prefix, then components separated by "\" or "/"; the
// second byte of a double-byte character is never a separator) and applies it to the
// current directory of its drive when relative. ".." at the root stays at the root. -1 for
// an empty or overlong path, a lone first byte of a double-byte character, or a drive
// prefix that is not a letter.
int parse_dos_path(const char* path, DosPathText* out);

// "DOC\MEMO": the components joined by backslashes.
std::string join_dos_comps(const std::vector<DosComp>& comps);

// True when "A:\" and the components joined fit in a directory text of 79 bytes.
bool fits_dir_text(const std::vector<DosComp>& comps);

// True when the component holds "*" or "?".
bool has_wildcard(const std::string& comp);
