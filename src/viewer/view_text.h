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

// A place in the text: the byte offset, and the character set in effect there (the
// designation of ISO-2022-JP; 0 is ASCII, and 0 in every other encoding).
struct TextPos {
    uint64_t offset;
    uint8_t shift;
};

// Row starts of the last line whose rows were cut again from its start (text_rows.cpp keeps
// them): every `step`-th row of the line, so that moving back through a long line, or to the
// end of a file that is one long line, cuts only the rows after the nearest mark.
inline constexpr int ROW_MARKS = 1024;
struct RowMarks {
    uint64_t line;  // the start of the line; UINT64_MAX when none is kept
    uint64_t reach; // the last row start seen: no row-ending byte lies between line and it
    uint64_t step;  // rows from one mark to the next
    int count;
    TextPos at[ROW_MARKS]; // at[i] begins row i * step of the line
};

struct ViewText {
    const uint8_t* memory; // the whole text when it is in memory, else nullptr
    DosStream* file;       // else the file, read in blocks
    uint64_t size;         // bytes of the file
    uint64_t start;        // where the text begins: past a UTF-8 byte-order mark in UTF-8
    uint64_t end;          // where it ends: the size, less a last byte 0x1A (the MS-DOS mark);
                           // of a file, settled once its last block is read (until then the size)
    TextCode code;
    uint8_t* blocks;                   // TEXT_BLOCKS blocks of TEXT_BLOCK_BYTES
    uint64_t block_start[TEXT_BLOCKS]; // file offset of each block; UINT64_MAX: none yet
    int recent;                        // the block used last
    int victim;                        // the block the next read replaces
    RowMarks marks;
    uint64_t file_size; // the file's size and time as last looked at, to notice a change
    uint16_t file_time;
    uint16_t file_date;
    bool stopped;       // a read was stopped: the text ends at `size` until the action is over
    uint64_t held_size; // the size and end before that
    uint64_t held_end;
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

// What one key does in the viewer is one piece of work for the reading it calls for (a member
// of an archive decoded far ahead, or again from its start): row 24 shows its progress when it
// takes long, and Esc stops it. While stopped, the text ends where the reading stopped, so that
// the action ends at once; text_action_end then puts the text back, says so on the message row
// and returns true, and the caller puts the page back where it was.
void text_action_begin(ViewText& t);
bool text_action_end(ViewText& t);

// Whether the file's size or time has changed since it was last looked at: then what was read
// of it is forgotten, the text is the file as it is now, the message row says so, and true.
bool text_reread_if_changed(ViewText& t);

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
