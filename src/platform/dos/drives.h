#pragma once
// Inside the DOS services: the drive table. Each ready drive has a kind (drive_kind.h) and a
// current directory of its own, kept as the DOS names of its components (and, on host
// directories, their host names). A host-directory drive holds its root open.
#include "platform/dos/dos_path_text.h"

#include <string>
#include <vector>

inline constexpr int DOS_DRIVES = 26;
inline constexpr size_t DOS_DIR_TEXT_MAX = 79; // "A:\DOC\MEMO" without its NUL

bool drive_ready(int drive);

// The root (O_PATH | O_DIRECTORY) of a host-directory drive, borrowed; -1 when the drive is
// not ready or of another kind.
int drive_root_fd(int drive);

// True when the drive root is the host root "/", where absolute links mean what they say.
bool drive_root_is_host_root(int drive);

// The host path below the root of `drive` ("a/b", "" for the root) of an absolute host path
// that lies inside it, by the root's real path or by its spelling in the environment.
bool host_path_below_root(int drive, const std::string& path, std::string* rel);

int current_drive();

// The current directory of a drive: its components below the root.
const std::vector<DosComp>& drive_cwd(int drive);
void set_drive_cwd(int drive, const std::vector<DosComp>& comps);
