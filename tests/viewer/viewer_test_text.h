#pragma once
// Texts for the viewer tests: a buffer as the viewer loads it, and keys fed to read_key.
#include "console/keys.h"

#include <cstdint>
#include <string>
#include <vector>

// `bytes` at the start of a viewer buffer, the rest of it 0x1A fill.
std::vector<uint8_t> loaded_text(const std::string& bytes);

// Rows numbered from 0 with `format` (one %d), `count` of them, joined.
std::string numbered_rows(const char* format, int count);

// Lets read_key deliver `keys` in order, however many; the last one must leave the viewer.
void script_keys(const std::vector<KeyCode>& keys);

// `key` repeated `n` times, appended to `keys`.
void add_keys(std::vector<KeyCode>& keys, KeyCode key, int n);
