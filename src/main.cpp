// jd: the host entry point.
#include "core/command_loop.h"

int main() {
    return command_loop() & 0xFF;
}
