#pragma once
// Inside the DOS services: the steps of long work that a drive does for a read (an archive
// member decoded up to where it is read), reported through the progress hook of stream.h while
// a caller has said that one piece of work is under way.
#include <cstdint>

// One step of the work: `done` of `goal` bytes. true to go on; false when the hook asked to
// stop, with the DOS error DOS_ERR_STOPPED set. Outside dos_work_begin and dos_work_end, or
// before half a second of the work has passed, it only says to go on.
bool dos_work_step(uint64_t done, uint64_t goal);
