#include "viewer_test_text.h"
#include "platform/pc98/keyboard.h"
#include "viewer/viewer.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {
std::vector<KeyCode> script;
size_t next_key;

// Gives the next key of the script only once the last one has been taken, as a typist would,
// so that the drain after a roll key finds nothing typed ahead. With the script used up the
// source goes away, and a read_key beyond the script aborts as in a test without a source.
void feed_script(int) {
    if (key_queue_count() > 0)
        return;
    if (next_key < script.size())
        key_queue_push_code(script[next_key++]);
    else
        key_set_input_source(nullptr);
}
} // namespace

std::vector<uint8_t> loaded_text(const std::string& bytes) {
    std::vector<uint8_t> text(VIEW_BUFFER_BYTES, VIEW_END_OF_TEXT);
    EXPECT_LE(bytes.size(), VIEW_READ_BYTES);
    std::copy(bytes.begin(), bytes.end(), text.begin());
    return text;
}

std::string numbered_rows(const char* format, int count) {
    std::string out;
    char row[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(row, sizeof row, format, i);
        out += row;
    }
    return out;
}

void script_keys(const std::vector<KeyCode>& keys) {
    key_queue_clear();
    script = keys;
    next_key = 0;
    key_set_input_source(feed_script);
}

void add_keys(std::vector<KeyCode>& keys, KeyCode key, int n) {
    keys.insert(keys.end(), static_cast<size_t>(n), key);
}
