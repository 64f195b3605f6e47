#pragma once
// Long work of the drives on row 24: how far the decoding of a member of an archive has come,
// and Esc to stop it. The function is the progress hook of the DOS services (stream.h).
#include <cstdint>

// Shows `done` of `goal` bytes on row 24 and looks at the keys typed meanwhile: true when Esc
// is among them. `goal` 0: the work is over, and row 24 shows again what it showed before.
bool show_work_progress(uint64_t done, uint64_t goal);
