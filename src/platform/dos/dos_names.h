#pragma once
// DOS (8.3) names for host names, the folded keys they are compared by, and host names for
// names typed in Shift-JIS.
#include "platform/sjis.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t DOS_NAME_BYTES = 13; // 8 + dot + 3 + NUL

// True when the Shift-JIS bytes form a valid 8.3 name: a base of 1-8 bytes, at most one dot,
// an extension of 1-3 bytes after it, whole double-byte characters, no character MS-DOS
// forbids in names, not beginning with a dot.
bool is_valid_dos_name(const char* sjis, size_t len);

// The DOS name of a host name on its own. With `salt` 0: its own spelling when that is a
// valid 8.3 name (a UTF-8 name that converts to code page 932 and back to the very same
// bytes, in that form; a name that is not UTF-8 but valid code page 932, as it stands), else
// its alias (the name's readable start in whole characters, "~", a hash of the host bytes,
// up to three characters of the extension).
// A `salt` above 0 always gives an alias, a different one for each salt, for names that
// would clash with a sibling. True when the name kept its own spelling.
bool dos_name_of(const std::string& host, unsigned salt, char out[DOS_NAME_BYTES]);

// The text with its single-byte ASCII letters in upper case (second bytes of double-byte
// characters untouched): names that are equal for MS-DOS have equal keys.
std::string dos_key(const char* sjis, size_t len);
// The same in place.
void fold_dos_key(char* sjis, size_t len);

// The host name for a name typed in Shift-JIS, in the case typed: -1 when the text is not
// valid code page 932, holds a character no host name can hold or that MS-DOS refuses in a
// name to create (wildcards, control characters), is "." or "..", or is too long.
int host_name_for_typed(const char* sjis, size_t len, char* out, size_t size);
