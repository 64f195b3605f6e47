// Run command (4Bh): a command line through the command interpreter, with the terminal
// handed over to it while it runs.
#include "platform/codepage.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
ConsoleHandover handover_release;
ConsoleHandover handover_retake;

constexpr size_t COMMAND_LINE_BYTES = 4096;

// COMSPEC, else SHELL, else /bin/sh.
const char* interpreter() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "/bin/sh";
}

// The line that names the interpreter itself starts it as an interactive shell.
bool names_interpreter(const char* line) {
    return strcasecmp(line, "command") == 0;
}

// The current directory of the current drive as a host directory, where its kind has one.
int current_dir_fd() {
    const int drive = current_drive();
    const DriveKind* kind = drive_kind(drive);
    return kind && kind->current_dir_fd ? kind->current_dir_fd(drive) : -1;
}

// The child gets every signal at its default and none blocked, whatever jd set for itself,
// and starts in the current directory of the current drive.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    int dir;

    SpawnSetup() : dir(current_dir_fd()) {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (dir >= 0)
            posix_spawn_file_actions_addfchdir_np(&actions, dir);
    }
    ~SpawnSetup() {
        if (dir >= 0)
            close(dir);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// While the interpreter runs, ^C and ^\ at the terminal are its business: jd ignores them,
// as the C library's system() does, and takes its own dispositions back afterwards.
using SignalAction = struct sigaction;

struct IgnoreTerminalSignals {
    SignalAction old_int{};
    SignalAction old_quit{};
    IgnoreTerminalSignals() {
        SignalAction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int);
        sigaction(SIGQUIT, &ignore, &old_quit);
    }
    ~IgnoreTerminalSignals() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }
};

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int run(char* const argv[]) {
    SpawnSetup setup;
    IgnoreTerminalSignals ignoring;
    pid_t pid;
    if (handover_release)
        handover_release();
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv, environ) == 0)
        status = wait_for(pid);
    if (handover_retake)
        handover_retake();
    return status;
}
} // namespace

int dos_exec(const char* command_line) {
    char shell[COMMAND_LINE_BYTES];
    char line[COMMAND_LINE_BYTES];
    const char* path = interpreter();
    if (std::strlen(path) >= sizeof shell ||
        cp932_to_utf8(command_line, std::strlen(command_line), line, sizeof line) < 0)
        return -1;
    std::strcpy(shell, path);
    char dash_c[] = "-c";
    char* interactive[] = {shell, nullptr};
    char* with_line[] = {shell, dash_c, line, nullptr};
    return run(names_interpreter(command_line) ? interactive : with_line);
}

void dos_set_console_handover(ConsoleHandover release, ConsoleHandover retake) {
    handover_release = release;
    handover_retake = retake;
}
