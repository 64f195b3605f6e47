// Placeholder for the terminal key decoder until it lands.
#include "platform/term/term_input.h"

void term_read_keys(int) {}
