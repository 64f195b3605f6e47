// The decoding libraries of the archive formats, opened at their first use with the dynamic
// linker, each in a namespace of its own so that what it brings along stays its own.
#include "platform/dos/archive/archive_libraries.h"
#include "platform/dos/archive/archive_kind.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {
// Where the libraries are taken from instead of the linker's search (a test switch); empty
// for the search.
std::string library_dir;
} // namespace

void archive_libraries_from_for_test(const char* dir) {
    library_dir = dir ? dir : "";
}

bool library_ready(ArchiveLibrary& l) {
    if (l.loaded)
        return true;
    const std::string path = library_dir.empty() ? l.file : library_dir + "/" + l.file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    std::vector<void*> found(l.count);
    for (size_t i = 0; i < l.count; ++i) {
        found[i] = dlsym(handle, l.symbols[i].name);
        if (!found[i]) {
            dlclose(handle);
            return false;
        }
    }
    // A function's address is an object pointer's bytes on the systems that have dlsym.
    for (size_t i = 0; i < l.count; ++i)
        std::memcpy(l.symbols[i].slot, &found[i], sizeof found[i]);
    l.loaded = true;
    return true;
}

void say_library_missing(const ArchiveLibrary& l, char (&why)[ARCHIVE_WHY_BYTES]) {
    std::snprintf(why, sizeof why, "%s cannot be loaded", l.file);
}
