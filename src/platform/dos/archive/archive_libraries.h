#pragma once
// Inside the archive reader: the libraries that decode the formats, opened when an archive of
// theirs is first opened rather than at start-up, so that a program that never opens one
// maps none of them, nor the many libraries they bring along. A format keeps a table of the
// functions it calls, each of its declared type (the library's header is included for the
// declarations only), filled when the library is opened:
//
//     #define ITS_FUNCTIONS(F) F(its_open) F(its_read)
//     LIBRARY_TABLE(ITS_FUNCTIONS)
//     ArchiveLibrary library = {"libits.so.1", SYMBOLS, std::size(SYMBOLS)};
//     ... if (library_ready(library)) lib.its_open(...);
#include "platform/dos/archive/archive.h"

#include <cstddef>

// One function to take from a library: its name, and where its address goes (a function
// pointer of the function's own type).
struct LibrarySymbol {
    const char* name;
    void* slot;
};

// The table `lib` (struct Library) of the functions that FUNCTIONS lists, and SYMBOLS, which
// fills it.
#define LIBRARY_SLOT(f) decltype(&::f) f;
#define LIBRARY_SYMBOL(f) {#f, &lib.f},
#define LIBRARY_TABLE(FUNCTIONS)                                                                   \
    struct Library {                                                                               \
        FUNCTIONS(LIBRARY_SLOT)                                                                    \
    };                                                                                             \
    Library lib;                                                                                   \
    const LibrarySymbol SYMBOLS[] = {FUNCTIONS(LIBRARY_SYMBOL)};

struct ArchiveLibrary {
    const char* file; // its soname, searched as the dynamic linker searches
    const LibrarySymbol* symbols;
    size_t count;
    bool loaded = false;
};

// Opens the library and fills every slot of its symbols, at the first call: true once that
// is done, false when the library is not installed or lacks one of them (no slot is written
// then, and the next call tries again, so that a library installed meanwhile is found). A
// library once opened stays open for the life of the program.
bool library_ready(ArchiveLibrary& l);

// One line for `why` saying that the library cannot be loaded, with its name.
void say_library_missing(const ArchiveLibrary& l, char (&why)[ARCHIVE_WHY_BYTES]);
