#pragma once
// No source of its own: archive_kind.cpp keeps the archive of each drive and defines these.
// Inside the archive kind: the archive a drive holds and the nodes that MS-DOS paths name in
// it, for the writing side (archive_edit.cpp).
#include "platform/dos/archive/archive.h"
#include "platform/dos/dos_path_text.h"

#include <cstddef>
#include <vector>

struct DosStream;

// The archive of `drive`; nullptr when it holds none.
Archive* drive_archive(int drive);
// `drive` holds `a` from now on; the archive it held before is closed.
void set_drive_archive(int drive, Archive* a);

// The node that the MS-DOS path names on an archive drive, with that drive; -1 when none.
int archive_path_node(const char* path, int* drive);
// The node of the directory `comps[0 .. count)` of `drive`; -1 when it is not there.
int archive_dir_node(int drive, const std::vector<DosComp>& comps, size_t count);
// The node of a member open for reading on an archive drive; -1 for any other stream.
int archive_stream_node(const DosStream* s);
