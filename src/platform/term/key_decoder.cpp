// The terminal key decoder: bytes of ECMA-48 key sequences and UTF-8 text to keys of the
// emulated keyboard. The escape sequences it knows are the tables below; every other
// sequence is recognised by its shape only, so that it can be dropped whole.
#include "platform/term/key_decoder.h"

#include "platform/codepage.h"
#include "platform/pc98/keyboard.h"
#include "platform/sjis.h"

namespace {
enum State : uint8_t {
    GROUND,
    ESCAPE,     // ESC seen: a lone ESC, an Alt pair or the start of a sequence
    ESC_ESC,    // ESC ESC: Alt with Esc, or Alt with a key that sends a sequence
    CSI,        // ESC [ and its parameter bytes
    SS3,        // ESC O and its parameter bytes
    STRING,     // ESC ] or ESC P: a control string up to BEL or ESC backslash
    STRING_ESC, // ESC inside a control string
    SKIP,       // raw bytes of a report to pass over (`need` of them)
    UTF8,       // a UTF-8 character with `need` continuation bytes to come
    PASTE,      // pasted text, up to the end mark
};

constexpr uint8_t ESC = 0x1B;

// Data words: the PC-9801 scan code of the key where the host names the key, else scan
// code 0 and the character code alone.
constexpr TermKey byte_key(uint8_t word_scan, uint8_t b) {
    return {static_cast<uint16_t>(word_scan << 8 | b), {b, 0}, 1};
}

constexpr TermKey AT_UP = {0x3A0B, {0xE0, 0x48}, 2};
constexpr TermKey AT_DOWN = {0x3D0A, {0xE0, 0x50}, 2};
constexpr TermKey AT_LEFT = {0x3B08, {0xE0, 0x4B}, 2};
constexpr TermKey AT_RIGHT = {0x3C0C, {0xE0, 0x4D}, 2};
constexpr TermKey AT_HOME = {0x3E1A, {0xE0, 0x47}, 2};
// End: the PC/AT code; the PC-9801 keyboard has no End key, its HELP key stands there.
constexpr TermKey AT_END = {0x3F00, {0xE0, 0x4F}, 2};
constexpr TermKey ESC_D = {0x397F, {ESC, 'D'}, 2};
constexpr TermKey ROLL_UP = {0x3600, {0, 0}, 0};
constexpr TermKey ROLL_DOWN = {0x3700, {0, 0}, 0};
constexpr TermKey BACKSPACE = byte_key(0x0E, 0x08);
constexpr TermKey TAB = byte_key(0x0F, 0x09);
constexpr TermKey ENTER = byte_key(0x1C, 0x0D);
constexpr TermKey ESC_ALONE = byte_key(0x00, ESC);
constexpr TermKey SPACE = byte_key(0x34, ' ');
constexpr TermKey PASTE_KEY = {SCAN_WORD_PASTE, {0, 0}, 0};

// Bracketed paste: CSI 200 ~ begins the pasted text, this mark ends it.
constexpr int PASTE_BEGIN = 200;
constexpr uint8_t PASTE_END[] = {ESC, '[', '2', '0', '1', '~'};
constexpr int PASTE_END_LEN = sizeof PASTE_END;

// One escape sequence: its final byte and its first number (-1: any, modifiers included).
struct SeqKey {
    uint8_t final;
    int16_t number;
    TermKey key;
};

// ESC [ ... final. Home is CSI H, CSI 1 ~ or CSI 7 ~ depending on the terminal, End CSI F,
// CSI 4 ~ or CSI 8 ~; the lower-case finals are the shifted cursor keys of some terminals.
constexpr SeqKey CSI_KEYS[] = {
    {'A', -1, AT_UP},    {'B', -1, AT_DOWN}, {'C', -1, AT_RIGHT}, {'D', -1, AT_LEFT},
    {'a', -1, AT_UP},    {'b', -1, AT_DOWN}, {'c', -1, AT_RIGHT}, {'d', -1, AT_LEFT},
    {'H', -1, AT_HOME},  {'~', 1, AT_HOME},  {'~', 7, AT_HOME},   {'F', -1, AT_END},
    {'~', 4, AT_END},    {'~', 8, AT_END},   {'~', 3, ESC_D},     {'~', 5, ROLL_UP},
    {'~', 6, ROLL_DOWN},
};

// ESC O ... final: the cursor keys in application mode, and the keypad in application
// mode, whose keys give the characters on their caps.
constexpr SeqKey SS3_KEYS[] = {
    {'A', -1, AT_UP},   {'B', -1, AT_DOWN}, {'C', -1, AT_RIGHT}, {'D', -1, AT_LEFT},
    {'a', -1, AT_UP},   {'b', -1, AT_DOWN}, {'c', -1, AT_RIGHT}, {'d', -1, AT_LEFT},
    {'H', -1, AT_HOME}, {'F', -1, AT_END},  {'M', -1, ENTER},
};
constexpr char KEYPAD_FINALS[] = "jklmnopqrstuvwxyX";
constexpr char KEYPAD_CHARS[] = "*+,-./0123456789=";

void go(KeyDecoder* d, State s) {
    d->state = s;
    d->len = 0;
    d->need = 0;
}

void hold(KeyDecoder* d, uint8_t b) {
    if (d->len < DECODE_SEQ_MAX)
        d->seq[d->len] = b;
    if (d->len <= DECODE_SEQ_MAX)
        ++d->len;
}

// The first number of the parameters, -1 when there is none; -2 for a private sequence
// (a leading < = > or ?: mouse reports and answers to queries) or one too long to keep.
int first_number(const KeyDecoder* d) {
    if (d->len > DECODE_SEQ_MAX)
        return -2;
    if (d->len > 0 && d->seq[0] >= '<' && d->seq[0] <= '?')
        return -2;
    int n = -1;
    for (int i = 0; i < d->len && d->seq[i] >= '0' && d->seq[i] <= '9'; ++i)
        n = n > 999 ? 9999 : (n < 0 ? 0 : n * 10) + (d->seq[i] - '0');
    return n;
}

int lookup(const SeqKey* table, int size, uint8_t final, int number, TermKey* out) {
    if (number == -2)
        return 0;
    for (int i = 0; i < size; ++i) {
        const SeqKey& k = table[i];
        if (k.final == final && (k.number == -1 || k.number == number)) {
            *out = k.key;
            return 1;
        }
    }
    return 0;
}

// A key of the ground state for a control byte or printable ASCII.
int ground_key(uint8_t b, TermKey* out) {
    if (b == 0x00)
        return 0; // NUL would end the text of a line being edited
    if (b == 0x08 || b == 0x7F)
        *out = BACKSPACE;
    else if (b == 0x0D || b == 0x0A)
        *out = ENTER;
    else if (b == 0x09)
        *out = TAB;
    else if (b == ' ')
        *out = SPACE;
    else
        *out = byte_key(0, b);
    return 1;
}

// The finished character in seq as a key of its code page 932 bytes; 0 when it is
// malformed, a control character, or has no code page 932 form that the screen can show.
int utf8_key(const KeyDecoder* d, TermKey* out) {
    char32_t c = 0;
    int n = d->len;
    if (n < 2 ||
        decode_utf8(reinterpret_cast<const char*>(d->seq), static_cast<size_t>(n), &c) != n ||
        c < 0xA0)
        return 0;
    uint8_t cp[2];
    int got = unicode_to_cp932(c, cp);
    bool single = got == 1 && cp[0] >= 0xA1 && cp[0] <= 0xDF;
    bool ascii = got == 1 && cp[0] >= 0x20 && cp[0] <= 0x7E;
    bool dbcs = got == 2 && is_dos_lead_byte(cp[0]);
    if (!single && !ascii && !dbcs)
        return 0;
    *out = byte_key(0, cp[0]);
    if (dbcs) {
        out->bytes[1] = cp[1];
        out->count = 2;
    }
    return 1;
}

int feed_ground(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (b == ESC) {
        go(d, ESCAPE);
        return 0;
    }
    if (b < 0x80)
        return ground_key(b, out);
    int more = utf8_sequence_length(b) - 1;
    if (more <= 0)
        return 0;
    go(d, UTF8);
    hold(d, b);
    d->need = static_cast<uint8_t>(more);
    return 0;
}

// After ESC: a sequence introducer, ESC again, an Alt pair, or Alt with a key that has no
// ESC pair (a control key, a non-ASCII character), which gives that key alone.
int feed_escape(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (b == '[' || b == 'O') {
        go(d, b == '[' ? CSI : SS3);
        return 0;
    }
    if (b == ']' || b == 'P') {
        go(d, STRING);
        d->need = b;
        return 0;
    }
    if (b == ESC) {
        go(d, ESC_ESC);
        return 0;
    }
    go(d, GROUND);
    if (b >= 0x20 && b < 0x7F) {
        *out = {b, {ESC, b}, 2};
        return 1;
    }
    return feed_ground(d, b, out);
}

// After ESC ESC: Alt held with a key that sends ESC itself. The two escapes count as one,
// so Alt+Up (ESC ESC [ A in some terminals) is Up, as Alt on a cursor key is ignored, and
// Alt+Esc is Esc; a third ESC gives one Esc and starts over.
int feed_esc_esc(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (b == ESC) {
        *out = ESC_ALONE;
        return 1;
    }
    go(d, ESCAPE);
    return feed_escape(d, b, out);
}

int finish_sequence(KeyDecoder* d, uint8_t b, TermKey* out);

// True when what the sequence holds so far is one number and nothing else.
bool held_plain_number(const KeyDecoder* d) {
    if (d->len == 0 || d->len > DECODE_SEQ_MAX)
        return false;
    for (int i = 0; i < d->len; ++i)
        if (d->seq[i] < '0' || d->seq[i] > '9')
            return false;
    return true;
}

// Parameter and intermediate bytes are held, a final byte ends the sequence; any other byte
// breaks it off and is taken afresh.
int feed_sequence(KeyDecoder* d, uint8_t b, TermKey* out) {
    // rxvt ends its Shift forms with '$' (ESC [ 5 $), a byte that is otherwise an
    // intermediate: after a plain number it is the final byte.
    if (b == '$' && d->state == CSI && held_plain_number(d))
        return finish_sequence(d, b, out);
    if (b >= 0x20 && b <= 0x3F) {
        hold(d, b);
        return 0;
    }
    if (b < 0x40 || b > 0x7E) {
        go(d, GROUND);
        return feed_ground(d, b, out);
    }
    bool csi = d->state == CSI;
    if (csi && d->len == 0 && (b == '[' || b == 'M')) {
        // ESC [ [ x: a function key of the Linux console; ESC [ M b x y: a mouse report.
        go(d, SKIP);
        d->need = b == '[' ? 1 : 3;
        return 0;
    }
    return finish_sequence(d, b, out);
}

// The final byte `b` ends the sequence held so far: the key it names, if any.
int finish_sequence(KeyDecoder* d, uint8_t b, TermKey* out) {
    bool csi = d->state == CSI;
    int number = first_number(d);
    go(d, GROUND);
    if (csi && b == '~' && number == PASTE_BEGIN) {
        d->state = PASTE;
        d->paste_len = 0;
        return 0;
    }
    uint8_t final = csi && (b == '^' || b == '$' || b == '@') ? '~' : b;
    if (csi)
        return lookup(CSI_KEYS, sizeof CSI_KEYS / sizeof *CSI_KEYS, final, number, out);
    for (int i = 0; KEYPAD_FINALS[i]; ++i) {
        if (KEYPAD_FINALS[i] == final && number != -2) {
            *out = byte_key(0, static_cast<uint8_t>(KEYPAD_CHARS[i]));
            return 1;
        }
    }
    return lookup(SS3_KEYS, sizeof SS3_KEYS / sizeof *SS3_KEYS, final, number, out);
}

int feed_string(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (d->state == STRING_ESC) {
        if (b == '\\') {
            go(d, GROUND);
            return 0;
        }
        go(d, ESCAPE);
        return feed_escape(d, b, out);
    }
    if (b == 0x07 || b == 0x18 || b == 0x1A)
        go(d, GROUND);
    else if (b == ESC)
        d->state = STRING_ESC;
    else if (d->len <= DECODE_SEQ_MAX)
        ++d->len;
    return 0;
}

void keep_pasted(KeyDecoder* d, uint8_t b) {
    if (d->paste_len < DECODE_PASTE_MAX)
        d->paste[d->paste_len++] = b;
}

// Pasted bytes are kept until the end mark; bytes that began to look like the mark and then
// did not are pasted text too.
int feed_paste(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (b == PASTE_END[d->len]) {
        if (++d->len < PASTE_END_LEN)
            return 0;
        go(d, GROUND);
        *out = PASTE_KEY;
        return 1;
    }
    for (int i = 0; i < d->len; ++i)
        keep_pasted(d, PASTE_END[i]);
    d->len = 0;
    if (b == PASTE_END[0]) {
        d->len = 1;
        return 0;
    }
    keep_pasted(d, b);
    return 0;
}

int feed_utf8(KeyDecoder* d, uint8_t b, TermKey* out) {
    if (b < 0x80 || b > 0xBF) {
        go(d, GROUND);
        return feed_ground(d, b, out);
    }
    hold(d, b);
    if (--d->need > 0)
        return 0;
    int n = utf8_key(d, out);
    go(d, GROUND);
    return n;
}
} // namespace

