#pragma once
// Inside the DOS services: the state of the directory searches (find first, find next).

// Drops every search in progress (start-up); their records find nothing more.
void forget_searches();
