#pragma once
// Inside the host-directory kind: the open files of host drives (host_streams.cpp), here the
// one part the listing cache needs: the temporary files that copies write, which no listing
// shows.

// True when `name` in the directory `dir_fd` has the form of a copy's temporary file: the
// listing passes over it. A regular file of that form that no running jd holds (the lock on it
// is free: a copy ended by SIGKILL, or on another machine's crash, left it) is removed.
bool pass_over_temporary(int dir_fd, const char* name);
