#pragma once
// The program as a whole, started from the host's command line: the installed jd's main and
// the tests' build of it (tests/program) both run it.

// Runs jd with the host's `argc` and `argv`: the exit status (0, 2 for a usage error or a
// drive that is not ready, 255 when the list cannot be had, else the command loop's).
int run_program(int argc, char** argv);
