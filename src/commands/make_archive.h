#pragma once
// The new-archive command (A): an archive made from the marked entries, or the entry under the
// cursor, directories with everything they hold.
#include "commands/command_loop.h"
#include "core/entry_table.h"
#include <cstdint>

// Asks for the archive's path, whose extension chooses the format (.LZH, .ZIP, .TAR, .TGZ;
// for .LZH also the header level, 2 unless 0 or 1 is asked), stores the entries in it and
// writes it. `index` is the cursor's entry, or negative for the marked entries; each entry
// stored is unmarked. 0 when the archive was written, and `made` holds its file name when it
// lies in the current directory (else ""); 1 when the user cancelled; -1 when it was not
// written (the message row says why). When some entries could not be stored the archive holds
// the others, and the message row gives the counts.
int16_t make_archive_command(int32_t index, EntryTable& table, char (&made)[FILE_NAME_BYTES]);

// A in the list: the command, and the refresh after it with the cursor on the new archive.
void make_archive(LoopState& s);
