#pragma once
// Scripting the keys a user types into the dialogs' field.
#include "console/keys.h"
#include "platform/pc98/keyboard.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Keys = std::vector<KeyCode>;

// The key codes that typing a Shift-JIS text gives, one per character.
inline Keys typed(const std::string& text) {
    Keys keys;
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        if (((b >= 0x80 && b <= 0x9F) || b >= 0xE0) && i + 1 < text.size())
            keys.push_back(static_cast<KeyCode>(b << 8 | static_cast<uint8_t>(text[++i])));
        else
            keys.push_back(b);
    }
    return keys;
}

inline Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Keys times(KeyCode key, int n) {
    return Keys(static_cast<size_t>(n), key);
}

// Empties the key queue and queues `keys` as console bytes only, under a key data word that is
// neither empty nor a roll key: the code 0x1B7B then arrives as ESC and "{" together rather
// than as the ROLL UP key, whose drain would drop the keys scripted behind it, and a zero
// byte arrives as the code 0.
inline void script(const Keys& keys) {
    constexpr uint16_t PLAIN_KEY_WORD = 1;
    key_queue_clear();
    for (KeyCode k : keys) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k & 0xFF)};
        if (k >= 0x100)
            EXPECT_EQ(key_queue_push(PLAIN_KEY_WORD, bytes, 2), 0);
        else
            EXPECT_EQ(key_queue_push(PLAIN_KEY_WORD, bytes + 1, 1), 0);
    }
}