void decoder_reset(KeyDecoder* d) {
    go(d, GROUND);
}

int decoder_feed(KeyDecoder* d, uint8_t byte, TermKey* out) {
    switch (d->state) {
    case ESCAPE:
        return feed_escape(d, byte, out);
    case ESC_ESC:
        return feed_esc_esc(d, byte, out);
    case CSI:
    case SS3:
        return feed_sequence(d, byte, out);
    case STRING:
    case STRING_ESC:
        return feed_string(d, byte, out);
    case SKIP:
        if (--d->need == 0)
            go(d, GROUND);
        return 0;
    case UTF8:
        return feed_utf8(d, byte, out);
    case PASTE:
        return feed_paste(d, byte, out);
    default:
        return feed_ground(d, byte, out);
    }
}

int decoder_pending(const KeyDecoder* d) {
    return d->state != GROUND ? 1 : 0;
}

int decoder_in_paste(const KeyDecoder* d) {
    return d->state == PASTE ? 1 : 0;
}

const uint8_t* decoder_paste(const KeyDecoder* d, int* length) {
    *length = d->paste_len;
    return d->paste;
}

int decoder_timeout(KeyDecoder* d, TermKey* out) {
    State s = static_cast<State>(d->state);
    if (s == PASTE) {
        for (int i = 0; i < d->len; ++i)
            keep_pasted(d, PASTE_END[i]);
        go(d, GROUND);
        *out = PASTE_KEY;
        return 1;
    }
    bool bare = d->len == 0;
    uint8_t introducer = s == CSI ? '[' : s == SS3 ? 'O' : d->need;
    go(d, GROUND);
    if (s == ESCAPE || s == ESC_ESC) {
        *out = ESC_ALONE;
        return 1;
    }
    if (!bare || (s != CSI && s != SS3 && s != STRING))
        return 0;
    // Only the introducer came: it was Alt with that key.
    *out = {introducer, {ESC, introducer}, 2};
    return 1;
}
