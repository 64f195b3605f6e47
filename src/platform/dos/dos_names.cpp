// DOS (8.3) names for host names: the names that keep their spelling, the aliases of all
// others, and the conversion of a typed Shift-JIS name into a host name.
#include "platform/dos/dos_names.h"
#include "platform/codepage.h"

#include <climits>
#include <cstring>

namespace {
constexpr size_t ALIAS_START_BYTES = 3; // readable start of an alias: base 3 + "~" + 4
constexpr size_t ALIAS_HASH_DIGITS = 4;
constexpr size_t EXT_BYTES = 3;
constexpr size_t HOST_READING_BYTES = 1024; // a host name of up to 255 bytes, read as UTF-8

// Single bytes MS-DOS refuses in a name, and those the screen would take for the start of a
// double-byte character although code page 932 has no such character.
bool is_forbidden_single(uint8_t b) {
    if (b < 0x21 || b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD)
        return true;
    return std::strchr("\"*+,/:;<=>?[\\]|", b) != nullptr;
}

bool all_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The host name as code page 932 when it converts there and back to the very same bytes.
bool round_trip(const std::string& host, char* out, size_t size, size_t* len) {
    if (all_ascii(host)) {
        if (host.size() >= size)
            return false;
        std::memcpy(out, host.c_str(), host.size() + 1);
        *len = host.size();
        return true;
    }
    int n = utf8_to_cp932(host.data(), host.size(), out, size);
    if (n < 0)
        return false;
    char back[64];
    int m = cp932_to_utf8(out, static_cast<size_t>(n), back, sizeof back);
    if (m < 0 || static_cast<size_t>(m) != host.size() ||
        std::memcmp(back, host.data(), host.size()))
        return false;
    *len = static_cast<size_t>(n);
    return true;
}

// The Shift-JIS bytes of one character that a DOS name may hold and that converts back to
// the same character; 0 when there are none.
int name_char_bytes(char32_t c, uint8_t out[2]) {
    if (c < 0x80) {
        if (c == '.' || is_forbidden_single(static_cast<uint8_t>(c)))
            return 0;
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    int n = unicode_to_cp932(c, out);
    if (n == 0)
        return 0;
    uint16_t code = n == 1 ? out[0] : static_cast<uint16_t>(out[0] << 8 | out[1]);
    if (cp932_code_to_unicode(code) != c)
        return 0;
    if (n == 1 && (out[0] < 0xA1 || out[0] > 0xDF))
        return 0;
    return n;
}

// The characters of `part` that a DOS name can hold, up to `limit` bytes, never splitting a
// double-byte character; the others are left out.
std::string readable(const std::string& part, size_t limit) {
    std::string out;
    size_t i = 0;
    while (i < part.size() && out.size() < limit) {
        char32_t c = 0;
        auto n = static_cast<size_t>(decode_utf8(part.data() + i, part.size() - i, &c));
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        uint8_t bytes[2];
        int m = name_char_bytes(c, bytes);
        if (m == 0)
            continue;
        if (out.size() + static_cast<size_t>(m) > limit)
            break;
        out.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(m));
    }
    return out;
}

// FNV-1a over the host bytes, then over the salt, so that each salt gives another hash.
uint32_t name_hash(const std::string& host, unsigned salt) {
    uint32_t h = 2166136261u;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 16777619u;
    };
    for (unsigned char c : host)
        mix(c);
    for (unsigned s = salt; s != 0; s >>= 8)
        mix(static_cast<uint8_t>(s & 0xFF));
    return h;
}

std::string base36(uint32_t v, size_t digits) {
    static const char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out(digits, '0');
    for (size_t i = digits; i-- > 0; v /= 36)
        out[i] = DIGITS[v % 36];
    return out;
}

