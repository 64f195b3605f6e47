#pragma once
// The -lh5- method of LZH archives, coding: LZSS over a window of 8 KiB (matches of 3 to 256
// bytes, found through hash chains and taken lazily), in blocks of static Huffman codes, each
// block opening with its count of codes and its three tables of code lengths (the lengths'
// own code, the literals and match lengths, the position slots). A stream is coded as it
// comes, through fixed buffers; the coded bytes go to a sink of the caller's.
#include <cstddef>
#include <cstdint>

// Where coded bytes go: 0, or -1 when they cannot be written (the coding stops there).
using LzhSink = int (*)(void* context, const uint8_t* bytes, size_t n);

// Codes per block: a block is sent when it holds this many (the count is stored in 16 bits).
inline constexpr uint32_t LZH_BLOCK_CODES = 32768;

struct LzhEncoder;

// An encoder and all its buffers (about 600 KiB); nullptr when memory runs out.
LzhEncoder* lzh_encoder_new();
void lzh_encoder_free(LzhEncoder* e);

// Starts a new stream for `sink`. Coding stops as soon as the coded bytes would pass `limit`
// (the data does not shrink, and the caller stores it instead).
void lzh_encode_start(LzhEncoder* e, LzhSink sink, void* context, uint64_t limit);

// Codes the next `n` bytes of the stream: 0; 1 once the coded bytes pass the limit; -1 when
// the sink failed. After 1 or -1 every call gives the same again.
int lzh_encode(LzhEncoder* e, const void* data, size_t n);

// Codes what is left and pads the last bits to a byte: 0 and `*coded`, the coded bytes of the
// whole stream; 1 or -1 as for lzh_encode.
int lzh_encode_finish(LzhEncoder* e, uint64_t* coded);
