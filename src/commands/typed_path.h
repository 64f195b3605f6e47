#pragma once
// The rules for a path typed to name a new entry (K, R): what MS-DOS refuses in a name is
// refused, and what it drops is dropped, in every component, by whole characters; and the
// byte a command adds to what was typed (K, L).
#include "platform/dos/dos.h"

#include <cstdint>

// Checks `text` component by component (separated by backslashes; a leading drive letter with
// its colon stays): a component may hold no control code and none of " * + , / : ; < = > ? [ ]
// |, and may not begin with a space; the trailing spaces and dots of a component are dropped,
// except that "." and ".." stay what they are. The second byte of a double-byte character is
// never taken for one of those characters. 0 and `text` rewritten; -1 (dos_last_error
// DOS_ERR_BAD_NAME) and `text` untouched when a component is refused.
int16_t clean_typed_path(DosText& text);

// Appends the byte `b` to the text in `text` (a buffer of `size` bytes): the backslash that
// ends a path to make, the colon after a lone drive letter. 0, or -1 when it would not fit.
int append_byte(char* text, int size, char b);
