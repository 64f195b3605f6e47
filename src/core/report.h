#pragma once
// Failure reports on the message row, in the system's own words: what could not be done, to
// which entry, and why.
#include <cstdint>

// The reason text of a DosError (platform/dos/dos_error.h); a general one for a code it does
// not know.
const char* reason_text(int dos_error);

// Shows `format` (a FMT_CANNOT_ text of core/fault_texts.h: "%s" for the name, then "%s" for
// the reason) with `name` and the reason of `dos_error`.
void report_failure(const char* format, const char* name, int dos_error);

// The end of a batch in which something failed: `format` (FMT_COPY_COUNTS or
// FMT_DELETE_COUNTS) with the entries done, the entries failed, and the first that failed with
// its reason.
void report_counts(const char* format, int done, int failed, const char* first_name,
                   int first_error);
