// The text viewer.
#include "viewer/viewer.h"

int16_t view_file(const char*, const char*) {
    return -1;
}
