// The copy command.
#include "fileops/copy_command.h"

void copy_command(int16_t, EntryTable&) {}

void copy_marked(EntryTable&, const char*) {}
