// The terminal owner: takes the terminal (alternate screen, raw input, hidden cursor) and
// gives it back on every way out. Signal handlers only note the signal and wake the input
// wait through a pipe; term_service() acts on it in the main flow. A crash cannot wait for
// that: its handler restores the terminal with prepared bytes and re-raises the signal. A
// stop (SIGTSTP) cannot wait either: its handler gives the terminal back the same way and
// stops; after SIGCONT the main flow takes the terminal again and paints the whole screen.
#include "platform/term/term.h"

#include "platform/term/present.h"
#include "platform/term/term_caps.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int IN_FD = STDIN_FILENO;
constexpr int OUT_FD = STDOUT_FILENO;

// Signals that end the program after the terminal is restored (exit status 128 + signal),
// and those of a crash with every other signal whose default action ends the program,
// which are re-raised at their default once the terminal is restored.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
// SIGXFSZ is ignored instead: a write past the file-size limit then fails, and the copy that
// made it ends cleanly and says so.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGQUIT,
                                 SIGTRAP, SIGSYS,  SIGXCPU, SIGPIPE,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGPROF, SIGIO,   SIGVTALRM, SIGPWR};

termios saved_mode;
bool is_open;
bool suspended;
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t pending_resize;
volatile sig_atomic_t pending_end;
volatile sig_atomic_t pending_continue;
volatile sig_atomic_t terminal_taken; // read by the crash handler

// What leaves the screen as the program found it, prepared so that a signal handler can send it.
char leave_bytes[256];
int leave_length;

struct SavedAction {
    int sig;
    struct sigaction action;
};
// The handlers of the ending and crash signals, SIGWINCH, SIGTSTP and SIGCONT.
SavedAction saved_actions[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0] +
                          sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0] + 4];
int saved_count;

