#include "viewer_test_text.h"
#include "platform/pc98/keyboard.h"
#include "platform/sjis.h"
#include "support/screen_text.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sstream>

namespace {
std::vector<KeyCode> script;
size_t next_key;
int watched_y = -1;
std::vector<std::string> watched;

// Gives the next key of the script only once the last one has been taken, as a typist would,
// so that the drain after a roll key finds nothing typed ahead. With the script used up the
// source goes away, and a read_key beyond the script aborts as in a test without a source.
void feed_script(int) {
    if (key_queue_count() > 0)
        return;
    if (next_key < script.size()) {
        if (watched_y >= 0)
            watched.push_back(screen_row(watched_y));
        key_queue_push_code(script[next_key++]);
    } else
        key_set_input_source(nullptr);
}
} // namespace

TestText::TestText(std::string bytes, TextCode code) : bytes_(std::move(bytes)) {
    text_in_memory(t, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
    text_set_code(t, code);
}

std::vector<std::string> all_rows(ViewText& t) {
    std::vector<std::string> rows;
    TextPos at = text_start(t);
    for (;;) {
        TextRow row;
        cut_row(t, at, &row);
        rows.push_back(std::string(row.text) + (row.last ? "[EOF]" : ""));
        if (row.last || rows.size() > 1000000)
            return rows;
        at = row.next;
    }
}

std::vector<TextPos> row_starts(ViewText& t) {
    std::vector<TextPos> starts;
    TextPos at = text_start(t);
    for (;;) {
        starts.push_back(at);
        TextRow row;
        cut_row(t, at, &row);
        if (row.last || starts.size() > 1000000)
            return starts;
        at = row.next;
    }
}

std::string iconv_text(const std::string& bytes, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* dst = out.data();
    size_t room = out.size();
    bool ok = iconv(cd, &in, &in_left, &dst, &room) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    EXPECT_TRUE(ok) << from << " to " << to << " stops at byte " << bytes.size() - in_left;
    out.resize(out.size() - room);
    return out;
}

std::string data_file(const std::string& rel) {
    std::ifstream f(std::string(JD_TEST_DATA) + "/" + rel, std::ios::binary);
    EXPECT_TRUE(f.good()) << rel;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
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
    watched.clear();
    key_set_input_source(feed_script);
}

void watch_row(int y) {
    watched_y = y;
    watched.clear();
}

const std::vector<std::string>& watched_rows() {
    return watched;
}

void add_keys(std::vector<KeyCode>& keys, KeyCode key, int n) {
    keys.insert(keys.end(), static_cast<size_t>(n), key);
}

void add_typing(std::vector<KeyCode>& keys, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        if (is_lead_byte(b) && i + 1 < text.size())
            keys.push_back(static_cast<KeyCode>(b << 8 | static_cast<uint8_t>(text[++i])));
        else
            keys.push_back(b);
    }
}
