// Loading a file into the text viewer: the full path of the entry in the current directory,
// the start of the file read into a buffer filled with the end-of-text mark, and the screen
// that the viewer runs on.
#include "viewer/viewer.h"
#include "console/colors.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int NAME_CHARS = 12; // an entry's `name` field holds up to 12 characters
constexpr int EXT_CHARS = 4;   // and its `ext` field a dot and up to three more
// The directory (79 characters at most), the backslash, the name, the extension and the NUL.
constexpr int PATH_BYTES = DOS_TEXT_BYTES + 1 + NAME_CHARS + EXT_CHARS;

// The path of the entry: the current directory with a backslash, then name and extension.
// When the directory cannot be read within its limit the path is the bare name, which names
// the same file in the current directory. 0, or -1 when the path would not fit.
int build_path(const char* name, const char* ext, char (&path)[PATH_BYTES]) {
    char dir[DOS_TEXT_BYTES + 1];
    if (dos_current_dir(dir, DOS_TEXT_BYTES) != 0)
        dir[0] = '\0';
    if (dir[0] != '\0' && !ends_in_backslash(dir))
        std::strcat(dir, "\\");
    int n = std::snprintf(path, sizeof path, "%s%s%s", dir, name, ext);
    return n >= 0 && n < PATH_BYTES ? 0 : -1;
}

// Reads the start of the file into `text`; the length is the file position after one read.
// 0, or -1 when the file cannot be opened.
int load_text(const char* path, uint8_t* text, uint16_t* length) {
    DosStream* s = dos_fopen(path, "rb");
    if (!s)
        return -1;
    dos_fread(text, VIEW_READ_BYTES, s);
    long position = dos_ftell(s);
    dos_fclose(s);
    *length = position > 0 && position <= VIEW_READ_BYTES ? static_cast<uint16_t>(position) : 0;
    return 0;
}
} // namespace

int16_t view_file(const char* name, const char* ext) {
    uint8_t* text = static_cast<uint8_t*>(mem_alloc(VIEW_BUFFER_BYTES));
    if (!text)
        return -2;
    std::memset(text, VIEW_END_OF_TEXT, VIEW_BUFFER_BYTES);
    char path[PATH_BYTES];
    uint16_t length = 0;
    int16_t result = -1;
    if (build_path(name, ext, path) == 0 && load_text(path, text, &length) == 0) {
        clear_screen();
        put_text(0, 0, path, COLOR_REVERSE);
        run_viewer(text, length);
        result = 0;
    }
    mem_free(text);
    return result;
}
