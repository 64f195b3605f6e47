// Code page 932 conversions through iconv, one converter per direction, opened on first use.
#include "platform/codepage.h"

#include <iconv.h>

namespace {
iconv_t open_converter(const char* to, const char* from) {
    return iconv_open(to, from);
}

iconv_t to_utf8() {
    static iconv_t cd = open_converter("UTF-8", "CP932");
    return cd;
}

iconv_t from_utf8() {
    static iconv_t cd = open_converter("CP932", "UTF-8");
    return cd;
}

int convert(iconv_t cd, const char* in, size_t len, char* out, size_t size) {
    if (cd == reinterpret_cast<iconv_t>(-1) || size == 0)
        return -1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t left = len;
    size_t room = size - 1;
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1))
        return -1;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1))
        return -1;
    *dst = '\0';
    return static_cast<int>(dst - out);
}

// Decodes one UTF-8 character at the start of `s` (n bytes); 0 when malformed.
char32_t decode_utf8(const unsigned char* s, int n) {
    if (n == 1)
        return s[0] < 0x80 ? s[0] : 0;
    char32_t c = s[0] & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i)
        c = c << 6 | (s[i] & 0x3F);
    return c;
}
} // namespace

int encode_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

int cp932_to_utf8(const char* in, size_t len, char* out, size_t size) {
    return convert(to_utf8(), in, len, out, size);
}

int utf8_to_cp932(const char* in, size_t len, char* out, size_t size) {
    return convert(from_utf8(), in, len, out, size);
}

char32_t cp932_code_to_unicode(uint16_t code) {
    char in[2];
    size_t len = 0;
    if (code >= 0x100)
        in[len++] = static_cast<char>(code >> 8);
    in[len++] = static_cast<char>(code & 0xFF);
    char out[8];
    int n = cp932_to_utf8(in, len, out, sizeof out);
    if (n <= 0)
        return 0;
    int expect = (out[0] & 0x80) == 0      ? 1
                 : (out[0] & 0xE0) == 0xC0 ? 2
                 : (out[0] & 0xF0) == 0xE0 ? 3
                                           : 4;
    if (n != expect)
        return 0;
    return decode_utf8(reinterpret_cast<const unsigned char*>(out), n);
}

int unicode_to_cp932(char32_t c, uint8_t out[2]) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    char in[4];
    int len = encode_utf8(c, in);
    char buf[4];
    int n = utf8_to_cp932(in, static_cast<size_t>(len), buf, sizeof buf);
    if (n < 1 || n > 2)
        return 0;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(buf[i]);
    return n;
}
