#pragma once
// Inside the host-directory kind: the open files of host drives (host_streams.cpp), here the
// one part the listing cache needs: the temporary files that copies write, which no listing
// shows.

// True when `name` in the directory `dir_fd` has the form of a copy's temporary file: the
// listing passes over it. A regular file of that form that no running jd holds (the lock on it
// is free: a copy ended by SIGKILL, or on another machine's crash, left it) is removed.
bool pass_over_temporary(int dir_fd, const char* name);

// Whether a copy may write its temporary file without a name (the default; the test switch of
// dos_allow_unnamed_temporaries turns it off).
bool unnamed_temporaries_allowed();

// Gives the file without a name `fd` the name `name` in `dir_fd`, never over an entry of that
// name (EEXIST). 0, or -1 with errno set. Safe on any thread.
int link_unnamed(int fd, int dir_fd, const char* name);
