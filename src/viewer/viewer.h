#pragma once
// The read-only text viewer: a whole file of any size, 22 rows at a time, in the encoding it
// is written in.
#include "viewer/view_text.h"

#include <cstdint>

// Shows the file `name` + `ext` of the current directory until the user leaves. 0 after
// viewing, -1 when the file cannot be opened (also when it is not a regular file), -2 when
// the memory for its blocks cannot be had. Nothing is drawn unless 0 is returned.
int16_t view_file(const char* name, const char* ext);

// The key loop over an open text whose path is `path`: draws the top row and the page, acts
// on each key and returns when a quit key is pressed. The screen keeps the last page.
void run_viewer(ViewText& t, const char* path);
