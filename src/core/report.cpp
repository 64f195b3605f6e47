// Failure reports: the reason of a DOS failure in words, formatted onto the message row, and
// the figures that the reports and the progress of long commands write.
#include "core/report.h"

#include "console/message.h"
#include "core/fault_texts.h"
#include "core/texts.h"
#include "platform/dos/dos_error.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
// A message row and more, so that the row is cut by whole characters rather than by snprintf.
constexpr int MESSAGE_BYTES = 160;
constexpr int ROW_CELLS = 80;
constexpr int ELLIPSIS_CELLS = sizeof TEXT_ELLIPSIS - 1;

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
    {DOS_ERR_NO_DRIVE_LETTER, REASON_NO_DRIVE_LETTER},
    {DOS_ERR_STOPPED, REASON_STOPPED},
    {DOS_ERR_TEMP_FULL, REASON_TEMP_FULL},
    {DOS_ERR_CHANGED_OUTSIDE, REASON_CHANGED_OUTSIDE},
    {DOS_ERR_DRIVE_IN_USE, REASON_DRIVE_IN_USE},
    {DOS_ERR_DIR_FULL, REASON_DIR_FULL},
    {DOS_ERR_ARCHIVE_FORMAT, REASON_ARCHIVE_FORMAT},
    {DOS_ERR_TEMP_COPY, REASON_TEMP_COPY},
    {DOS_ERR_NOT_AS_STORED, REASON_NOT_AS_STORED},
    {DOS_ERR_ARCHIVE_PLACE, REASON_ARCHIVE_PLACE},
    {DOS_ERR_NO_FORMAT, REASON_NO_FORMAT},
    {DOS_ERR_INSIDE_SOURCE, REASON_INSIDE_SOURCE},
};

// The name in the `room` cells that a report leaves it (each byte of Shift-JIS one cell): the
// whole name when it fits, else its end after "…", cut on whole characters, so that the
// reason after it stays on the row.
void fit_name(const char* name, int room, char (&out)[MESSAGE_BYTES]) {
    const int length = static_cast<int>(std::strlen(name));
    if (length <= room) {
        std::snprintf(out, sizeof out, "%s", name);
        return;
    }
    int i = 0;
    while (i < length && length - i > room - ELLIPSIS_CELLS)
        i += is_lead_byte(static_cast<uint8_t>(name[i])) && i + 1 < length ? 2 : 1;
    std::snprintf(out, sizeof out, "%s%s", TEXT_ELLIPSIS, name + i);
}
} // namespace

const char* reason_text(int dos_error) {
    for (const Reason& r : REASONS)
        if (r.code == dos_error)
            return r.text;
    return REASON_GENERAL;
}

void report_failure(const char* format, const char* name, int dos_error) {
    const char* reason = reason_text(dos_error);
    char line[MESSAGE_BYTES], fitted[MESSAGE_BYTES];
    const int fixed = std::snprintf(line, sizeof line, format, "", reason);
    fit_name(name, ROW_CELLS - fixed, fitted);
    std::snprintf(line, sizeof line, format, fitted, reason);
    show_message(line);
}

void report_counts(const char* format, uint64_t done, uint64_t failed, const char* first_name,
                   int first_error) {
    const char* reason = reason_text(first_error);
    char line[MESSAGE_BYTES], fitted[MESSAGE_BYTES];
    char done_text[FIGURE_BYTES], failed_text[FIGURE_BYTES];
    format_count(done, done_text);
    format_count(failed, failed_text);
    const int fixed = std::snprintf(line, sizeof line, format, done_text, failed_text, "", reason);
    fit_name(first_name, ROW_CELLS - fixed, fitted);
    std::snprintf(line, sizeof line, format, done_text, failed_text, fitted, reason);
    show_message(line);
}

void report_stopped(const char* format, uint64_t done, uint64_t failed) {
    char done_text[FIGURE_BYTES], failed_text[FIGURE_BYTES];
    format_count(done, done_text);
    format_count(failed, failed_text);
    if (failed > 0)
        show_message_of(FMT_COPY_STOPPED_FAILED, done_text, failed_text);
    else
        show_message_of(format, done_text);
}

void format_count(uint64_t n, char (&out)[FIGURE_BYTES]) {
    char digits[FIGURE_BYTES];
    const int length =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    size_t at = 0;
    for (int i = 0; i < length && at + 2 < sizeof out; ++i) {
        if (i > 0 && (length - i) % 3 == 0)
            out[at++] = ',';
        out[at++] = digits[i];
    }
    out[at] = '\0';
}

namespace {
constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
constexpr int UNIT_COUNT = 5;

// The unit that suits `bytes`: KiB below a MiB, MiB below a GiB, and so on.
int unit_of(uint64_t bytes) {
    int unit = 0;
    for (uint64_t limit = 1024ull * 1024; unit + 1 < UNIT_COUNT && bytes >= limit; limit *= 1024)
        ++unit;
    return unit;
}

double in_unit(uint64_t bytes, int unit) {
    double value = static_cast<double>(bytes) / 1024;
    for (int i = 0; i < unit; ++i)
        value /= 1024;
    return value;
}
} // namespace

void format_size(uint64_t bytes, char (&out)[FIGURE_BYTES]) {
    if (bytes < 1024) {
        std::snprintf(out, sizeof out, "%llu B", static_cast<unsigned long long>(bytes));
        return;
    }
    const int unit = unit_of(bytes);
    std::snprintf(out, sizeof out, "%.1f %s", in_unit(bytes, unit), UNITS[unit]);
}

void format_size_of(uint64_t part, uint64_t whole, char (&out)[FIGURE_BYTES * 2]) {
    if (whole < 1024) {
        std::snprintf(out, sizeof out, "%llu/%llu B", static_cast<unsigned long long>(part),
                      static_cast<unsigned long long>(whole));
        return;
    }
    const int unit = unit_of(whole);
    std::snprintf(out, sizeof out, "%.1f/%.1f %s", in_unit(part, unit), in_unit(whole, unit),
                  UNITS[unit]);
}
