// The read-only drive notice of the write commands.
#include "core/notice.h"
#include "console/message.h"
#include "core/report.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"

namespace {
int drive_named(const char* path) {
    const char c = path[0];
    if (c != '\0' && path[1] == ':') {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a';
    }
    return dos_current_drive();
}
} // namespace

// The notice says why when the drive says.
bool refuse_read_only_drive(const char* path) {
    const int drive = drive_named(path);
    if (dos_drive_read_only(drive) != 1)
        return false;
    const int reason = dos_drive_read_only_reason(drive);
    if (dos_drive_note(drive))
        note_read_only_drive(drive);
    else if (reason != DOS_ERR_NONE)
        show_message_of(FMT_READ_ONLY_DRIVE, reason_text(reason));
    else
        show_message(MSG_READ_ONLY_DRIVE);
    return true;
}

void note_read_only_drive(int drive) {
    const char* why = dos_drive_note(drive);
    if (why)
        show_message_of(FMT_READ_ONLY_DRIVE, why);
}