// The alias is made from the name as it reads (host_name_utf8), whole characters only, and
// its hash from the host bytes themselves.
void make_alias(const std::string& host, unsigned salt, char out[DOS_NAME_BYTES]) {
    char reading[HOST_READING_BYTES];
    int n = host_name_utf8(host.data(), host.size(), reading, sizeof reading);
    std::string text = n > 0 ? std::string(reading, static_cast<size_t>(n)) : std::string();
    // Whether there is an extension is the host name's own matter, even when the reading kept
    // nothing of its base; the reading has the same dots, the leading ones first.
    size_t start = host.find_first_not_of('.');
    if (start == std::string::npos)
        start = host.size();
    size_t dot = host.rfind('.');
    bool has_ext = dot != std::string::npos && dot > start;
    size_t read_dot = text.rfind('.');
    std::string base = start > text.size()
                           ? std::string()
                           : text.substr(start, has_ext ? read_dot - start : std::string::npos);
    std::string ext = has_ext ? readable(text.substr(read_dot + 1), EXT_BYTES) : "";
    std::string alias =
        readable(base, ALIAS_START_BYTES) + "~" + base36(name_hash(host, salt), ALIAS_HASH_DIGITS);
    if (!ext.empty())
        alias += "." + ext;
    std::memcpy(out, alias.c_str(), alias.size() + 1);
}

// The own spelling of a host name: its code page 932 form when it is UTF-8 that converts
// there and back to the very same bytes, or its bytes as they stand when they are code page
// 932 already; either way only when that is a valid 8.3 name.
bool own_spelling(const std::string& host, char out[DOS_NAME_BYTES]) {
    char sjis[DOS_NAME_BYTES];
    size_t len = 0;
    if (host.size() >= DOS_NAME_BYTES * 3)
        return false;
    switch (host_name_form(host.data(), host.size())) {
    case HostNameForm::utf8:
        if (!round_trip(host, sjis, sizeof sjis, &len))
            return false;
        break;
    case HostNameForm::cp932:
        if (host.size() >= sizeof sjis)
            return false;
        len = host.size();
        std::memcpy(sjis, host.c_str(), len + 1);
        break;
    default:
        return false;
    }
    if (!is_valid_dos_name(sjis, len))
        return false;
    std::memcpy(out, sjis, len + 1);
    return true;
}
} // namespace

bool is_valid_dos_name(const char* s, size_t len) {
    if (len == 0 || s[0] == '.')
        return false;
    size_t base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < len; ++i) {
        auto b = static_cast<uint8_t>(s[i]);
        size_t width = 1;
        if (is_dos_lead_byte(b)) {
            if (i + 1 >= len || !is_dos_trail_byte(static_cast<uint8_t>(s[i + 1])))
                return false;
            width = 2;
            ++i;
        } else if (b == '.') {
            if (dot)
                return false;
            dot = true;
            continue;
        } else if (is_forbidden_single(b)) {
            return false;
        }
        (dot ? ext : base) += width;
    }
    return base >= 1 && base <= 8 && (!dot || (ext >= 1 && ext <= 3));
}

bool dos_name_of(const std::string& host, unsigned salt, char out[DOS_NAME_BYTES]) {
    if (salt == 0 && own_spelling(host, out))
        return true;
    make_alias(host, salt, out);
    return false;
}

void fold_dos_key(char* s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        auto b = static_cast<uint8_t>(s[i]);
        if (is_dos_lead_byte(b))
            ++i;
        else if (b >= 'a' && b <= 'z')
            s[i] = static_cast<char>(b - 'a' + 'A');
    }
}

std::string dos_key(const char* s, size_t len) {
    std::string key(s, len);
    fold_dos_key(key.data(), len);
    return key;
}

int host_name_for_typed(const char* sjis, size_t len, char* out, size_t size) {
    if (len == 0 || (len == 1 && sjis[0] == '.') || (len == 2 && sjis[0] == '.' && sjis[1] == '.'))
        return -1;
    for (size_t i = 0; i < len; ++i) {
        auto b = static_cast<uint8_t>(sjis[i]);
        if (is_dos_lead_byte(b))
            ++i;
        else if (b < 0x20 || b == 0x7F || b == '/' || b == '\\' || b == '*' || b == '?')
            return -1;
    }
    int n = cp932_to_utf8(sjis, len, out, size);
    if (n <= 0 || n > NAME_MAX)
        return -1;
    return n;
}
