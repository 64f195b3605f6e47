#pragma once
// The copy of one file, with its date and time, under an overwrite policy.
#include "core/records.h"
#include <cstdint>

// What happens to an existing target, for the rest of one copy command.
enum CopyPolicy : int16_t {
    COPY_ASK = 0,        // ask with the overwrite dialog
    COPY_WHEN_NEWER = 1, // copy over it only when the source is newer
    COPY_OVERWRITE = 2,  // copy over it
    COPY_STOP = 3,       // copy nothing more in this command
};

// Finds `path` by a directory search (DOS_SEARCH_ALL) into `out`. 0 found, -1 not found
// (`out` untouched).
int16_t get_file_info(const char* path, FileInfo& out);

// Copies the data of source_dir + name to dest_dir + name. 0 copied, -1 failed (nothing
// changed at the destination), -2 no copy buffer.
int16_t copy_file_data(const char* source_dir, const char* dest_dir, const char* name);

// Copies one file under `policy`, asking with the overwrite dialog while it is COPY_ASK. 0 copied
// or passed over by the policy, 1 the dialog was cancelled, -1 failed.
int16_t copy_one(const char* source_dir, const char* dest_dir, const char* name,
                 CopyPolicy& policy);
