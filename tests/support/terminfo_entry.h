#pragma once
// Whether the terminfo database of this machine holds an entry, for the tests that load one.

// Looked up in the usual places (the first letter or its hex code as the folder).
bool has_terminfo_entry(const char* term);
