// The program: reads the host's command line (help, version, drives, a starting directory, or
// the work on image files that ends at once: a blank image made, an image converted), sets up
// the DOS services and the terminal, and runs the command loop.
#include "program/program.h"

#include "commands/command_loop.h"
#include "core/work_progress.h"
#include "platform/dos/dos.h"
#include "platform/dos/image/image_media.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "platform/dos/stream.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: jd [--drive L=PATH[:ro]]... [DIRECTORY]\n"
    "       jd --make-image FILE [TYPE]\n"
    "       jd --convert IN[:N] OUT\n"
    "       jd --help | --version\n"
    "\n"
    "A two-column file manager on an 80 x 25 text screen, Shift-JIS throughout.\n"
    "Starts in DIRECTORY, else in the current directory.\n"
    "\n"
    "Keys in the list:\n"
    "  Up, Down            cursor up or down a row, turning the page at its ends\n"
    "  Left, Right         cursor to the other column\n"
    "  Page Up, Page Down  previous, next page\n"
    "  Tab, Space          mark or unmark the entry and step down\n"
    "  Home, Ctrl-Z        mark every file (not the directories), or unmark them\n"
    "  Enter               open the directory, or view the file; an image or an\n"
    "                      archive opens as a drive\n"
    "  \\                   go to the root of the drive\n"
    "  L                   change drive and directory\n"
    "  C                   copy the marked entries, or the entry under the cursor\n"
    "                      (a directory with everything in it; Esc stops a copy)\n"
    "  D                   delete the marked entries, or the entry under the cursor\n"
    "  R                   rename the entry under the cursor\n"
    "  K                   make a directory\n"
    "  A                   make an archive of the marked entries, or the entry under\n"
    "                      the cursor: .LZH, .ZIP, .TAR or .TGZ by the extension of\n"
    "                      its path (for .LZH the header level: 2, or 0 or 1)\n"
    "  H                   run a shell (COMSPEC, SHELL or /bin/sh) until it exits\n"
    "  /                   go to a name: each character typed moves the cursor to\n"
    "                      the first entry whose name (8.3 or real) begins with the\n"
    "                      text; Enter keeps the place, Esc goes back\n"
    "  N                   show the real names (host, VFAT long, archive names), or\n"
    "                      the 8.3 names again; the list is ordered by the names\n"
    "                      shown\n"
    "  Ctrl-R              read the directory again and draw the whole screen again\n"
    "  Esc, Q              quit (Esc while a message shows only takes it down)\n"
    "Text pasted into the terminal does nothing in the list and the viewer; in a\n"
    "line being edited and in the / field it is typed in.\n"
    "\n"
    "Keys in the viewer:\n"
    "  Up, Down            one row back, forward\n"
    "  Left, Right         twenty rows back, forward\n"
    "  Page Up, Page Down  twenty rows back, forward\n"
    "  Home, End           the first, last page\n"
    "  /, ?                search for a text from the page on, or back from it;\n"
    "                      letters match either case unless one is typed in upper\n"
    "                      case; the place found shows in reverse; the field starts\n"
    "                      with the text searched last, which typing replaces\n"
    "  n, N                search for the same text again forward, back\n"
    "  E                   read the file in the next encoding (Shift-JIS, EUC-JP,\n"
    "                      UTF-8, ISO-2022-JP) when the one guessed is wrong\n"
    "  Enter, Esc, Space, Q\n"
    "                      leave the viewer (Esc while a message shows only takes it\n"
    "                      down)\n"
    "\n"
    "Keys in the dialogs:\n"
    "  Y                   delete?: yes\n"
    "  Enter               delete?: the answer shown (y, or n when a directory with\n"
    "                      entries in it would go)\n"
    "  N, Space, Esc, Q    delete?: no\n"
    "  U, O, N             the file exists: copy when newer, overwrite, or replace\n"
    "                      none (new files still copied)\n"
    "  Up, Down, Enter     the file exists: choose an answer, take it\n"
    "  Esc, Q              the file exists: skip this file\n"
    "  Left, Right         a line: move the cursor\n"
    "  Backspace, Delete   a line: erase before, at the cursor\n"
    "  Enter, Esc          a line: accept, cancel\n"
    "Keys typed before a delete or overwrite question shows never answer it.\n"
    "\n"
    "Drives:\n"
    "  A: is /. JD_DRIVE_<letter>=DIR adds a drive rooted at DIR, or replaces one;\n"
    "  JD_DRIVE_<letter>=FILE makes a disk image (floppy or hard disk, FAT12 or\n"
    "  FAT16) drive <letter>. --drive L=PATH does the same for a directory or an\n"
    "  image and wins over the environment; PATH:ro makes the drive read-only.\n"
    "  Enter on an image file opens it as the next free drive; \"..\" at its root\n"
    "  leads back.\n"
    "  An archive (LZH, ZIP, 7z, CAB, RAR, tar and its compressions, an ISO 9660\n"
    "  CD image) is a drive the same way: by Enter, by L with its path, by --drive\n"
    "  or JD_DRIVE_<letter>. Members are unpacked only as they are viewed or copied;\n"
    "  Esc stops an unpacking that shows its progress on row 24. LZH and ZIP\n"
    "  archives take copies, deletes, renames and new directories, written as a new\n"
    "  archive when each command ends; the other formats are read-only.\n"
    "  jd starts on the drive whose root holds the working directory; when none\n"
    "  does, on the first free letter from C:, rooted there.\n"
    "\n"
    "Image files:\n"
    "  --make-image FILE [TYPE]\n"
    "                      makes FILE a formatted, empty disk in the container its\n"
    "                      extension names: .fdi .d88 .nfd .fdd .hdm .img for a\n"
    "                      floppy, .hdi .nhd .hdd .vhd .img for a hard disk. TYPE is\n"
    "                      2HD (1,232 KB, the default), 1.44M, 640K or 720K, or for\n"
    "                      a hard disk its size in MB, 5 to 2047 (required).\n"
    "  --convert IN OUT    writes the disk of IN into the container OUT's extension\n"
    "                      names, sector for sector; IN:N takes disk N of a file\n"
    "                      of several (which goes whole only into a D88).\n"
    "  Neither ever replaces a file: FILE and OUT must not exist.\n";

