// Placeholder for the file services, streams and memory blocks until they land.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"

#include <cstdlib>

int dos_disk_free(int, DosDiskFree*) {
    return -1;
}
int dos_open(const char*, int) {
    return -1;
}
int dos_close(int) {
    return -1;
}
int dos_get_file_time(int, uint16_t*, uint16_t*) {
    return -1;
}
int dos_set_file_time(int, uint16_t, uint16_t) {
    return -1;
}
int dos_delete(const char*) {
    return -1;
}
int dos_make_dir(const char*) {
    return -1;
}
int dos_remove_dir(const char*) {
    return -1;
}
int dos_rename(const char*, const char*) {
    return -1;
}
int dos_exec(const char*) {
    return -1;
}
int dos_same_file(const char*, const char*) {
    return -1;
}
DosStream* dos_fopen(const char*, const char*) {
    return nullptr;
}
DosStream* dos_fopen_replace(const char*) {
    return nullptr;
}
size_t dos_fread(void*, size_t, DosStream*) {
    return 0;
}
size_t dos_fwrite(const void*, size_t, DosStream*) {
    return 0;
}
int dos_fseek(DosStream*, long, int) {
    return -1;
}
long dos_ftell(DosStream*) {
    return -1;
}
int dos_fclose(DosStream*) {
    return -1;
}
int dos_fcommit(DosStream*) {
    return -1;
}
void* mem_alloc(size_t size) {
    return std::malloc(size);
}
void mem_free(void* block) {
    std::free(block);
}
void mem_fail_after(int) {}
