// The reason of the last failed DOS service, and the host errors it is made from.
#include "platform/dos/dos_error.h"

#include <cerrno>

namespace {
int last_error = DOS_ERR_NONE;

struct ErrnoCode {
    int error;
    int code;
};

constexpr ErrnoCode ERRNO_CODES[] = {
    {ENOENT, DOS_ERR_FILE_NOT_FOUND}, {ENOTDIR, DOS_ERR_PATH_NOT_FOUND},
    {EACCES, DOS_ERR_ACCESS_DENIED},  {EPERM, DOS_ERR_ACCESS_DENIED},
    {ENOMEM, DOS_ERR_NO_MEMORY},      {EXDEV, DOS_ERR_NOT_SAME_DEVICE},
    {EROFS, DOS_ERR_WRITE_PROTECT},   {ENOSPC, DOS_ERR_DISK_FULL},
    {EDQUOT, DOS_ERR_DISK_FULL},      {EFBIG, DOS_ERR_TOO_LARGE},
    {EEXIST, DOS_ERR_FILE_EXISTS},    {ENOTEMPTY, DOS_ERR_NOT_EMPTY},
    {EISDIR, DOS_ERR_IS_DIRECTORY},   {EBUSY, DOS_ERR_SHARING},
    {ETXTBSY, DOS_ERR_SHARING},       {ELOOP, DOS_ERR_OUTSIDE},
    {ENAMETOOLONG, DOS_ERR_TOO_DEEP}, {EIO, DOS_ERR_GENERAL},
    {ENXIO, DOS_ERR_NOT_READY},       {ENODEV, DOS_ERR_NOT_READY},
};
} // namespace

int dos_last_error() {
    return last_error;
}

void dos_set_error(int code) {
    last_error = code;
}

int dos_fail(int code) {
    last_error = code;
    return -1;
}

int dos_error_of_errno(int error) {
    for (const ErrnoCode& e : ERRNO_CODES)
        if (e.error == error)
            return e.code;
    return DOS_ERR_GENERAL;
}

int dos_fail_errno() {
    return dos_fail(dos_error_of_errno(errno));
}
