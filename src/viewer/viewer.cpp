// Opening a file in the text viewer: the full path of the entry in the current directory,
// the file opened for reading in blocks, its encoding told from its first bytes, and the
// screen that the viewer runs on.
#include "viewer/viewer.h"
#include "console/screen.h"
#include "core/real_names.h"
#include "platform/codepage.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "platform/sjis.h"
#include "viewer/text_codes.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int NAME_CHARS = 12; // an entry's `name` field holds up to 12 characters
constexpr int EXT_CHARS = 4;   // and its `ext` field a dot and up to three more
// The directory (79 characters at most), the backslash, the name, the extension and the NUL.
constexpr int PATH_BYTES = DOS_TEXT_BYTES + 1 + NAME_CHARS + EXT_CHARS;
constexpr int REAL_PATH_BYTES = 4096;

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

// The path the top row shows: the real path of the file, each directory and the file itself
// by its real name where it has one (in Shift-JIS, what code page 932 lacks as "?"); the
// MS-DOS path `dos_path` when the real one cannot be read.
void real_path(const ViewText& t, const char* dos_name, const char* dos_path,
               char (&shown)[REAL_PATH_BYTES]) {
    char dir[REAL_PATH_BYTES], file[REAL_PATH_BYTES], utf8[REAL_PATH_BYTES];
    const char* name = dos_flong_name(t.file);
    int n = name[0] != '\0' ? host_name_utf8(name, std::strlen(name), file, sizeof file)
                            : cp932_to_utf8(dos_name, std::strlen(dos_name), file, sizeof file);
    if (n >= 0 && dos_current_dir_real(dir, sizeof dir) == 0) {
        const bool root = dir[0] != '\0' && dir[std::strlen(dir) - 1] == '\\'; // UTF-8 here
        n = std::snprintf(utf8, sizeof utf8, "%s%s%s", dir, root ? "" : "\\", file);
    } else {
        n = -1;
    }
    if (n < 0 || n >= REAL_PATH_BYTES)
        std::snprintf(shown, sizeof shown, "%s", dos_path);
    else
        shown_host_name(utf8, shown, sizeof shown);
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
    char joined[NAME_CHARS + EXT_CHARS + 1], shown[REAL_PATH_BYTES];
    std::snprintf(joined, sizeof joined, "%s%s", name, ext);
    real_path(t, joined, path, shown);
    clear_screen();
    run_viewer(t, shown);
    text_close(t);
    return 0;
}
