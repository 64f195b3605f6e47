#pragma once
// Inside the host-directory kind: the byte counts of a host file system as the 16-bit figures of
// disk space (36h) and the 32-bit figures of the extended service (7303h).
#include "platform/dos/dos.h"

// Sectors of 512 bytes and the smallest cluster (1 to 64 sectors) that lets the total fit in
// 65,535 clusters. A larger drive is reported as 65,535 clusters of 32 KiB, as MS-DOS reports
// large drives: the figures are capped, never wrapped. Bytes per sector times sectors per
// cluster stays within 16 bits (at most 32,768), and free clusters never exceed the total.
DosDiskFree disk_space_figures(uint64_t total_bytes, uint64_t avail_bytes);

// The same byte counts as the 32-bit figures of the extended service (7303h): sectors of 512
// bytes, a cluster of the file system's own block size (`block_bytes`, at least one sector,
// a power of two) doubled until the total fits in 32 bits, so that on every file system of
// today the clusters times their size give the byte counts exactly.
DosExtDiskFree ext_disk_space_figures(uint64_t total_bytes, uint64_t avail_bytes,
                                      uint64_t block_bytes);
