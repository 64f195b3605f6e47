// jd: the host entry point. The program itself is run_program (program/program.cpp), which the
// tests' build of jd starts the same way.
#include "program/program.h"

int main(int argc, char** argv) {
    return run_program(argc, argv);
}
