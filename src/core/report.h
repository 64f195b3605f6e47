#pragma once
// Failure reports on the message row, in the system's own words: what could not be done, to
// which entry, and why; and the figures of counts and sizes as the message row writes them.
#include <cstddef>
#include <cstdint>

// The reason text of a DosError (platform/dos/dos_error.h); a general one for a code it does
// not know.
const char* reason_text(int dos_error);

// Shows `format` (a FMT_CANNOT_ text of core/fault_texts.h: "%s" for the name, then "%s" for
// the reason) with `name` and the reason of `dos_error`. A name too long for the row is shown
// by its end, after "…", so that the reason stays in view.
void report_failure(const char* format, const char* name, int dos_error);

// The end of a batch in which something failed: `format` (FMT_COPY_COUNTS or
// FMT_DELETE_COUNTS) with the entries done, the entries failed, and the first that failed with
// its reason.
void report_counts(const char* format, uint64_t done, uint64_t failed, const char* first_name,
                   int first_error);

// The end of a batch the user stopped: FMT_COPY_STOPPED or FMT_DELETE_STOPPED with the entries
// done, or, when some failed, FMT_COPY_STOPPED_FAILED with both counts.
void report_stopped(const char* format, uint64_t done, uint64_t failed = 0);

// Room for a figure of format_count or format_size.
inline constexpr size_t FIGURE_BYTES = 32;

// A count in groups of three digits: "1,234".
void format_count(uint64_t n, char (&out)[FIGURE_BYTES]);

// A size with one decimal in the unit that suits it: "12.0 KiB", "56.7 MiB", "1.5 GiB"; below
// a KiB its bytes ("512 B").
void format_size(uint64_t bytes, char (&out)[FIGURE_BYTES]);

// A part of a size and the whole in the unit of the whole: "56.7/312.0 MiB".
void format_size_of(uint64_t part, uint64_t whole, char (&out)[FIGURE_BYTES * 2]);
