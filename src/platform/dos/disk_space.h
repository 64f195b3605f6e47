#pragma once
// Inside the DOS services: the byte counts of a host file system as the 16-bit figures of
// disk space (36h).
#include "platform/dos/dos.h"

// Sectors of 512 bytes and the smallest cluster (1 to 64 sectors) that lets the total fit in
// 65,535 clusters. A larger drive is reported as 65,535 clusters of 32 KiB, as MS-DOS reports
// large drives: the figures are capped, never wrapped. Bytes per sector times sectors per
// cluster stays within 16 bits (at most 32,768), and free clusters never exceed the total.
DosDiskFree disk_space_figures(uint64_t total_bytes, uint64_t avail_bytes);
