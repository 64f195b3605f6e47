#pragma once
// Inside the DOS services: the drive table. Each ready drive has a kind (drive_kind.h) and a
// current directory of its own, kept as the DOS names of its components (and, on host
// directories, their host names).
#include "platform/dos/dos_path_text.h"

#include <string>
#include <vector>

inline constexpr int DOS_DRIVES = 26;
inline constexpr size_t DOS_DIR_TEXT_MAX = 79; // "A:\DOC\MEMO" without its NUL

bool drive_ready(int drive);

int current_drive();

// The current directory of a drive: its components below the root.
const std::vector<DosComp>& drive_cwd(int drive);
void set_drive_cwd(int drive, const std::vector<DosComp>& comps);

// The open file `in` is being closed: every kind lets go what it kept for a copy from it.
struct DosStream;
void forget_copy_source(const DosStream* in);
