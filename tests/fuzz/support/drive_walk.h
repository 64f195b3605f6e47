#pragma once
// What the fuzz targets of the drives share: a drive A: of their own, and a walk over a drive
// that lists every directory and reads every file through the DOS services.
#include <cstddef>
#include <cstdint>
#include <string>

// A temporary directory as drive A: and the working directory, made once; no other drive
// named by the environment.
void set_up_fuzz_drives();

// The bytes as the file /proc/self/fd/N (a memory file): its descriptor, or -1.
int fuzz_input_file(const uint8_t* data, size_t size, char (&path)[64]);

// Lists the directories of the drive from `root` ("B:\") down to a few levels, at most
// `*budget` entries in all, and reads each file: its size, its start, its time by handle, and
// again from its middle on (a read out of order).
void walk_drive(const std::string& root, int* budget);
