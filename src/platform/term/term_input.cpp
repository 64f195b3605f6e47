// Terminal input: reads the terminal without blocking, decodes its bytes and queues the
// keys; when there is nothing to do it presents the screen and sleeps in poll() until a
// byte or a signal arrives, so an idle program neither uses CPU nor wakes up. The only
// timed waits are the ESC delay, while an unfinished sequence waits for its rest, and the
// paste delay, after which a paste whose end mark never came ends. While the terminal is too
// small for the screen (only a notice shows) every key is dropped but Q and Esc.
#include "platform/term/term_input.h"

#include "platform/codepage.h"
#include "platform/pc98/keyboard.h"
#include "platform/term/key_decoder.h"
#include "platform/term/present.h"
#include "platform/term/term.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {
// How long a lone ESC waits to be told from the start of a sequence, and a paste for its
// end mark once its bytes stop coming.
constexpr int ESC_DELAY_MS = 50;
constexpr int PASTE_DELAY_MS = 500;

KeyDecoder decoder;
timespec last_byte; // when the last byte was read: the ESC delay runs from it

int ms_since(const timespec& t) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000);
}

// The pasted text in Shift-JIS: the characters code page 932 has, control characters (line
// ends and tabs among them) left out.
void queue_paste() {
    int length = 0;
    const uint8_t* utf8 = decoder_paste(&decoder, &length);
    const char* in = reinterpret_cast<const char*>(utf8);
    char text[PASTE_TEXT_MAX];
    int w = 0;
    for (int i = 0; i < length && w + 2 <= PASTE_TEXT_MAX;) {
        char32_t c = 0;
        int n = decode_utf8(in + i, static_cast<size_t>(length - i), &c);
        i += n > 0 ? n : 1;
        uint8_t bytes[2];
        int m = n > 0 && c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)
                    ? unicode_to_cp932(c, bytes)
                    : 0;
        for (int k = 0; k < m; ++k)
            text[w++] = static_cast<char>(bytes[k]);
    }
    key_queue_push_paste(text, w);
}

// While only the notice shows, nothing may act unseen: Q and Esc alone still reach the
// program, so that it can be left.
bool passes_while_too_small(const TermKey& k) {
    return k.count == 1 && (k.bytes[0] == 'q' || k.bytes[0] == 'Q' || k.bytes[0] == 0x1B);
}

void queue(const TermKey& k) {
    if (present_too_small() && !passes_while_too_small(k))
        return;
    if (k.word == SCAN_WORD_PASTE && k.count == 0)
        queue_paste();
    else
        key_queue_push(k.word, k.bytes, k.count);
}

int wait_delay_ms() {
    return decoder_in_paste(&decoder) ? PASTE_DELAY_MS : ESC_DELAY_MS;
}

void decode(const uint8_t* buf, int n) {
    for (int i = 0; i < n; ++i) {
        TermKey k;
        if (decoder_feed(&decoder, buf[i], &k))
            queue(k);
    }
}

// Bytes that may be read now without the queue running out of room (one key a byte at most).
int room() {
    int free_keys = KEY_QUEUE_SIZE - key_queue_count();
    return free_keys > 1 ? free_keys - 1 : 0;
}

// 1 when `fd` can be read without blocking, 0 when not, -1 when it has hung up.
int readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return 0;
    if (p.revents & POLLIN)
        return 1;
    return p.revents & (POLLHUP | POLLERR | POLLNVAL) ? -1 : 0;
}

// Reads and decodes whatever is waiting, as far as the queue has room. 0, or -1 at the end.
int read_waiting(int fd) {
    uint8_t buf[512];
    for (;;) {
        int limit = room() < static_cast<int>(sizeof buf) ? room() : static_cast<int>(sizeof buf);
        if (limit == 0)
            return 0;
        int r = readable(fd);
        if (r <= 0)
            return r;
        ssize_t n = read(fd, buf, static_cast<size_t>(limit));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return -1;
        decode(buf, static_cast<int>(n));
        clock_gettime(CLOCK_MONOTONIC, &last_byte);
    }
}

// An unfinished sequence whose ESC delay has run out is settled.
void settle_if_due() {
    TermKey k;
    if (decoder_pending(&decoder) && ms_since(last_byte) >= wait_delay_ms() &&
        decoder_timeout(&decoder, &k))
        queue(k);
}

// Sleeps until input, a signal or the end of the ESC delay. 1 when a signal was serviced.
// Sleeps until input, a signal, or `limit` milliseconds (-1: none) pass.
int sleep_for_input(int input_fd, int signal_fd, int limit) {
    int timeout = limit;
    if (decoder_pending(&decoder)) {
        int left = wait_delay_ms() - ms_since(last_byte);
        if (left < 0)
            left = 0;
        if (timeout < 0 || left < timeout)
            timeout = left;
    }
    pollfd p[2] = {{input_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (poll(p, 2, timeout) <= 0)
        return 0;
    if (p[1].revents & POLLIN) {
        term_service();
        return 1;
    }
    return 0;
}
} // namespace

int term_input_fill(int input_fd, int signal_fd, int wait) {
    for (;;) {
        // A signal noted meanwhile comes first: after a stop nothing typed may be taken as a
        // key, nor anything drawn, before the terminal is taken again; after a resize, keys
        // typed on a screen too small are known as such.
        term_service();
        if (read_waiting(input_fd) < 0)
            return -1;
        settle_if_due();
        if (!wait || key_queue_count() > 0)
            return 0;
        // What else the wait is for may end it with a key of its own, or bound the sleep.
        int limit = key_idle();
        if (key_queue_count() > 0)
            return 0;
        term_service();
        term_present();
        if (sleep_for_input(input_fd, signal_fd, limit))
            return 0;
    }
}

void term_read_keys(int wait) {
    if (term_input_fill(term_input_fd(), term_signal_fd(), wait) == 0)
        return;
    term_close();
    std::exit(1);
}
