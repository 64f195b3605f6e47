// The terminal owner: takes the terminal (alternate screen, raw input, hidden cursor) and
// gives it back on every way out. Signal handlers only note the signal and wake the input
// wait through a pipe; term_service() acts on it in the main flow. A crash cannot wait for
// that: its handler restores the terminal with prepared bytes and re-raises the signal. A
// stop (SIGTSTP) cannot wait either: its handler gives the terminal back the same way and
// stops; once the stop is over, or was never carried out (a process group without job
// control), the main flow takes the terminal again and paints the whole screen before it
// reads another key.
//
// The signals that end the program (SIGTERM, SIGHUP, SIGINT) go to a thread of their own,
// the watchman, whatever the main flow waits on. It notes the signal, wakes the input wait
// and interrupts the main flow's system call (a file read, a write to a stalled terminal)
// until the main flow ends the program itself. When it does not within a short grace (a
// read the kernel does not interrupt, such as on a hard network mount), the watchman gives
// the terminal back, has the temporary files removed and ends the program on its own.
//
// The watchman takes no other signal: every one it does not read goes to the main flow, whose
// handlers expect to run there, except those of a fault of its own, whose handler gives the
// terminal back. What the two threads share is atomic (lock-free, so that a signal handler may
// touch it too); what the watchman reads without that (the saved terminal mode, the leaving
// bytes, the wake pipe, the main thread) is set before it starts, and set again only by a
// later term_open, once the end is taken and the watchman reads nothing but its signals.
#include "platform/term/term.h"

#include "platform/term/present.h"
#include "platform/term/term_caps.h"
#include "platform/write_all.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int IN_FD = STDIN_FILENO;
constexpr int OUT_FD = STDOUT_FILENO;

// Bracketed paste: the terminal marks pasted text, so that it arrives as one paste and never
// as keys. Terminals that lack the mode ignore the request.
constexpr char PASTE_MARKS_ON[] = "\x1b[?2004h";
constexpr char PASTE_MARKS_OFF[] = "\x1b[?2004l";

// Signals that end the program after the terminal is restored (exit status 128 + signal),
// and those of a crash with every other signal whose default action ends the program,
// which are re-raised at their default once the terminal is restored.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
// SIGXFSZ is ignored instead: a write past the file-size limit then fails, and the copy that
// made it ends cleanly and says so.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGQUIT,
                                 SIGTRAP, SIGSYS,  SIGXCPU, SIGPIPE,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGPROF, SIGIO,   SIGVTALRM, SIGPWR};
// The signals of a fault, which go to the thread that made it: the watchman leaves them
// unblocked, since a fault signal that is blocked ends the program at once, with the
// terminal still raw.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// How long the watchman lets the main flow end the program after an ending signal, and how
// often it interrupts the main flow's system call meanwhile.
constexpr int END_GRACE_MS = 500;
constexpr int INTERRUPT_EVERY_MS = 20;
// How long the leaving bytes may wait for room on a terminal whose reader has stalled.
constexpr int LEAVE_WRITE_MS = 100;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

termios saved_mode;
bool is_open;
// A program run from jd has the terminal: written by the main flow, read by the watchman,
// which acts on the flag alone (relaxed).
std::atomic<bool> suspended{false};
int wake_pipe[2] = {-1, -1};
// Set by the handlers, which run in the main flow only.
volatile sig_atomic_t pending_resize;
volatile sig_atomic_t pending_continue;
// The ending signal to act on: set by the watchman (or the handler when there is none) after
// `ending`, released to the main flow, which acquires it.
std::atomic<int> pending_end{0};
std::atomic<int> terminal_taken{0}; // read by the crash handler and the watchman
// Who ends the program: the main flow, or the watchman when the main flow is stuck. Taken once.
std::atomic<int> end_taken{0};
std::atomic<int> ending{0};       // an ending signal arrived: nothing more is drawn
std::atomic<int> away_stopped{0}; // given back for a stop and not yet taken again

pthread_t main_thread;
bool watchman_running;
int ending_signal_fd = -1;

// What leaves the screen as the program found it, prepared so that a signal handler can send it.
char leave_bytes[256];
int leave_length;

struct SavedAction {
    int sig;
    struct sigaction action;
};
// The handlers of the ending and crash signals, SIGWINCH, SIGTSTP, SIGCONT and the interrupt.
SavedAction saved_actions[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0] +
                          sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0] + 4];
int saved_count;

void send_cap(TermCap cap) {
    const char* s = term_cap(cap);
    write_all(OUT_FD, s, std::strlen(s));
}

// Bracketed paste off, plain colors, the cursor shown and the normal screen. A terminal
// without an alternate screen is cleared instead, so that nothing of the picture stays under
// what comes after.
void prepare_leave_bytes() {
    const char* leave = term_cap(CAP_LEAVE_SCREEN);
    int n = std::snprintf(leave_bytes, sizeof leave_bytes, "%s%s%s%s", PASTE_MARKS_OFF,
                          term_cap(CAP_PLAIN), term_cap(CAP_SHOW_CURSOR),
                          *leave ? leave : term_cap(CAP_CLEAR));
    leave_length = n > 0 && n < static_cast<int>(sizeof leave_bytes) ? n : 0;
}

