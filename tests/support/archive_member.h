#pragma once
// A member of an open archive read whole, as the archive kind decodes it.
#include "platform/dos/archive/archive.h"

#include <string>

// What member_bytes gives for a failure with the DOS error `code`: "ERROR <code>".
std::string member_error(int code);

// The member's bytes read as they are decoded, or member_error of the DOS error its reading
// set.
std::string member_bytes(Archive* a, int node);
