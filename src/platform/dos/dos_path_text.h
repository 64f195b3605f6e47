#pragma once
// Inside the DOS services: an MS-DOS path taken apart as text, before any host is involved.
#include <string>
#include <vector>

struct DosPathText {
    int drive;                      // 0 = A; the current drive when the path names none
    std::vector<std::string> comps; // from the drive root, "." and ".." already applied
};

// Splits `path` (Shift-JIS: a drive prefix, then components separated by "\" or "/"; the
// second byte of a double-byte character is never a separator) and applies it to the
// current directory of its drive when relative. ".." at the root stays at the root. -1 for
// an empty or overlong path, a lone first byte of a double-byte character, or a drive
// prefix that is not a letter.
int parse_dos_path(const char* path, DosPathText* out);

// "DOC\MEMO": the components joined by backslashes.
std::string join_dos_comps(const std::vector<std::string>& comps);

// True when the component holds "*" or "?".
bool has_wildcard(const std::string& comp);
