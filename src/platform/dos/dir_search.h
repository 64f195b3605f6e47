#pragma once
// Inside the DOS services: the state of the directory searches (find first, find next).

#include "platform/dos/drive_kind.h"

#include <cstdint>
#include <vector>

// Drops every search in progress (start-up); their records find nothing more.
void forget_searches();

// Every entry that find first and find next would hand out for `pattern` and `attr_mask`, in
// their order, with the long names the kind gives. 0, or -1 when none matches or the
// directory cannot be reached.
int search_entries(const char* pattern, uint16_t attr_mask, std::vector<DosFound>* out);
