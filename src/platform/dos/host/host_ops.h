#pragma once
// The entries of the host kind's table, declared together because host_kind.cpp lists them
// all; each group is defined in the file of its name (host_search, host_scan, host_streams,
// host_copy, host_entries, disk_space, host_kind).
// Inside the host-directory kind: the entries of its table (host_kind.cpp), each doing what the
// service of dos.h or stream.h of that name promises.
#include "platform/dos/dos_tree.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host/entry_facts.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/stream.h"

#include <string>
#include <string_view>

int host_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]);
void host_detach(int drive);

int host_search(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                std::vector<DosFound>* out);

// dos_scan_dir and dos_listed_name of host-directory drives.
int host_scan(const DosPathText& text, const char templ[11], uint16_t mask,
              const DosScanSink& sink);
int host_listed_name(const DosEntryId& id, char out[DOS_NAME_BYTES]);

// The current directory of `drive` opened as a host directory (O_PATH), owned by the caller.
int host_current_dir_fd(int drive);

// What the host search finds, one entry at a time: its facts, its DOS name and its host name
// ("." and ".." for those). `begin` comes first, with the number of host names in the listing
// and the bytes they take with a NUL each (an upper bound for what is visited, "." and ".."
// aside). A result that is not 0 stops the walk.
struct HostHit {
    const EntryFacts& facts;
    const char* dos;
    std::string_view host; // ends in a zero byte, as the listing keeps it
};
using HostVisit = int (*)(void* context, const HostHit& hit);
using HostBegin = int (*)(void* context, size_t names, size_t host_bytes);

// The walk of the host search over one reading of the listing of `dir`: "." and ".." (in a
// subdirectory, when the pattern and the mask take them), then every matching entry in the
// order of the listing (the folded DOS names). 0; -1 when the listing cannot be read; else
// the first result of `begin` or `visit` that is not 0.
int host_search_walk(const HostDir& dir, const char templ[11], uint16_t mask, HostVisit visit,
                     void* context, HostBegin begin = nullptr);

// The free space of a host drive in the 32-bit figures of the extended service.
int host_ext_disk_free(int drive, DosExtDiskFree* out);
int host_walk_dir(int drive, const std::vector<DosComp>& comps, size_t count,
                  std::vector<DosComp>* found);
int host_enter_dir(int drive);
int host_disk_free(int drive, DosDiskFree* out);

DosStream* host_open(const char* path, OpenMode mode);
// The copy of `in` (an open file of any kind) into the host directory `dest_dir` under the
// source's own name (its host name, a VFAT long name), else its DOS name `dos_name` as a host
// name, as dos_fcopy_target and dos_fopen_copy promise.
int host_copy_target(DosStream* in, const char* dest_dir, const char* dos_name, DosCopyTarget* out);
// dos_copy_new_files between two host-directory drives: side by side on the helper threads of
// copy_workers.h, on local file systems, unless a test switch changes how files are read,
// cloned or given their temporary files (-1: the usual way for all).
int host_copy_new_files(const char* source_dir, const char* dest_dir, const char* const* names,
                        size_t count, int16_t* results, bool dest_made);
DosStream* host_open_copy(DosStream* in, const char* dest_dir, const char* dos_name);
// The source `in` is closed: what host_copy_target kept for its copy is let go.
void host_forget_copy_place(const DosStream* in);
// dos_ftransfer between two files of host drives.
long long host_transfer(DosStream* in, DosStream* out, void* buffer, size_t size);
// The size of an open host file now, by its status, which the file keeps (-1 on failure).
long long host_file_size(DosStream* s);
size_t host_read(DosStream* s, void* buffer, size_t n);
size_t host_write(DosStream* s, const void* buffer, size_t n);
int host_seek(DosStream* s, long offset, int whence);
long host_tell(DosStream* s);
int host_close(DosStream* s);
int host_commit(DosStream* s);
int host_get_time(DosStream* s, uint16_t* time, uint16_t* date);
int host_set_time(DosStream* s, uint16_t time, uint16_t date);
int host_get_stamp(DosStream* s, DosStamp* out);
int host_set_stamp(DosStream* s, const DosStamp& stamp);

int host_delete(const char* path);
int host_make_dir(const char* path);
int host_remove_dir(const char* path);
int host_rename(const char* old_path, const char* new_path);
int host_identity(const char* path, FileIdentity* out);
int host_delete_tree(const char* path, DosTreeProgress progress, void* context, DosText& failed);
int host_count_tree(const char* path, uint64_t limit, DosTreeCount* out);
int host_entry_stamp(const char* path, DosStamp* out);
int host_set_entry_stamp(const char* path, const DosStamp& stamp);
// The host name of the entry `path`.
int host_own_name(const char* path, std::string* out);
// dos_make_copy_dir into the host directory `dest_dir`: the entry of the host name `own` when
// it can be one, else of the DOS name `dos_name` as a host name.
int host_make_copy_dir(const char* dest_dir, const std::string& own, const char* dos_name,
                       char listed[DOS_NAME_BYTES]);

// Start-up: the ready host drive whose root holds the host directory `cwd` the deepest, with
// the DOS names of the way there; -1 when none does (or the way does not fit a directory text).
int host_drive_holding(const std::string& cwd, std::vector<DosComp>* dos);

// The host file an MS-DOS path names, opened to be attached as a drive: for reading and
// writing unless `read_only` or the file is read-only (`writable` tells which). fd or -1.
int host_open_fd(const char* path, bool read_only, bool* writable);
