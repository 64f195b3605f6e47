// The list of the kinds of drive, handed to the drive table before its start-up. The only file
// outside the kinds' own folders that names their tables.
#include "platform/dos/kinds/drive_kinds.h"
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/dos.h"
#include "platform/dos/host/host_kind.h"
#include "platform/dos/image/image_kind.h"

#include <iterator>

namespace {
const DriveKind* const FILE_KINDS[] = {
    &IMAGE_DRIVE_KIND,
    &ARCHIVE_DRIVE_KIND,
};
} // namespace

void install_drive_kinds() {
    set_drive_kinds(DriveKinds{&HOST_DRIVE_KIND, FILE_KINDS, std::size(FILE_KINDS)});
}

int start_drives() {
    install_drive_kinds();
    return dos_startup();
}