void write_all(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(OUT_FD, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void send_cap(TermCap cap) {
    const char* s = term_cap(cap);
    write_all(s, std::strlen(s));
}

// A terminal without an alternate screen is cleared instead, so that nothing of the
// picture stays under what comes after.
void prepare_leave_bytes() {
    const char* leave = term_cap(CAP_LEAVE_SCREEN);
    int n = std::snprintf(leave_bytes, sizeof leave_bytes, "%s%s%s", term_cap(CAP_PLAIN),
                          term_cap(CAP_SHOW_CURSOR), *leave ? leave : term_cap(CAP_CLEAR));
    leave_length = n > 0 && n < static_cast<int>(sizeof leave_bytes) ? n : 0;
}

// Async-signal-safe: only write() and tcsetattr().
void give_back_now() {
    if (!terminal_taken)
        return;
    terminal_taken = 0;
    write_all(leave_bytes, static_cast<size_t>(leave_length));
    tcsetattr(IN_FD, TCSADRAIN, &saved_mode);
}

void wake() {
    int saved_errno = errno;
    if (wake_pipe[1] >= 0) {
        ssize_t ignored = write(wake_pipe[1], "!", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

void on_note_signal(int sig) {
    if (sig == SIGWINCH)
        pending_resize = 1;
    else if (sig == SIGCONT)
        pending_continue = 1;
    else
        pending_end = sig;
    wake();
}

void set_handler(int sig, void (*handler)(int), struct sigaction* old, int flags = 0) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | flags;
    sigaction(sig, &sa, old);
}

// A stack of its own for the crash handler: after a stack overflow the program's stack has
// no room left for it. One set up before (by a sanitizer) serves as well.
alignas(16) char crash_stack[64 * 1024];

void ensure_crash_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = crash_stack;
    ss.ss_size = sizeof crash_stack;
    sigaltstack(&ss, nullptr);
}

// Gives the terminal back and stops by the default action of the signal, which stays
// blocked while this handler runs until it is unblocked here. Execution goes on here
// after SIGCONT, whose own handler has asked the main flow to take the terminal again.
void on_stop_signal(int sig) {
    int saved_errno = errno;
    give_back_now();
    set_handler(sig, SIG_DFL, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    set_handler(sig, on_stop_signal, nullptr);
    errno = saved_errno;
}

void (*fatal_hook)() = nullptr; // the program's async-signal-safe clean-up

void on_crash_signal(int sig) {
    give_back_now();
    if (fatal_hook)
        fatal_hook();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install(int sig, void (*handler)(int), int flags = 0) {
    SavedAction& slot = saved_actions[saved_count++];
    slot.sig = sig;
    set_handler(sig, handler, &slot.action, flags);
}

void install_handlers() {
    saved_count = 0;
    for (int sig : ENDING_SIGNALS)
        install(sig, on_note_signal);
    ensure_crash_stack();
    for (int sig : CRASH_SIGNALS)
        install(sig, on_crash_signal, SA_ONSTACK);
    install(SIGWINCH, on_note_signal);
    install(SIGCONT, on_note_signal);
    install(SIGTSTP, on_stop_signal);
    install(SIGXFSZ, SIG_IGN);
}

void restore_handlers() {
    for (int i = 0; i < saved_count; ++i)
        sigaction(saved_actions[i].sig, &saved_actions[i].action, nullptr);
    saved_count = 0;
}

bool open_wake_pipe() {
    if (wake_pipe[0] >= 0)
        return true;
    return pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void close_wake_pipe() {
    for (int& fd : wake_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

// Raw input: every byte as it comes, ^C and ^Z as bytes, no echo, no flow control.
int enter_raw_mode() {
    termios raw = saved_mode;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(IN_FD, TCSADRAIN, &raw);
}

void read_size() {
    winsize ws;
    if (ioctl(OUT_FD, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        present_resize(ws.ws_col, ws.ws_row);
    else
        present_resize(80, 25);
}

bool color_wanted() {
    const char* no_color = std::getenv("NO_COLOR");
    return term_caps_color() && !(no_color && *no_color);
}

// Takes the screen: raw mode, alternate screen, hidden cursor, everything to be painted.
int take_screen() {
    if (enter_raw_mode() != 0)
        return -1;
    send_cap(CAP_ENTER_SCREEN);
    send_cap(CAP_HIDE_CURSOR);
    terminal_taken = 1;
    present_start(OUT_FD, nl_langinfo(CODESET), color_wanted());
    read_size();
    return 0;
}

void set_locale() {
    std::setlocale(LC_ALL, "");
    // Formatted numbers keep the C form whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
}
} // namespace

int term_open() {
    if (is_open)
        return 0;
    if (!isatty(IN_FD) || !isatty(OUT_FD) || tcgetattr(IN_FD, &saved_mode) != 0)
        return -1;
    if (!open_wake_pipe())
        return -1;
    set_locale();
    term_caps_load(OUT_FD);
    prepare_leave_bytes();
    static bool registered;
    if (!registered && std::atexit(term_close) == 0)
        registered = true;
    install_handlers();
    if (take_screen() != 0) {
        restore_handlers();
        return -1;
    }
    is_open = true;
    suspended = false;
    return 0;
}

void term_close() {
    if (!is_open)
        return;
    present_stop();
    give_back_now();
    restore_handlers();
    close_wake_pipe();
    is_open = false;
    suspended = false;
}

void term_suspend() {
    if (!is_open || suspended)
        return;
    present_stop();
    give_back_now();
    suspended = true;
}

void term_resume() {
    if (!is_open || !suspended)
        return;
    if (take_screen() == 0) {
        suspended = false;
        term_present();
    }
}

void term_present_throttled() {
    if (pending_end || pending_resize || pending_continue)
        term_service();
    if (present_due())
        term_present();
}

void term_set_fatal_hook(void (*hook)()) {
    fatal_hook = hook;
}

int term_input_fd() {
    return IN_FD;
}

int term_signal_fd() {
    return wake_pipe[0];
}

void term_service() {
    char drain[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    if (pending_end) {
        int sig = pending_end;
        term_close();
        std::exit(128 + sig);
    }
    if (pending_continue) {
        // Whoever had the terminal while the program was stopped may have changed its
        // modes and screen: raw mode, the alternate screen and every cell again.
        pending_continue = 0;
        pending_resize = 0;
        if (is_open && !suspended && take_screen() == 0)
            term_present();
    }
    if (pending_resize) {
        pending_resize = 0;
        if (is_open && !suspended) {
            read_size();
            term_present();
        }
    }
}