// The leaving bytes on a terminal that may not be read any more: what it has not taken yet
// is dropped, and the bytes wait a moment at most for room. Async-signal-safe.
void write_leave_bytes_promptly() {
    tcflush(OUT_FD, TCOFLUSH);
    int flags = fcntl(OUT_FD, F_GETFL);
    if (flags >= 0)
        fcntl(OUT_FD, F_SETFL, flags | O_NONBLOCK);
    const char* p = leave_bytes;
    size_t left = static_cast<size_t>(leave_length);
    for (int tries = 0; left > 0 && tries < 2;) {
        ssize_t w = write(OUT_FD, p, left);
        if (w > 0) {
            p += w;
            left -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            pollfd pfd = {OUT_FD, POLLOUT, 0};
            poll(&pfd, 1, LEAVE_WRITE_MS);
            ++tries;
        }
    }
    if (flags >= 0)
        fcntl(OUT_FD, F_SETFL, flags);
}

// Async-signal-safe: only write(), fcntl(), poll(), tcflush() and tcsetattr(). Once an ending
// signal has arrived nothing waits for the terminal to take the output.
void give_back_now() {
    if (!terminal_taken.exchange(0))
        return;
    if (ending) {
        write_leave_bytes_promptly();
        tcsetattr(IN_FD, TCSANOW, &saved_mode);
        return;
    }
    write_all(OUT_FD, leave_bytes, static_cast<size_t>(leave_length));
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
    else {
        ending = 1;
        pending_end.store(sig, std::memory_order_release);
    }
    wake();
}

// Handlers restart the system calls they interrupt, unless `flags` holds RESTART_NOT.
constexpr int RESTART_NOT = 1 << 30;

void set_handler(int sig, void (*handler)(int), struct sigaction* old, int flags = 0) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = (flags & RESTART_NOT) ? flags & ~RESTART_NOT : SA_RESTART | flags;
    sigaction(sig, &sa, old);
}

// The signal by which the watchman interrupts the main flow's system call; its handler does
// nothing, and the call fails with EINTR instead of going on.
int interrupt_signal() {
    return SIGRTMIN + 4;
}

