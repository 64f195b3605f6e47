#pragma once
// The copy of one file, with its date and time, under an overwrite policy.
#include "core/records.h"
#include <cstdint>

// 0 ask, 1 copy over an existing target only when the source is newer, 2 overwrite,
// 3 copy nothing more in this command.
using CopyPolicy = int16_t;

// Finds `path` by a directory search (attributes 0x17) into `out`. 0 found, -1 not found
// (`out` untouched).
int16_t get_file_info(const char* path, FileInfo& out);

// Copies the data of source_dir + name to dest_dir + name. 0 copied, -1 failed (nothing
// changed at the destination), -2 no copy buffer.
int16_t copy_file_data(const char* source_dir, const char* dest_dir, const char* name);

// Copies one file under `policy`, asking with the overwrite dialog while it is 0. 0 copied
// or passed over by the policy, 1 the dialog was cancelled, -1 failed.
int16_t copy_one(const char* source_dir, const char* dest_dir, const char* name,
                 CopyPolicy& policy);
