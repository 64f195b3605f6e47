#pragma once
// A whole file read through the DOS streams, for tests.
#include <string>

// Every byte of the file `path` (an MS-DOS path) as dos_fread gives them, in blocks until one
// comes back short; "<cannot open>" when dos_fopen refuses it.
std::string read_dos(const std::string& path);