void on_interrupt(int) {}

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
// blocked while this handler runs until it is unblocked here. Execution goes on here after
// SIGCONT, or at once when the kernel discards the stop (an orphaned process group, as under
// a parent without job control): either way the main flow takes the terminal again and
// paints the screen before it reads another key.
void on_stop_signal(int sig) {
    int saved_errno = errno;
    away_stopped = 1;
    give_back_now();
    set_handler(sig, SIG_DFL, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    set_handler(sig, on_stop_signal, nullptr);
    pending_continue = 1;
    wake();
    errno = saved_errno;
}

// The program's async-signal-safe clean-up; set by the main flow once the watchman runs, and
// released to it with everything the hook reads.
std::atomic<void (*)()> fatal_hook{nullptr};

void run_fatal_hook() {
    if (void (*hook)() = fatal_hook.load(std::memory_order_acquire))
        hook();
}

void on_crash_signal(int sig) {
    give_back_now();
    run_fatal_hook();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install(int sig, void (*handler)(int), int flags = 0) {
    SavedAction& slot = saved_actions[saved_count++];
    slot.sig = sig;
    set_handler(sig, handler, &slot.action, flags);
}

void install_handlers(bool watched) {
    saved_count = 0;
    if (!watched)
        for (int sig : ENDING_SIGNALS)
            install(sig, on_note_signal, RESTART_NOT);
    install(interrupt_signal(), on_interrupt, RESTART_NOT);
    ensure_crash_stack();
    for (int sig : CRASH_SIGNALS)
        install(sig, on_crash_signal, SA_ONSTACK);
    install(SIGWINCH, on_note_signal);
    install(SIGCONT, on_note_signal);
    install(SIGTSTP, on_stop_signal);
    install(SIGXFSZ, SIG_IGN);
}

// The handlers as they were before; ^C and ^\ ignored instead when the program is leaving.
void restore_handlers(bool leaving) {
    for (int i = 0; i < saved_count; ++i) {
        int sig = saved_actions[i].sig;
        if (leaving && (sig == SIGINT || sig == SIGQUIT))
            signal(sig, SIG_IGN);
        else
            sigaction(sig, &saved_actions[i].action, nullptr);
    }
    saved_count = 0;
    if (leaving) {
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
    }
}

// The first to ask ends the program; true for it alone.
bool take_the_end() {
    int none = 0;
    return end_taken.compare_exchange_strong(none, 1);
}

// The main flow did not end the program within the grace: the watchman ends it itself, with
// the terminal given back and the temporary files removed, whatever the main flow waits on.
void end_from_watchman(int sig) {
    if (!take_the_end())
        return;
    give_back_now();
    run_fatal_hook();
    _exit(128 + sig);
}

void* watchman(void*) {
    pthread_setname_np(pthread_self(), "watchman"); // as ps and the debugger show it
    for (;;) {
        signalfd_siginfo info;
        ssize_t n = read(ending_signal_fd, &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof info))
            return nullptr;
        int sig = static_cast<int>(info.ssi_signo);
        // While a program run from jd has the terminal, ^C and ^\ are that program's, as
        // with the C library's system().
        if (sig == SIGINT && suspended.load(std::memory_order_relaxed))
            continue;
        if (end_taken)
            continue; // already on its way out
        ending = 1;
        pending_end.store(sig, std::memory_order_release);
        wake();
        for (int waited = 0; waited < END_GRACE_MS; waited += INTERRUPT_EVERY_MS) {
            pthread_kill(main_thread, interrupt_signal());
            poll(nullptr, 0, INTERRUPT_EVERY_MS);
            if (end_taken)
                break;
        }
        end_from_watchman(sig);
    }
}

// Blocks the ending signals in every thread and hands them to the watchman, which starts
// with every other signal blocked but those of a fault. false when it cannot be started; the
// ending signals then keep their handlers in the main flow.
bool start_watchman() {
    if (watchman_running)
        return true;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING_SIGNALS)
        sigaddset(&set, sig);
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0)
        return false;
    ending_signal_fd = signalfd(-1, &set, SFD_CLOEXEC);
    main_thread = pthread_self();
    // The new thread starts with the mask of the one that makes it, so that no signal can
    // reach it before its own mask is in place.
    sigset_t watchman_mask;
    sigfillset(&watchman_mask);
    for (int sig : FAULT_SIGNALS)
        sigdelset(&watchman_mask, sig);
    sigset_t main_mask;
    pthread_sigmask(SIG_SETMASK, &watchman_mask, &main_mask);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    bool started = ending_signal_fd >= 0 && pthread_create(&thread, &attr, watchman, nullptr) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &main_mask, nullptr);
    if (!started) {
        if (ending_signal_fd >= 0)
            close(ending_signal_fd);
        ending_signal_fd = -1;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return false;
    }
    watchman_running = true;
    return true;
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
    write_all(OUT_FD, PASTE_MARKS_ON, sizeof PASTE_MARKS_ON - 1);
    terminal_taken = 1;
    away_stopped = 0;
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
    install_handlers(start_watchman());
    if (take_screen() != 0) {
        restore_handlers(false);
        return -1;
    }
    is_open = true;
    suspended.store(false, std::memory_order_relaxed);
    return 0;
}

void term_close() {
    if (!is_open)
        return;
    // The program is on its way out: the watchman lets it go, and a ^C or ^\ typed once the
    // terminal is cooked again ends nothing.
    take_the_end();
    present_stop();
    give_back_now();
    restore_handlers(true);
    // The watchman may still be about to wake the pipe; it goes with the program.
    if (!watchman_running)
        close_wake_pipe();
    is_open = false;
    suspended.store(false, std::memory_order_relaxed);
}

void term_suspend() {
    if (!is_open || suspended.load(std::memory_order_relaxed))
        return;
    present_stop();
    give_back_now();
    suspended.store(true, std::memory_order_relaxed);
}

void term_resume() {
    if (!is_open || !suspended.load(std::memory_order_relaxed))
        return;
    if (take_screen() == 0) {
        suspended.store(false, std::memory_order_relaxed);
        term_present();
    }
}

void term_present_throttled() {
    if (pending_end.load(std::memory_order_acquire) || pending_resize || pending_continue)
        term_service();
    if (present_due())
        term_present();
}

bool term_writable() {
    return !away_stopped && !ending;
}

void term_set_fatal_hook(void (*hook)()) {
    fatal_hook.store(hook, std::memory_order_release);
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
    if (int sig = pending_end.load(std::memory_order_acquire)) {
        ending = 1;
        if (!take_the_end()) {
            // The watchman is ending the program; nothing more may happen here.
            for (;;)
                pause();
        }
        term_close();
        std::exit(128 + sig);
    }
    if (pending_continue) {
        // Whoever had the terminal while the program was stopped may have changed its
        // modes and screen: raw mode, the alternate screen and every cell again. What was
        // typed meanwhile was meant for someone else (or typed blind): it is dropped.
        pending_continue = 0;
        pending_resize = 0;
        if (is_open && !suspended.load(std::memory_order_relaxed) && take_screen() == 0) {
            tcflush(IN_FD, TCIFLUSH);
            term_present();
        }
    }
    if (pending_resize) {
        pending_resize = 0;
        if (is_open && !suspended.load(std::memory_order_relaxed)) {
            read_size();
            term_present();
        }
    }
}
