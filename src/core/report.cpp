// Failure reports: the reason of a DOS failure in words, formatted onto the message row.
#include "core/report.h"

#include "console/message.h"
#include "core/fault_texts.h"
#include "platform/dos/dos_error.h"

#include <cstdio>

namespace {
// A message row and more, so that the row is cut by whole characters rather than by snprintf.
constexpr int MESSAGE_BYTES = 160;

struct Reason {
    int code;
    const char* text;
};

constexpr Reason REASONS[] = {
    {DOS_ERR_FILE_NOT_FOUND, REASON_FILE_NOT_FOUND},
    {DOS_ERR_PATH_NOT_FOUND, REASON_PATH_NOT_FOUND},
    {DOS_ERR_ACCESS_DENIED, REASON_ACCESS_DENIED},
    {DOS_ERR_NO_MEMORY, REASON_NO_MEMORY},
    {DOS_ERR_CURRENT_DIR, REASON_CURRENT_DIR},
    {DOS_ERR_NOT_SAME_DEVICE, REASON_NOT_SAME_DEVICE},
    {DOS_ERR_WRITE_PROTECT, REASON_WRITE_PROTECT},
    {DOS_ERR_NOT_READY, REASON_NOT_READY},
    {DOS_ERR_WRITE_FAULT, REASON_WRITE_FAULT},
    {DOS_ERR_READ_FAULT, REASON_READ_FAULT},
    {DOS_ERR_GENERAL, REASON_GENERAL},
    {DOS_ERR_SHARING, REASON_SHARING},
    {DOS_ERR_DISK_FULL, REASON_DISK_FULL},
    {DOS_ERR_FILE_EXISTS, REASON_FILE_EXISTS},
    {DOS_ERR_READ_ONLY, REASON_READ_ONLY},
    {DOS_ERR_NOT_EMPTY, REASON_NOT_EMPTY},
    {DOS_ERR_NOT_REGULAR, REASON_NOT_REGULAR},
    {DOS_ERR_IS_DIRECTORY, REASON_IS_DIRECTORY},
    {DOS_ERR_BAD_NAME, REASON_BAD_NAME},
    {DOS_ERR_OUTSIDE, REASON_OUTSIDE},
    {DOS_ERR_SAME_FILE, REASON_SAME_FILE},
    {DOS_ERR_TOO_LARGE, REASON_TOO_LARGE},
    {DOS_ERR_TOO_DEEP, REASON_TOO_DEEP},
    {DOS_ERR_CHANGED, REASON_CHANGED},
    {DOS_ERR_CRC, REASON_CRC},
    {DOS_ERR_DAMAGED, REASON_DAMAGED},
    {DOS_ERR_ENCRYPTED, REASON_ENCRYPTED},
    {DOS_ERR_NO_LIBRARY, REASON_NO_LIBRARY},
    {DOS_ERR_ARCHIVE_FORMAT, REASON_ARCHIVE_FORMAT},
    {DOS_ERR_TEMP_COPY, REASON_TEMP_COPY},
    {DOS_ERR_NOT_AS_STORED, REASON_NOT_AS_STORED},
    {DOS_ERR_ARCHIVE_PLACE, REASON_ARCHIVE_PLACE},
    {DOS_ERR_NO_FORMAT, REASON_NO_FORMAT},
};
} // namespace

const char* reason_text(int dos_error) {
    for (const Reason& r : REASONS)
        if (r.code == dos_error)
            return r.text;
    return REASON_GENERAL;
}

void report_failure(const char* format, const char* name, int dos_error) {
    char line[MESSAGE_BYTES];
    std::snprintf(line, sizeof line, format, name, reason_text(dos_error));
    show_message(line);
}

void report_counts(const char* format, int done, int failed, const char* first_name,
                   int first_error) {
    char line[MESSAGE_BYTES];
    std::snprintf(line, sizeof line, format, done, failed, first_name, reason_text(first_error));
    show_message(line);
}
