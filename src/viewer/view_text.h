#pragma once
// The bytes of the viewed file: read from the file in blocks as the viewer asks for them, so
// that a file of any size is shown whole while only a few blocks are ever in memory; or a
// text that is already in memory. Also where the text begins and ends and which encoding it
// is read in.
#include <cstdint>

struct DosStream;

inline constexpr uint32_t TEXT_BLOCK_BYTES = 65536;
inline constexpr int TEXT_BLOCKS = 4;
inline constexpr uint8_t END_OF_TEXT_MARK = 0x1A;

// The encodings the viewer reads, in the order the encoding key cycles through them.
enum TextCode : uint8_t { CODE_SHIFT_JIS, CODE_EUC_JP, CODE_UTF8, CODE_ISO_2022_JP };
inline constexpr int TEXT_CODES = 4;

struct ViewText {
    const uint8_t* memory; // the whole text when it is in memory, else nullptr
    DosStream* file;       // else the file, read in blocks
    uint64_t size;         // bytes of the file
    uint64_t start;        // where the text begins: past a UTF-8 byte-order mark in UTF-8
    uint64_t end;          // where it ends: the size, less a last byte 0x1A (the MS-DOS mark)
    TextCode code;
    uint8_t* blocks;                   // TEXT_BLOCKS blocks of TEXT_BLOCK_BYTES
    uint64_t block_start[TEXT_BLOCKS]; // file offset of each block; UINT64_MAX: none yet
    int recent;                        // the block used last
    int victim;                        // the block the next read replaces
};

// Opens the file at `path` (an MS-DOS path) for viewing in Shift-JIS. 0; -1 when it cannot be
// opened (or is no regular file); -2 when the blocks cannot be had.
int text_open(ViewText& t, const char* path);

// A text of `size` bytes in memory, owned by the caller, viewed in Shift-JIS.
void text_in_memory(ViewText& t, const uint8_t* bytes, uint64_t size);

// Closes the file and gives the blocks back.
void text_close(ViewText& t);

// Reads the text in `code` from now on (a UTF-8 text then begins past its byte-order mark).
void text_set_code(ViewText& t, TextCode code);

// The byte at `at` (below the size), read from the file when its block is not in memory. A
// byte the file no longer holds (it shrank) reads as 0.
uint8_t text_byte_from_block(ViewText& t, uint64_t at);

inline uint8_t text_byte(ViewText& t, uint64_t at) {
    if (t.memory)
        return at < t.size ? t.memory[at] : 0;
    uint64_t from = at - t.block_start[t.recent];
    if (at >= t.block_start[t.recent] && from < TEXT_BLOCK_BYTES)
        return t.blocks[static_cast<uint32_t>(t.recent) * TEXT_BLOCK_BYTES + from];
    return text_byte_from_block(t, at);
}

// The bytes from `at` (below the size) to the end of its block or of the text, whichever
// comes first; their number in `*n`. For scans that go over many bytes at a time.
const uint8_t* text_span(ViewText& t, uint64_t at, uint32_t* n);
