#pragma once
// The copy of one file, with its date and time, under an overwrite policy.
#include "core/records.h"
#include <cstdint>

// What happens to an existing target, for the rest of one copy command.
enum CopyPolicy : int16_t {
    COPY_ASK = 0,        // ask with the overwrite dialog
    COPY_WHEN_NEWER = 1, // copy over it only when the source is newer
    COPY_OVERWRITE = 2,  // copy over it
    COPY_KEEP = 3,       // keep it: replace none, while files new at the destination are copied
};

// What copy_one did.
enum CopyResult : int16_t {
    COPY_FAILED = -1,   // nothing copied; dos_last_error says why
    COPY_DONE = 0,      // copied
    COPY_CANCELLED = 1, // the overwrite dialog was cancelled: this file is not copied
    COPY_PASSED_BY = 2, // an existing target kept by the policy
};

// Finds `path` by a directory search (DOS_SEARCH_ALL) into `out`. 0 found, -1 not found
// (`out` untouched).
int16_t get_file_info(const char* path, FileInfo& out);

// Copies one file under `policy`, asking with the overwrite dialog while it is COPY_ASK, and
// keeps the dialog's answer in `policy`. A directory is never copied.
CopyResult copy_one(const char* source_dir, const char* dest_dir, const char* name,
                    CopyPolicy& policy);
