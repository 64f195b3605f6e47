// Delete.
#include "fileops/delete.h"

void delete_command(int16_t, EntryTable&) {}

void delete_marked(EntryTable&) {}
