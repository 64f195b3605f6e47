#include "console/keys.h"
#include "platform/pc98/keyboard.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
struct RawKey {
    uint16_t word;
    std::vector<uint8_t> bytes;
};

struct ReadCase {
    const char* what;
    std::vector<RawKey> queue;
    std::vector<KeyCode> codes; // what successive read_key calls give
    int left;                   // keys left queued afterwards
};

TEST(ReadKey, CodesFromRawQueues) {
    const ReadCase cases[] = {
        {"one byte", {{0x1E61, {'a'}}}, {0x0061}, 0},
        {"ESC alone", {{0x001B, {0x1B}}}, {KEY_ESC}, 0},
        {"ESC pair waiting together", {{1, {0x1B, '<'}}}, {KEY_ESC_LEFT}, 0},
        {"ESC brace is the roll up code", {{1, {0x1B, '{'}}}, {KEY_ROLL_UP}, 0},
        {"two bytes typed ahead together", {{1, {'a', 'b'}}}, {0x6162}, 0},
        {"double-byte character", {{1, {0x82, 0xA0}}}, {0x82A0}, 0},
        {"separate keys never merge", {{1, {'a'}}, {1, {'b'}}}, {0x61, 0x62}, 0},
        {"roll up drops the keys behind it",
         {{SCAN_WORD_ROLL_UP, {}}, {1, {'q'}}, {1, {0x1B, 'D'}}},
         {KEY_ROLL_UP},
         0},
        {"roll down with no console byte", {{SCAN_WORD_ROLL_DOWN, {}}}, {KEY_ROLL_DOWN}, 0},
        {"roll key with a byte of its own",
         {{SCAN_WORD_ROLL_DOWN, {0x1B}}, {1, {'x'}}},
         {KEY_ROLL_DOWN},
         0},
        {"PC/AT cursor key", {{1, {0xE0, 0x48}}}, {KEY_X_UP}, 0},
    };
    for (const auto& c : cases) {
        key_queue_clear();
        for (const auto& k : c.queue)
            ASSERT_EQ(key_queue_push(k.word, k.bytes.data(), static_cast<int>(k.bytes.size())), 0);
        for (KeyCode want : c.codes)
            EXPECT_EQ(read_key(), want) << c.what;
        EXPECT_EQ(key_queue_count(), c.left) << c.what;
    }
}

TEST(ReadKey, ThreeBytesInOneConsoleRunLeaveTheThird) {
    // A raw queue where the console holds three bytes at once: two are taken, one stays.
    key_queue_clear();
    const uint8_t three[] = {0x1B, '[', 'A'};
    key_queue_push(1, three, 3);
    EXPECT_EQ(read_key(), 0x1B5B);
    EXPECT_EQ(key_queue_count(), 1);
    EXPECT_EQ(read_key(), 'A');
    EXPECT_EQ(key_queue_count(), 0);
}

TEST(ReadKey, PushCodeDeliversTheSameCode) {
    key_queue_clear();
    const KeyCode codes[] = {'a',         KEY_ENTER,     KEY_ESC_DEL, 0x82A0,
                             KEY_ROLL_UP, KEY_ROLL_DOWN, KEY_X_PGDN};
    for (KeyCode code : codes) {
        key_queue_push_code(code);
        EXPECT_EQ(read_key(), code);
    }
}
} // namespace
