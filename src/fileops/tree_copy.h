#pragma once
// The copy of a command's sources, plain files and whole directory trees alike: the plan of
// everything that goes, counted before anything is written, with the refusals found while
// counting; then the copy of each source under the command's one policy, with its progress.
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One entry of the plan, in the order the copy takes them: each source, and after a directory
// everything in it, depth first in the order of its directory search.
struct PlanItem {
    uint64_t size;  // a file: its bytes; a directory: the bytes of every file below it
    uint32_t end;   // the index after the item's last entry (a file: its own index + 1)
    uint32_t files; // the files it is (1) or holds (a directory, every level)
    int16_t error;  // a directory that could not be read: why (it is not copied); else 0
    uint8_t attribute;
    char name[13]; // its DOS name in its directory (a source: the name it is listed by now)
};

struct CopyPlan {
    DosText source_dir; // the current directory as a whole path, ending in a backslash
    DosText dest_dir;   // the destination as a whole path, ending in a backslash
    std::vector<PlanItem> items;
    std::vector<uint32_t> sources;    // the item of each source, in the order added
    std::vector<FileIdentity> dirs;   // every directory of the trees, links followed
    std::vector<uint32_t> dir_source; // the source whose tree holds each of `dirs`
    uint64_t files = 0;               // the files of every source
    uint64_t bytes = 0;
    DosText refused = ""; // the entry a refusal names, from the current directory on
};

// Starts the plan of a copy from the current directory into `destination` (a directory text
// ending in a backslash or a colon). 0, or -1 when its whole form does not fit a path
// (DOS_ERR_TOO_DEEP).
int16_t plan_start(CopyPlan& plan, const char* destination);

// Adds the source `name` (an entry of the current directory, by the name it is listed by now;
// a directory with everything in it, links within the drive followed as the copy follows
// them). 0; -1 refused, with the entry in `plan.refused` and the reason as dos_last_error: a
// path at the source or at the destination longer than 79 bytes (DOS_ERR_TOO_DEEP), a tree
// deeper than DOS_TREE_DEPTH_MAX levels (likewise). `size` is a file's bytes as listed.
int16_t plan_add(CopyPlan& plan, const char* name, bool directory, uint64_t size);

// The refusals the destination gives, by the identity of what it names whatever the path form:
// the current directory itself, where every source would be its own target
// (DOS_ERR_SAME_FILE, naming the first source), or a directory inside one of the trees, which
// the copy would go on filling (DOS_ERR_INSIDE_SOURCE, naming that tree). 0, or -1 with
// `plan.refused` and dos_last_error set.
int16_t plan_refuse_destination(CopyPlan& plan);

// What a command's copy did: the files copied, the entries that failed (a directory that
// could not be made counts once, what it holds not at all), and the first failure.
struct CopyTally {
    uint64_t done = 0;
    uint64_t failed = 0;
    DosText first_name = ""; // from the current directory on ("SRC\SUB\MEMO.TXT")
    int first_error = DOS_ERR_NONE;
};

// Copies the source `source` (its position in `plan.sources`) into the destination: a file as
// copy_one does; a directory by making it there as dos_make_copy_dir does (an existing one is
// gone into), then everything in it, each directory made given its source's time once what
// it holds is written. A directory that cannot be made fails with what it holds, and the rest
// goes on. Stops between two entries once the progress asks for it. COPY_DONE when every entry
// was copied or kept by the policy, COPY_FAILED when any failed, COPY_CANCELLED when the
// overwrite dialog was cancelled for any or the copy stopped before its end.
//
// `after_dialog` (may be nullptr) is called with `context` after a file for which the overwrite
// dialog was drawn, so that what it covered can be drawn again.
CopyResult copy_source(const CopyPlan& plan, size_t source, CopyPolicy& policy, CopyTally& tally,
                       void (*after_dialog)(void* context) = nullptr, void* context = nullptr);

// How many sources copy_file_sources takes at most.
inline constexpr size_t COPY_BATCH_SOURCES = 64;

// Copies sources from `first` on while they are files, as many as the drives take in one batch
// (at least the first), each as copy_source would, its result into `results`. How many were
// taken; 0 when the source `first` is a directory (copy_source copies it).
size_t copy_file_sources(const CopyPlan& plan, size_t first, CopyPolicy& policy, CopyTally& tally,
                         CopyResult results[COPY_BATCH_SOURCES],
                         void (*after_dialog)(void* context) = nullptr, void* context = nullptr);
