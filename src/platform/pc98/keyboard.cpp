// The emulated keyboard buffer: a ring of keys, seen through the BIOS sense and the console.
#include "platform/pc98/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {
struct Key {
    uint16_t word;
    uint8_t bytes[4];
    uint8_t count; // console bytes the key carries
    uint8_t taken; // console bytes already read
};

Key queue[KEY_QUEUE_SIZE];
int head;      // index of the oldest key
int count;     // keys in the queue
int uncovered; // keys at the head whose console bytes are visible
KeyInputSource input_source;
KeyIdleHook idle_hook;
std::deque<std::string> pastes; // the texts of the paste keys queued, oldest first

Key& front() {
    return queue[head];
}

void pop_front() {
    if (front().word == SCAN_WORD_PASTE && front().count == 0 && !pastes.empty())
        pastes.pop_front();
    head = (head + 1) % KEY_QUEUE_SIZE;
    --count;
    if (uncovered > 0)
        --uncovered;
}

// Drops taken keys at the head. A roll key (or any key without console bytes) is taken when
// the console first looks past it, and uncovers every key queued behind it.
void settle_front() {
    while (count > 0 && uncovered > 0 && front().taken == front().count) {
        bool roll = front().count == 0 || front().word == SCAN_WORD_ROLL_UP ||
                    front().word == SCAN_WORD_ROLL_DOWN;
        pop_front();
        if (roll)
            uncovered = count;
    }
}

void wait_for_input() {
    if (!input_source) {
        std::fputs("keyboard: key queue empty and no input source\n", stderr);
        std::abort();
    }
    input_source(1);
}
} // namespace

uint16_t bios_key_sense() {
    if (input_source)
        input_source(0);
    if (count == 0)
        wait_for_input();
    if (count == 0)
        return 0;
    if (uncovered == 0)
        uncovered = 1;
    return front().word;
}

int dos_console_status() {
    settle_front();
    return count > 0 && uncovered > 0 && front().taken < front().count ? 1 : 0;
}

uint8_t dos_console_read() {
    while (!dos_console_status()) {
        if (count == 0 || uncovered == 0) {
            if (count == 0)
                wait_for_input();
            if (count > 0 && uncovered == 0)
                uncovered = 1;
        }
    }
    Key& k = front();
    uint8_t b = k.bytes[k.taken++];
    settle_front();
    return b;
}

int key_queue_push(uint16_t word, const uint8_t* bytes, int n) {
    if (count == KEY_QUEUE_SIZE || n < 0 || n > 4)
        return -1;
    Key& k = queue[(head + count) % KEY_QUEUE_SIZE];
    k.word = word;
    k.count = static_cast<uint8_t>(n);
    k.taken = 0;
    for (int i = 0; i < n; ++i)
        k.bytes[i] = bytes[i];
    ++count;
    return 0;
}

int key_queue_push_code(uint16_t code) {
    if (code == 0x1B7B)
        return key_queue_push(SCAN_WORD_ROLL_UP, nullptr, 0);
    if (code == 0x1B7D)
        return key_queue_push(SCAN_WORD_ROLL_DOWN, nullptr, 0);
    uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
    if (code >= 0x100)
        return key_queue_push(bytes[1], bytes, 2);
    return key_queue_push(bytes[1], bytes + 1, 1);
}

int key_queue_push_paste(const char* text, int length) {
    if (length < 0 || key_queue_push(SCAN_WORD_PASTE, nullptr, 0) != 0)
        return -1;
    pastes.emplace_back(text,
                        static_cast<size_t>(length < PASTE_TEXT_MAX ? length : PASTE_TEXT_MAX));
    return 0;
}

int key_take_paste(char* out, int size) {
    if (count == 0 || front().word != SCAN_WORD_PASTE || front().count != 0 || pastes.empty() ||
        size <= 0)
        return -1;
    const std::string& text = pastes.front();
    int n = static_cast<int>(text.size()) < size - 1 ? static_cast<int>(text.size()) : size - 1;
    std::memcpy(out, text.data(), static_cast<size_t>(n));
    out[n] = '\0';
    pop_front();
    return n;
}

int key_queue_count() {
    return count;
}

void key_queue_clear() {
    head = count = uncovered = 0;
    pastes.clear();
}

void key_take_arrived() {
    if (input_source)
        input_source(0);
}

void key_drop_waiting() {
    if (!input_source)
        return;
    input_source(0);
    key_queue_clear();
}

int key_poll() {
    if (!input_source)
        return 0;
    input_source(0);
    return count;
}

void key_set_input_source(KeyInputSource source) {
    input_source = source;
}

void key_set_idle_hook(KeyIdleHook hook) {
    idle_hook = hook;
}

int key_idle() {
    return idle_hook ? idle_hook() : -1;
}
