// Code page 932 conversions through iconv, one converter per direction, opened on first use.
#include "platform/codepage.h"
#include "platform/sjis.h"

#include <cstring>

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

iconv_t from_euc_jp() {
    static iconv_t cd = open_converter("CP932", "EUC-JP-MS");
    return cd;
}

iconv_t from_euc_jisx0213() {
    static iconv_t cd = open_converter("CP932", "EUC-JISX0213");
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

} // namespace

int utf8_sequence_length(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

int decode_utf8(const char* s, size_t n, char32_t* c) {
    static constexpr char32_t MIN_FOR_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
    if (n == 0)
        return 0;
    auto lead = static_cast<uint8_t>(s[0]);
    int len = utf8_sequence_length(lead);
    if (len == 0 || static_cast<size_t>(len) > n)
        return 0;
    char32_t v = len == 1 ? lead : lead & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        auto t = static_cast<uint8_t>(s[i]);
        if ((t & 0xC0) != 0x80)
            return 0;
        v = v << 6 | (t & 0x3F);
    }
    if ((len > 1 && v < MIN_FOR_LENGTH[len]) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *c = v;
    return len;
}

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
    char32_t c = 0;
    if (decode_utf8(out, static_cast<size_t>(n), &c) != n)
        return 0;
    return c;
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

bool is_utf8(const char* s, size_t n) {
    char32_t c;
    for (size_t i = 0; i < n;) {
        int len = decode_utf8(s + i, n - i, &c);
        if (len == 0)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

namespace {
bool is_cp932(const char* s, size_t n) {
    char out[1024];
    return n * 3 < sizeof out && cp932_to_utf8(s, n, out, sizeof out) >= 0;
}

int keep_whole_characters(const char* s, size_t n, char* out, size_t size) {
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        char32_t c;
        auto len = static_cast<size_t>(decode_utf8(s + i, n - i, &c));
        if (len == 0) {
            bool pair = is_dos_lead_byte(static_cast<uint8_t>(s[i])) && i + 1 < n &&
                        is_dos_trail_byte(static_cast<uint8_t>(s[i + 1]));
            i += pair ? 2 : 1;
            continue;
        }
        if (w + len >= size)
            return -1;
        std::memcpy(out + w, s + i, len);
        w += len;
        i += len;
    }
    if (size == 0)
        return -1;
    out[w] = '\0';
    return static_cast<int>(w);
}
} // namespace

HostNameForm host_name_form(const char* s, size_t n) {
    if (is_utf8(s, n))
        return HostNameForm::utf8;
    return is_cp932(s, n) ? HostNameForm::cp932 : HostNameForm::broken;
}

int host_name_utf8(const char* s, size_t n, char* out, size_t size) {
    switch (host_name_form(s, n)) {
    case HostNameForm::utf8:
        if (n >= size)
            return -1;
        std::memcpy(out, s, n);
        out[n] = '\0';
        return static_cast<int>(n);
    case HostNameForm::cp932:
        return cp932_to_utf8(s, n, out, size);
    default:
        return keep_whole_characters(s, n, out, size);
    }
}

int euc_jp_to_cp932(const uint8_t* in, int len, bool x0213, uint8_t out[2]) {
    if (len < 2 || len > 3)
        return 0;
    char buf[4];
    int n = convert(x0213 ? from_euc_jisx0213() : from_euc_jp(), reinterpret_cast<const char*>(in),
                    static_cast<size_t>(len), buf, sizeof buf);
    if (n < 1 || n > 2)
        return 0;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(buf[i]);
    return n;
}
