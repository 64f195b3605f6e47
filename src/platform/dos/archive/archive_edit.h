#pragma once
// Inside the archive kind: the writing side of archive drives (archive_kind.cpp calls these
// from its table). An LZH or ZIP archive opened from a file jd may write takes changes: files
// copied or written into it, members deleted and renamed, directories made. A command's
// changes are kept pending, in the drive's tree at once (so that the command sees them) and
// with the data of new members coded into a spool file, until the command ends; then the
// archive is written anew, once, beside the old file, and takes its place (archive_rewrite.h).
// Every other archive is read-only, with the reason.
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/stream.h"

// The drive now holds `a`, listed from the file of `src`: whether it takes changes (else it is
// marked read-only with the reason), and what writing it needs.
void edit_attach(int drive, const DriveSource& src, Archive* a);
void edit_detach(int drive);

// The kind's entries (drive_kind.h).
int edit_create(int drive, const DrivePlace& place, const char* dos_name, int option);
// A file written at `path`: it takes its place at the commit, or (`at_close`, for "wb") when it
// is closed.
DosStream* edit_open(const char* path, bool at_close);
int edit_remove(const char* path);
int edit_make_dir(const char* path);
int edit_remove_dir(const char* path);
int edit_rename(const char* old_path, const char* new_path);
int edit_copy_target(DosStream* in, const char* dest_dir, const char* dos_name, DosCopyTarget* out);
DosStream* edit_open_copy(DosStream* in, const char* dest_dir, const char* dos_name);
int edit_finish(int drive, DosFinishProgress progress, void* context);

// The identity of node `node` of `drive`: the same for an entry of the same path after the
// archive was written anew (and listed again), so that a listing made before a command still
// knows its entries after it.
uint64_t edit_identity(int drive, int node);
