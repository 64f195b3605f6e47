#pragma once
// Inside the disk-image kind: the image files attached and the state of each volume on them.
// One image file has one state within jd, whatever letters show it (a second letter of the
// same file sees every write of the first), kept with the file's identity as last seen:
// device, inode, size and modification time, and the sectors its volumes hold in memory.
// Before jd reads or writes a file again it compares them, so that a change another program
// made (a write, a copy over the file, a cut, another file renamed over its path) is noticed
// and the volume read again instead of being written from what jd remembered.
#include "platform/dos/image/fat_volume.h"

#include <cstdint>
#include <string>
#include <vector>

// One image file attached: owned by the states below, shared by their volumes.
struct ImageHost {
    int users = 0;         // volumes of it in use
    int fd = -1;           // owned; open for writing when `writable`
    bool writable = false; // opened for writing and locked against other writers
    uint64_t device = 0;   // what the file is, as first seen
    uint64_t inode = 0;
    int64_t size = 0; // and as last read or written by jd
    int64_t mtime_ns = 0;
    std::string path;                   // the host path it lies at ("" for a temporary copy)
    int volume_count = 0;               // the volumes the file holds, as last read
    char refusal[DRIVE_WHY_BYTES] = {}; // not written because of another program: why
    bool looked = false; // looked at in full since the command began: not looked at again
    bool wrote = false;  // jd wrote to it since it last noted its size and time
};

// One volume of an image file, as the drives that show it see it.
struct ImageVolume {
    int users = 0;       // drives showing it
    int host = -1;       // its file, in the table of hosts
    int index = 0;       // which volume of the file
    bool usable = false; // read again after a change, it could be opened
    FatVolume vol;
    uint32_t generation = 0; // moves on each time the volume is read again
    bool refusing = false;   // changed from outside during this command: no command acts on it
};

// Attaches drive `drive` to volume `src.volume` of the image file `src.fd`: the state of that
// volume when the file is attached already (by its device and inode), else a new one. 0; -1
// when the file holds no disk image or no such volume; -2 with `why` when it is refused. Marks
// the drive read-only with the reason where the layout, the volume or the locks want it.
int image_state_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]);
void image_state_detach(int drive);

// The volume drive `drive` shows, and the file it lies on; nullptr when none.
ImageVolume* image_volume(int drive);
ImageHost& image_host(const ImageVolume& v);
int image_volume_count(int drive);

// Looks whether the file of `v` changed since jd last read or wrote it: its identity, and with
// `full` also the sectors held in memory. A change drops what was kept and reads the volume
// again; on a volume a drive writes, it refuses every command until the next one begins
// (`refusing`). A file renamed over the path is attached in its place. 0 unchanged, 1 changed.
int image_look(ImageVolume& v, bool full);

// After jd itself wrote to the file of `v`: its new size and time are its own.
void image_wrote(ImageVolume& v);
// The same for a write whose size and time are noted later, at the next look, once the
// sectors held in memory are found unchanged (the data of a file, written at once).
void image_writing(ImageVolume& v);

// A command begins: what was refused for a change in the last one is allowed again, and every
// attached file is looked at in full, once: within the command the services do not look again
// until what the command holds back lands.
void image_commands_begin();
// Whether a command is running (between image_commands_begin and image_commands_end): the
// changes of the services are then held back until it ends; outside one each lands at once.
bool image_in_command();
// Lands what the volume holds back (fat_land) after looking at its file in full: a file changed
// from outside refuses it (the volume is read again, its held changes dropped,
// DOS_ERR_CHANGED_OUTSIDE). 0, or -1 with the DOS error.
int image_land(ImageVolume& v);
// The command ends: every volume lands what it holds back. 0, or -1 with the DOS error and the
// first drive that failed in `*drive`.
int image_commands_end(int* drive);

// The identity of the file of drive `drive` for the same-file test.
uint64_t image_ident(int drive);

// Forgets every state (start-up).
void image_state_reset();
