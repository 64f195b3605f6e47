// Prompt windows: make directory, change drive and directory, rename.
#include "dialogs/prompt.h"

int16_t prompt_box(const char*, char*) {
    return -1;
}

int16_t make_path(const char*) {
    return 0;
}

void make_dir_command() {}

void change_dir_command() {}

void rename_command(int16_t, EntryTable&) {}
