#pragma once
// Conversions between the system's Shift-JIS (code page 932) and the host's UTF-8, and from
// EUC-JP, through glibc's iconv. Strict: a text that does not convert whole is refused.
#include <cstddef>
#include <cstdint>

// Converts `len` bytes; writes a NUL-terminated result into `out` (`size` bytes with the NUL).
// Returns the length written, or -1 when the input is invalid or the result does not fit.
int cp932_to_utf8(const char* in, size_t len, char* out, size_t size);
int utf8_to_cp932(const char* in, size_t len, char* out, size_t size);

// One character: the Unicode scalar of a Shift-JIS code (one byte below 0x100, else
// first * 256 + second), or 0 when code page 932 has none for it.
char32_t cp932_code_to_unicode(uint16_t code);

// One character the other way: 1 or 2 bytes into `out`, or 0 when code page 932 lacks it.
int unicode_to_cp932(char32_t c, uint8_t out[2]);

// The length of the UTF-8 sequence that `lead` begins (1-4), or 0 for a byte that begins no
// character (a continuation byte, C0, C1, F5-FF).
int utf8_sequence_length(uint8_t lead);

// Decodes the UTF-8 character at the start of `s` (`n` bytes there) into `*c`. Returns its
// length, or 0 when it is malformed: a bad lead or continuation byte, cut short, overlong, a
// surrogate, or beyond U+10FFFF. The one decoder of the program.
int decode_utf8(const char* s, size_t n, char32_t* c);

// True when the bytes are well-formed UTF-8 by that decoder, every one of them.
bool is_utf8(const char* s, size_t n);

// One EUC-JP character of 2 or 3 bytes as code page 932: 1 or 2 bytes into `out`, or 0 when
// code page 932 lacks it or the bytes are no character. Read in the eucJP-ms form (JIS X
// 0208 with the NEC and IBM rows, JIS X 0212 after 0x8F), or with `x0213` in the form of
// JIS X 0213 (plane 1, and plane 2 after 0x8F).
int euc_jp_to_cp932(const uint8_t* in, int len, bool x0213, uint8_t out[2]);

// The UTF-8 bytes of one Unicode scalar (up to 4) into `out`; returns how many.
int encode_utf8(char32_t c, char* out);

// How the bytes of a host name are read, the rule for every name jd reads from the host: as
// UTF-8 when they are valid UTF-8; otherwise as Shift-JIS when they are valid code page 932
// as a whole, as the names of old archives and FAT media are; otherwise neither (broken).
enum class HostNameForm { utf8, cp932, broken };
HostNameForm host_name_form(const char* s, size_t n);

// The host name as UTF-8 by that reading, NUL-terminated in `out` (`size` bytes with the
// NUL). Of a broken name only its whole UTF-8 characters are kept, and a byte that would begin
// a double-byte character is left out together with the second byte after it, so that no
// second byte is ever read as a character of its own. Every "." of the name stays where it
// is among the characters. Returns the length, -1 when it does not fit.
int host_name_utf8(const char* s, size_t n, char* out, size_t size);
