// Open and close by handle (3Dh, 3Eh) and the file date and time of a handle (5700h, 5701h):
// each handle holds an open file of its drive's kind.
#include "platform/dos/dos.h"
#include "platform/dos/drive_kind.h"

namespace {
// As many handles as MS-DOS gives a program by default.
constexpr int HANDLE_COUNT = 20;

DosStream* slots[HANDLE_COUNT];

int free_slot() {
    for (int h = 0; h < HANDLE_COUNT; ++h)
        if (!slots[h])
            return h;
    return -1;
}

// The file of an open handle, or nullptr.
DosStream* handle_file(int handle) {
    if (handle < 0 || handle >= HANDLE_COUNT)
        return nullptr;
    return slots[handle];
}
} // namespace

int dos_open(const char* path, int access) {
    static const OpenMode modes[] = {OpenMode::read, OpenMode::write, OpenMode::read_write};
    const int slot = free_slot();
    const DriveKind* kind = drive_kind(drive_of_path(path));
    if (access < 0 || access > 2 || slot < 0 || !kind)
        return -1;
    DosStream* file = kind->open(path, modes[access]);
    if (!file)
        return -1;
    file->drive = drive_of_path(path);
    slots[slot] = file;
    return slot;
}

int dos_close(int handle) {
    DosStream* file = handle_file(handle);
    if (!file)
        return -1;
    slots[handle] = nullptr;
    return file->kind->close(file) == 0 ? 0 : -1;
}

int dos_get_file_time(int handle, uint16_t* time, uint16_t* date) {
    DosStream* file = handle_file(handle);
    return file ? file->kind->get_time(file, time, date) : -1;
}

// A read-only drive lets a handle be opened for writing (its time can be read), but refuses
// the change.
int dos_set_file_time(int handle, uint16_t time, uint16_t date) {
    DosStream* file = handle_file(handle);
    if (!file || drive_read_only(file->drive))
        return -1;
    return counted_change(file->kind->set_time(file, time, date));
}
