// Opening a file in the text viewer: the full path of the entry in the current directory,
// the file opened for reading in blocks, its encoding told from its first bytes, and the
// screen that the viewer runs on.
#include "viewer/viewer.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "platform/sjis.h"
#include "viewer/text_codes.h"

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
} // namespace

int16_t view_file(const char* name, const char* ext) {
    char path[PATH_BYTES];
    if (build_path(name, ext, path) != 0)
        return -1;
    ViewText t;
    int16_t result = static_cast<int16_t>(text_open(t, path));
    if (result != 0)
        return result;
    uint32_t n;
    const uint8_t* sample = text_span(t, 0, &n);
    if (n > CODE_SAMPLE_BYTES)
        n = CODE_SAMPLE_BYTES;
    text_set_code(t, detect_code(sample, n, n == t.size));
    clear_screen();
    run_viewer(t, path);
    text_close(t);
    return 0;
}
