// The fuzz target of the DOS path parser and the services that resolve paths: up to four
// texts from the input (separated by zero bytes), each parsed, searched for, resolved and
// entered as a directory on a small fixed tree with links inside and out of the drive. A
// parsed path names a drive and has no empty, "." or ".." component; a directory entered
// gives a directory text that leads back to the very same directory; the search ends.
#include "platform/dos/dos.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t TEXT_MAX = 120;
constexpr int SEARCH_MAX = 200;

void make_file(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

// A tree of its own as drive A: (and an empty B:), made once.
void set_up_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char templ[] = "/tmp/jdfuzz.XXXXXX";
    char other[] = "/tmp/jdfuzz.XXXXXX";
    if (!mkdtemp(templ) || !mkdtemp(other))
        std::abort();
    const std::string a = templ;
    for (const char* d : {"/DOC", "/DOC/MEMO", "/\xE6\x97\xA5\xE6\x9C\xAC", "/a long dir.name"})
        mkdir((a + d).c_str(), 0755);
    for (const char* f : {"/A.TXT", "/case", "/CASE", "/DOC/MEMO/NOTE.TXT", "/DOC/x y.txt"})
        make_file(a + f);
    symlink("DOC/MEMO", (a + "/INLINK").c_str());
    symlink("/tmp", (a + "/OUTLINK").c_str());
    symlink("../..", (a + "/DOC/UP").c_str());
    symlink((a + "/DOC").c_str(), (a + "/ABSLINK").c_str());
    symlink("LOOP", (a + "/LOOP").c_str());
    for (char c = 'A'; c <= 'Z'; ++c)
        unsetenv((std::string("JD_DRIVE_") + c).c_str());
    setenv("JD_DRIVE_A", templ, 1);
    setenv("JD_DRIVE_B", other, 1);
    start_drives();
}

void check_parse(const char* text) {
    DosPathText parsed;
    if (parse_dos_path(text, &parsed) != 0)
        return;
    if (parsed.drive < 0 || parsed.drive > 25)
        std::abort();
    for (const DosComp& c : parsed.comps)
        if (c.dos.empty() || c.dos == "." || c.dos == "..")
            std::abort();
    join_dos_comps(parsed.comps);
    fits_dir_text(parsed.comps);
}

void search(const char* text) {
    DosSearchRecord rec;
    int n = 0;
    for (int r = dos_find_first(text, DOS_SEARCH_ALL, &rec); r == 0 && n < SEARCH_MAX;
         r = dos_find_next(&rec), ++n)
        if (strnlen(rec.name, sizeof rec.name) == sizeof rec.name)
            std::abort();
}

void resolve(const char* text) {
    for (ResolveLast last : {ResolveLast::existing, ResolveLast::maybe_new}) {
        HostTarget t;
        if (resolve_dos_path(text, last, &t) == 0)
            release_host_target(&t);
    }
}

// A directory entered is named by a text that leads back to it.
void enter(const char* text) {
    if (dos_change_dir(text) != 0)
        return;
    char here[DOS_TEXT_BYTES];
    if (dos_current_dir(here, sizeof here) != 0)
        return;
    if (std::strlen(here) < 3 || here[1] != ':' || here[2] != '\\')
        std::abort();
    if (dos_change_dir(here) != 0)
        std::abort();
    char again[DOS_TEXT_BYTES];
    if (dos_current_dir(again, sizeof again) != 0 || std::strcmp(here, again) != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The services follow the current directory of the current drive with the process's own;
    // the fuzzer's relative paths need it back afterwards.
    static const int home = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    set_up_once();
    dos_select_drive(0);
    dos_change_dir("A:\\");
    size_t at = 0;
    for (int part = 0; part < 4 && at < size; ++part) {
        char text[TEXT_MAX + 1];
        size_t n = 0;
        while (at < size && data[at] != 0 && n < TEXT_MAX)
            text[n++] = static_cast<char>(data[at++]);
        while (at < size && data[at] != 0)
            ++at;
        ++at;
        text[n] = '\0';
        check_parse(text);
        search(text);
        resolve(text);
        enter(text);
    }
    if (fchdir(home) != 0)
        std::abort();
    return 0;
}