// The drives --drive configured, each once, in the order first named: checked once the DOS
// services are up.
constexpr int DRIVE_LETTERS = 26;
int named_drives[DRIVE_LETTERS];
int named_count;

void note_named_drive(int drive) {
    for (int i = 0; i < named_count; ++i)
        if (named_drives[i] == drive)
            return;
    named_drives[named_count++] = drive;
}

// A relative path of a drive taken from the directory jd was started in, not from the
// DIRECTORY operand that jd changes to once the options are read.
std::string from_start(const std::string& path) {
    char cwd[PATH_MAX];
    if (path.empty() || path[0] == '/' || !getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// The drives JD_DRIVE_<letter> gives with a relative path: made absolute in the environment
// before jd changes its directory, as --drive paths are.
void drive_variables_from_start() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = std::string("JD_DRIVE_") + letter;
        const char* text = std::getenv(name.c_str());
        if (text && text[0] != '\0' && text[0] != '/')
            setenv(name.c_str(), from_start(text).c_str(), 1);
    }
}

// "L=PATH" or "L=PATH:ro" of --drive: configures drive L. false when malformed.
bool configure_drive(const char* text) {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || text[1] != '=' || text[2] == '\0')
        return false;
    bool read_only;
    std::string path(text + 2, dos_drive_text_path(text + 2, &read_only));
    path = from_start(path);
    if (dos_configure_drive(letter - 'A', path.c_str(), read_only) != 0)
        return false;
    note_named_drive(letter - 'A');
    return true;
}

// What the command line asks for: to run, to end at once with status 0 (help, version, the
// work on an image file done), to end with status 1 (that work failed), or to end with the
// usage status.
enum class Arguments { run, done, failed, usage_error };

// A mistake in the command line: one line naming it, one pointing at --help.
Arguments usage_error(const char* format, const char* what) {
    std::fprintf(stderr, "jd: ");
    std::fprintf(stderr, format, what);
    std::fputs("\nTry 'jd --help' for more information.\n", stderr);
    return Arguments::usage_error;
}

