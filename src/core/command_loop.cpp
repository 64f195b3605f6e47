// The command loop.
#include "core/command_loop.h"

int command_loop() {
    return 0;
}
