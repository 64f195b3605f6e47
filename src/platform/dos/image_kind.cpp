// The disk-image kind of drive: a FAT volume inside a floppy or hard-disk image file.
#include "platform/dos/drive_kind.h"

namespace {
int image_attach(int, const DriveSource&, char (&)[DRIVE_WHY_BYTES]) {
    return -1;
}
void image_detach(int) {}
int image_search(const DosPathText&, size_t, const char[11], uint16_t, std::vector<DosFound>*) {
    return -1;
}
int image_walk_dir(int, const std::vector<DosComp>&, size_t, std::vector<DosComp>*) {
    return -1;
}
int image_enter_dir(int) {
    return -1;
}
int image_disk_free(int, DosDiskFree*) {
    return -1;
}
DosStream* image_open(const char*, OpenMode) {
    return nullptr;
}
size_t image_read(DosStream*, void*, size_t) {
    return 0;
}
size_t image_write(DosStream*, const void*, size_t) {
    return 0;
}
int image_seek(DosStream*, long, int) {
    return -1;
}
long image_tell(DosStream*) {
    return -1;
}
int image_close(DosStream*) {
    return -1;
}
int image_commit(DosStream*) {
    return -1;
}
int image_get_time(DosStream*, uint16_t*, uint16_t*) {
    return -1;
}
int image_set_time(DosStream*, uint16_t, uint16_t) {
    return -1;
}
int image_path_op(const char*) {
    return -1;
}
int image_pair_op(const char*, const char*) {
    return -1;
}
int image_identity(const char*, FileIdentity*) {
    return -1;
}
} // namespace

const DriveKind IMAGE_DRIVE_KIND = {
    "disk image",    image_attach,  image_detach,   image_search,   image_walk_dir, image_enter_dir,
    image_disk_free, image_open,    image_read,     image_write,    image_seek,     image_tell,
    image_close,     image_commit,  image_get_time, image_set_time, image_path_op,  image_pair_op,
    image_path_op,   image_path_op, image_pair_op,  image_identity,
};