// Every drive named by --drive is ready, else a line says why not (and a drive that is only
// read, why). 0, or the exit status.
int check_drives() {
    int status = 0;
    for (int i = 0; i < named_count; ++i) {
        const int drive = named_drives[i];
        const char* problem = dos_drive_problem(drive);
        if (problem) {
            std::fprintf(stderr, "jd: drive %c: %s\n", 'A' + drive, problem);
            status = EXIT_USAGE;
        }
        // A drive that its content made read-only is used as it is, with a word why.
        if (const char* note = dos_drive_note(drive))
            std::fprintf(stderr, "jd: drive %c: read-only: %s\n", 'A' + drive, note);
    }
    return status;
}

// A directory that cannot be entered: one line with the reason.
Arguments start_in(const char* dir) {
    if (chdir(dir) == 0)
        return Arguments::run;
    std::fprintf(stderr, "jd: %s: %s\n", dir, std::strerror(errno));
    return Arguments::usage_error;
}

// --make-image FILE [TYPE] and --convert IN OUT: the whole command line, the file or files
// after the option. A failure is one line naming the file it is about and the reason.
Arguments image_work(int argc, char** argv, int i) {
    const char* option = argv[i];
    const bool make = std::strcmp(option, "--make-image") == 0;
    const int least = make ? 1 : 2, most = 2;
    const int given = argc - i - 1;
    if (given < least)
        return usage_error("option '%s' requires more arguments", option);
    if (given > most)
        return usage_error("extra operand '%s'", argv[i + most + 1]);
    char why[128] = "";
    const char* file = argv[i + 1];
    const int r = make ? make_disk_image(file, given > 1 ? argv[i + 2] : nullptr, why, sizeof why)
                       : convert_disk_image(file, argv[i + 2], why, sizeof why);
    if (r == 0)
        return Arguments::done;
    if (make)
        std::fprintf(stderr, "jd: %s: %s\n", file, why);
    else
        std::fprintf(stderr, "jd: %s\n", why);
    return Arguments::failed;
}

Arguments read_arguments(int argc, char** argv) {
    const char* dir = nullptr;
    bool options = true;
    drive_variables_from_start();
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return Arguments::done;
        } else if (options && std::strcmp(a, "--version") == 0) {
            std::puts("jd " JD_VERSION);
            return Arguments::done;
        } else if (options &&
                   (std::strcmp(a, "--make-image") == 0 || std::strcmp(a, "--convert") == 0)) {
            return image_work(argc, argv, i);
        } else if (options && std::strcmp(a, "--drive") == 0) {
            if (i + 1 >= argc)
                return usage_error("option '%s' requires an argument", a);
            if (!configure_drive(argv[++i]))
                return usage_error("invalid drive '%s'", argv[i]);
        } else if (options && std::strncmp(a, "--drive=", 8) == 0) {
            if (!configure_drive(a + 8))
                return usage_error("invalid drive '%s'", a + 8);
        } else if (options && a[0] == '-' && a[1] == '-') {
            return usage_error("unrecognized option '%s'", a);
        } else if (options && a[0] == '-' && a[1] != '\0') {
            char letter[2] = {a[1], '\0'};
            return usage_error("invalid option -- '%s'", letter);
        } else if (dir) {
            return usage_error("extra operand '%s'", a);
        } else {
            dir = a;
        }
    }
    return dir ? start_in(dir) : Arguments::run;
}
} // namespace

int run_program(int argc, char** argv) {
    switch (read_arguments(argc, argv)) {
    case Arguments::run:
        break;
    case Arguments::done:
        return 0;
    case Arguments::failed:
        return 1;
    case Arguments::usage_error:
        return EXIT_USAGE;
    }
    start_drives();
    if (int status = check_drives(); status != 0)
        return status;
    // The table is allocated before the terminal is taken, so a failure draws nothing.
    LoopState loop;
    if (loop_open(loop) < 0)
        return 255;
    if (term_open() < 0) {
        free_entry_table(loop.table);
        std::fputs("jd: standard input and output must be a terminal\n", stderr);
        return 1;
    }
    key_set_input_source(term_read_keys);
    vram_set_sync_hook(term_present_throttled);
    dos_set_console_handover(term_suspend, term_resume);
    term_set_fatal_hook(dos_discard_temporaries);
    dos_set_progress_hook(show_work_progress);
    int status = loop_run(loop);
    term_close();
    return status & 0xFF;
}
