// Placeholder for the drives, paths, names and directory search until they land.
#include "platform/dos/dos.h"
#include "platform/dos/resolve.h"

int dos_startup() {
    return -1;
}
int dos_find_first(const char*, uint16_t, DosSearchRecord*) {
    return -1;
}
int dos_find_next(DosSearchRecord*) {
    return -1;
}
int dos_current_drive() {
    return 0;
}
int dos_select_drive(int) {
    return -1;
}
int dos_current_dir(char* out, int size) {
    if (size < 4)
        return -1;
    out[0] = 'A';
    out[1] = ':';
    out[2] = '\\';
    out[3] = '\0';
    return 0;
}
int dos_change_dir(const char*) {
    return -1;
}
int resolve_dos_path(const char*, ResolveLast, HostTarget*) {
    return -1;
}
void release_host_target(HostTarget*) {}
int open_drive_current_dir(int) {
    return -1;
}
void invalidate_dir_cache(int) {}
