// The -lh5- coder. The window holds the last 8 KiB before the place being coded and the bytes
// that follow it; each place is put on the chain of its first three bytes, and the longest
// earlier match within the window is looked for along that chain. A match is taken lazily:
// only when the place after it does not begin a longer one. Codes gather into blocks; a full
// block is sent with Huffman codes made from its own counts, its code lengths first.
#include "platform/dos/archive/lzh_encode.h"
#include "platform/mem.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {
constexpr int DICT_BITS = 13;
constexpr uint32_t DICT = 1u << DICT_BITS; // the farthest a match reaches back
constexpr uint32_t MAX_MATCH = 256;
constexpr uint32_t MIN_MATCH = 3;
constexpr int NC = 256 + MAX_MATCH - MIN_MATCH + 1; // the literals, then the match lengths
constexpr int NP = DICT_BITS + 1;                   // position slots: bits of the distance - 1
constexpr int NT = 19; // the code of code lengths: 0-2 runs of zeros, 3-18 the lengths 1-16
constexpr int CBIT = 9;
constexpr int PBIT = 4;
constexpr int TBIT = 5;
constexpr int MAX_CODE_BITS = 16;
constexpr int T_SPECIAL = 3; // after the third length of the code of code lengths, a run of
                             // up to three zeros in two bits

constexpr int HASH_BITS = 15;
constexpr uint32_t HASH_SIZE = 1u << HASH_BITS;
constexpr uint32_t CHUNK = 256 * 1024; // new bytes taken in between two moves of the window
constexpr uint32_t BUF_SIZE = DICT + 1 + CHUNK + MAX_MATCH;
constexpr uint32_t SLACK = 8; // bytes after the buffer that a comparison of eight may touch
// Places count from here, so that an empty chain entry (0) is always out of reach; each move
// of the window counts them back down.
constexpr uint32_t START = 2 * DICT;

constexpr int MAX_CHAIN = 256;        // earlier places tried for one match
constexpr uint32_t GOOD_MATCH = 32;   // after a match this long, the next place tries fewer
constexpr uint32_t LAZY_ENOUGH = 128; // a match this long is taken without trying the next
constexpr uint32_t BLOCK_CODES = LZH_BLOCK_CODES;
constexpr size_t OUT_BYTES = 65536;
} // namespace

struct LzhEncoder {
    LzhSink sink;
    void* context;
    uint64_t limit;
    uint64_t coded; // bytes handed to the sink
    int state;      // 0 coding, 1 past the limit, -1 the sink failed

    // The window: buf[0] is the place `base`; bytes up to `end` are in; places before `ins`
    // are on their chains; `pos` is the next place to code. A place left waiting for a look at
    // the one after it is pos - 1, with its match.
    uint32_t base, pos, end, ins;
    bool waiting;
    uint32_t wait_len, wait_dist;
    uint32_t head[HASH_SIZE];
    uint32_t prev[DICT];
    uint8_t buf[BUF_SIZE + SLACK];

    // The block being gathered: a literal or a match length per code, and the distance - 1
    // of each match.
    uint32_t codes;
    uint16_t code[BLOCK_CODES];
    uint16_t offset[BLOCK_CODES];
    uint32_t c_freq[NC], p_freq[NP], t_freq[NT];
    uint8_t c_len[NC], p_len[NP], t_len[NT];
    uint16_t c_code[NC], p_code[NP], t_code[NT];

    // Bits are sent first bit first; `bits` holds `nbits` not yet in `out`.
    uint64_t bits;
    int nbits;
    size_t out_len;
    uint8_t out[OUT_BYTES];
};

namespace {
// The output

void flush_out(LzhEncoder* e) {
    if (e->state != 0 || e->out_len == 0)
        return;
    if (e->coded + e->out_len > e->limit) {
        e->state = 1;
        return;
    }
    if (e->sink(e->context, e->out, e->out_len) != 0) {
        e->state = -1;
        return;
    }
    e->coded += e->out_len;
    e->out_len = 0;
}

void put_bits(LzhEncoder* e, int n, uint32_t value) {
    e->bits = (e->bits << n) | value;
    e->nbits += n;
    if (e->nbits < 32)
        return;
    e->nbits -= 32;
    const auto word = static_cast<uint32_t>(e->bits >> e->nbits);
    e->bits &= (uint64_t{1} << e->nbits) - 1;
    if (e->out_len + 4 > OUT_BYTES)
        flush_out(e);
    if (e->state != 0)
        return;
    uint8_t* p = e->out + e->out_len;
    p[0] = static_cast<uint8_t>(word >> 24);
    p[1] = static_cast<uint8_t>(word >> 16);
    p[2] = static_cast<uint8_t>(word >> 8);
    p[3] = static_cast<uint8_t>(word);
    e->out_len += 4;
    if (e->coded + e->out_len > e->limit)
        e->state = 1;
}

// The last bits, padded with zeros to a whole byte.
void flush_bits(LzhEncoder* e) {
    if (e->nbits % 8 != 0)
        put_bits(e, 8 - e->nbits % 8, 0);
    while (e->nbits > 0 && e->state == 0) {
        if (e->out_len == OUT_BYTES)
            flush_out(e);
        e->nbits -= 8;
        e->out[e->out_len++] = static_cast<uint8_t>(e->bits >> e->nbits);
    }
    e->bits = 0;
    flush_out(e);
}

// Huffman codes

// Minimum-redundancy code lengths, computed in place (Moffat and Katajainen): `a` holds `n`
// (two or more) frequencies in ascending order, and then the code length of each.
void lengths_in_place(uint32_t* a, int n) {
    int root = 0, leaf = 2;
    a[0] += a[1];
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        a[next] = a[a[next]] + 1;
    int avail = 1, used = 0, depth = 0;
    root = n - 2;
    int next = n - 1;
    while (avail > 0) {
        while (root >= 0 && static_cast<int>(a[root]) == depth) {
            ++used;
            --root;
        }
        while (avail > used) {
            a[next--] = static_cast<uint32_t>(depth);
            --avail;
        }
        avail = 2 * used;
        ++depth;
        used = 0;
    }
}

// The count of codes of each length made to fit MAX_CODE_BITS: the longer ones brought up to
// it, then codes moved one level down or up until the code is exactly complete again (the
// decoders take no other).
// count[MAX_CODE_BITS + 1] holds every code longer than that.
void fit_lengths(uint32_t (&count)[MAX_CODE_BITS + 2]) {
    count[MAX_CODE_BITS] += count[MAX_CODE_BITS + 1];
    count[MAX_CODE_BITS + 1] = 0;
    constexpr uint32_t FULL = 1u << MAX_CODE_BITS;
    uint32_t kraft = 0;
    for (int l = 1; l <= MAX_CODE_BITS; ++l)
        kraft += count[l] << (MAX_CODE_BITS - l);
    while (kraft > FULL) {
        int l = MAX_CODE_BITS - 1;
        while (count[l] == 0)
            --l;
        --count[l];
        ++count[l + 1];
        kraft -= 1u << (MAX_CODE_BITS - l - 1);
    }
    while (kraft < FULL) {
        int l = MAX_CODE_BITS;
        while (count[l] == 0 || (1u << (MAX_CODE_BITS - l)) > FULL - kraft)
            --l;
        --count[l];
        ++count[l - 1];
        kraft += 1u << (MAX_CODE_BITS - l);
    }
}

// Code lengths (none over MAX_CODE_BITS) and canonical codes for the `n` symbols of `freq`.
// Returns the symbol when at most one is used (a table then states it, and it takes no bits;
// 0 when none is used), else -1.
int make_code(const uint32_t* freq, int n, uint8_t* len, uint16_t* code) {
    int sym[NC];
    uint32_t a[NC];
    int used = 0;
    std::memset(len, 0, static_cast<size_t>(n));
    std::memset(code, 0, static_cast<size_t>(n) * sizeof *code);
    for (int i = 0; i < n; ++i)
        if (freq[i] > 0)
            sym[used++] = i;
    if (used <= 1)
        return used == 1 ? sym[0] : 0;
    std::sort(sym, sym + used,
              [freq](int x, int y) { return freq[x] != freq[y] ? freq[x] < freq[y] : x < y; });
    for (int i = 0; i < used; ++i)
        a[i] = freq[sym[i]];
    lengths_in_place(a, used);
    uint32_t count[MAX_CODE_BITS + 2] = {};
    uint32_t longest = a[0]; // the rarest symbol has the longest code
    for (int i = 0; i < used; ++i)
        ++count[std::min<uint32_t>(a[i], MAX_CODE_BITS + 1)];
    if (longest > MAX_CODE_BITS) {
        fit_lengths(count);
        int i = 0;
        for (int l = MAX_CODE_BITS; l >= 1; --l)
            for (uint32_t k = 0; k < count[l]; ++k)
                a[i++] = static_cast<uint32_t>(l);
    }
    for (int i = 0; i < used; ++i)
        len[sym[i]] = static_cast<uint8_t>(a[i]);
    uint16_t next[MAX_CODE_BITS + 2] = {};
    uint16_t per_len[MAX_CODE_BITS + 1] = {};
    for (int i = 0; i < n; ++i)
        ++per_len[len[i]];
    per_len[0] = 0;
    for (int l = 1; l <= MAX_CODE_BITS; ++l)
        next[l + 1] = static_cast<uint16_t>((next[l] + per_len[l]) << 1);
    for (int i = 0; i < n; ++i)
        if (len[i] > 0)
            code[i] = next[len[i]]++;
    return -1;
}

// A table of lengths in the form of the code of code lengths and of the position slots: the
// count, then each length in three bits (7 and more: 7, then a 1 for each one beyond, then a
// 0); after the entry `special`, two bits of zeros to skip.
void put_lengths(LzhEncoder* e, const uint8_t* len, int total, int nbit, int special) {
    int n = total;
    while (n > 0 && len[n - 1] == 0)
        --n;
    put_bits(e, nbit, static_cast<uint32_t>(n));
    for (int i = 0; i < n;) {
        const int k = len[i++];
        if (k <= 6)
            put_bits(e, 3, static_cast<uint32_t>(k));
        else
            put_bits(e, k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < n && len[i + zeros] == 0)
                ++zeros;
            put_bits(e, 2, static_cast<uint32_t>(zeros));
            i += zeros;
        }
    }
}

// A table of one symbol: a count of zero, then the symbol.
void put_single(LzhEncoder* e, int nbit, int symbol) {
    put_bits(e, nbit, 0);
    put_bits(e, nbit, static_cast<uint32_t>(symbol));
}

// The lengths of the literal and match-length code through the code of code lengths: counted
// into t_freq (`send` false), or sent.
void c_lengths(LzhEncoder* e, bool send) {
    int n = NC;
    while (n > 0 && e->c_len[n - 1] == 0)
        --n;
    auto emit = [e, send](int t) {
        if (send)
            put_bits(e, e->t_len[t], e->t_code[t]);
        else
            ++e->t_freq[t];
    };
    auto extra = [e, send](int nbit, int value) {
        if (send)
            put_bits(e, nbit, static_cast<uint32_t>(value));
    };
    if (send)
        put_bits(e, CBIT, static_cast<uint32_t>(n));
    for (int i = 0; i < n;) {
        const int k = e->c_len[i++];
        if (k != 0) {
            emit(k + 2);
            continue;
        }
        int zeros = 1;
        while (i < n && e->c_len[i] == 0) {
            ++i;
            ++zeros;
        }
        if (zeros <= 2) {
            for (int z = 0; z < zeros; ++z)
                emit(0);
        } else if (zeros <= 18) {
            emit(1);
            extra(4, zeros - 3);
        } else if (zeros == 19) {
            emit(0);
            emit(1);
            extra(4, 15);
        } else {
            emit(2);
            extra(CBIT, zeros - 20);
        }
    }
}

int slot_of(uint32_t offset) {
    return offset == 0 ? 0 : static_cast<int>(std::bit_width(offset));
}

// Sends the gathered block: its count of codes, its three tables, its codes.
void send_block(LzhEncoder* e) {
    if (e->codes == 0 || e->state != 0)
        return;
    const int c_one = make_code(e->c_freq, NC, e->c_len, e->c_code);
    if (c_one >= 0) {
        // The format can state a lone literal or length as a table of one symbol, but not
        // every decoder takes that form there (libarchive's refuses it): the symbol gets a
        // code of one bit instead, beside a neighbour that is never sent.
        const int other = c_one == 0 ? 1 : c_one - 1;
        e->c_len[c_one] = e->c_len[other] = 1;
        e->c_code[std::min(c_one, other)] = 0;
        e->c_code[std::max(c_one, other)] = 1;
    }
    const int p_one = make_code(e->p_freq, NP, e->p_len, e->p_code);
    put_bits(e, 16, e->codes);
    std::memset(e->t_freq, 0, sizeof e->t_freq);
    c_lengths(e, false);
    const int t_one = make_code(e->t_freq, NT, e->t_len, e->t_code);
    if (t_one >= 0)
        put_single(e, TBIT, t_one);
    else
        put_lengths(e, e->t_len, NT, TBIT, T_SPECIAL);
    c_lengths(e, true);
    if (p_one >= 0)
        put_single(e, PBIT, p_one);
    else
        put_lengths(e, e->p_len, NP, PBIT, -1);
    for (uint32_t i = 0; i < e->codes && e->state == 0; ++i) {
        const int c = e->code[i];
        put_bits(e, e->c_len[c], e->c_code[c]);
        if (c < 256)
            continue;
        const uint32_t off = e->offset[i];
        const int s = slot_of(off);
        put_bits(e, e->p_len[s], e->p_code[s]);
        if (s > 1)
            put_bits(e, s - 1, off - (1u << (s - 1)));
    }
    e->codes = 0;
    std::memset(e->c_freq, 0, sizeof e->c_freq);
    std::memset(e->p_freq, 0, sizeof e->p_freq);
}

void put_literal(LzhEncoder* e, uint8_t byte) {
    e->code[e->codes++] = byte;
    ++e->c_freq[byte];
    if (e->codes == BLOCK_CODES)
        send_block(e);
}

void put_match(LzhEncoder* e, uint32_t len, uint32_t dist) {
    const auto c = static_cast<uint16_t>(256 + len - MIN_MATCH);
    const uint32_t off = dist - 1;
    e->code[e->codes] = c;
    e->offset[e->codes++] = static_cast<uint16_t>(off);
    ++e->c_freq[c];
    ++e->p_freq[slot_of(off)];
    if (e->codes == BLOCK_CODES)
        send_block(e);
}

// Matches

uint32_t hash_at(const uint8_t* p) {
    const uint32_t v = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Puts every place before `upto` on its chain, as far as three bytes of it are in.
void insert_upto(LzhEncoder* e, uint32_t upto) {
    while (e->ins < upto && e->ins + MIN_MATCH <= e->end) {
        const uint32_t h = hash_at(e->buf + (e->ins - e->base));
        e->prev[e->ins & (DICT - 1)] = e->head[h];
        e->head[h] = e->ins;
        ++e->ins;
    }
}

// How many of the first `max` bytes of `a` and `b` agree (both may be read eight at a time up
// to SLACK bytes past `max`).
uint32_t agreeing(const uint8_t* a, const uint8_t* b, uint32_t max) {
    uint32_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n < max) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y)
                return std::min(max, n + static_cast<uint32_t>(std::countr_zero(x ^ y) / 8));
            n += 8;
        }
        return max;
    }
    while (n < max && a[n] == b[n])
        ++n;
    return n;
}

// The longest match for the place `pos` among at most `tries` earlier places on its chain:
// its length (below MIN_MATCH when there is none) and distance.
uint32_t longest_match(const LzhEncoder* e, uint32_t pos, int tries, uint32_t* dist) {
    const uint32_t max = std::min(MAX_MATCH, e->end - pos);
    if (max < MIN_MATCH)
        return 0;
    const uint8_t* cur = e->buf + (pos - e->base);
    uint32_t best = MIN_MATCH - 1;
    uint32_t cand = e->head[hash_at(cur)];
    for (; tries > 0 && pos - cand <= DICT; --tries) {
        const uint8_t* m = e->buf + (cand - e->base);
        if (m[best] == cur[best] && m[0] == cur[0] && m[1] == cur[1]) {
            const uint32_t len = agreeing(cur, m, max);
            if (len > best) {
                best = len;
                *dist = pos - cand;
                if (len == max)
                    break;
            }
        }
        cand = e->prev[cand & (DICT - 1)];
    }
    return best >= MIN_MATCH ? best : 0;
}

// Codes places while a whole longest match can be seen past them, or to the end of the data
// when `last`.
void parse(LzhEncoder* e, bool last) {
    while (e->state == 0 && e->pos < e->end && (last || e->end - e->pos >= MAX_MATCH)) {
        insert_upto(e, e->pos);
        uint32_t len = 0, dist = 0;
        if (!e->waiting || e->wait_len < LAZY_ENOUGH) {
            const int tries = e->waiting && e->wait_len >= GOOD_MATCH ? MAX_CHAIN / 4 : MAX_CHAIN;
            len = longest_match(e, e->pos, tries, &dist);
        }
        if (e->waiting) {
            if (e->wait_len >= MIN_MATCH && e->wait_len >= len) {
                put_match(e, e->wait_len, e->wait_dist);
                e->pos += e->wait_len - 1;
                e->waiting = false;
                continue;
            }
            put_literal(e, e->buf[e->pos - 1 - e->base]);
        }
        e->waiting = true;
        e->wait_len = len;
        e->wait_dist = dist;
        ++e->pos;
    }
    if (last && e->waiting && e->pos >= e->end && e->state == 0) {
        // Nothing follows the waiting place: its match, when it has one, is as long as it
        // can be.
        if (e->wait_len >= MIN_MATCH)
            put_match(e, e->wait_len, e->wait_dist);
        else
            put_literal(e, e->buf[e->pos - 1 - e->base]);
        e->waiting = false;
    }
}

// Moves the window down to the 8 KiB (and the waiting place) before `pos`, and counts the
// places down with it by whole windows (so that each keeps its entry of `prev`), back to
// START and a little past: chain entries that fall below it are out of reach, and become empty.
void slide(LzhEncoder* e) {
    const uint32_t from = e->pos - DICT - 1;
    std::memmove(e->buf, e->buf + (from - e->base), e->end - from);
    const uint32_t delta = (from - START) & ~(DICT - 1);
    for (uint32_t& v : e->head)
        v = v > delta ? v - delta : 0;
    for (uint32_t& v : e->prev)
        v = v > delta ? v - delta : 0;
    e->base = from - delta;
    e->pos -= delta;
    e->end -= delta;
    e->ins -= delta;
}
} // namespace

LzhEncoder* lzh_encoder_new() {
    void* block = mem_alloc(sizeof(LzhEncoder));
    if (!block)
        return nullptr;
    auto* e = new (block) LzhEncoder;
    lzh_encode_start(e, nullptr, nullptr, 0);
    return e;
}

void lzh_encoder_free(LzhEncoder* e) {
    if (e)
        e->~LzhEncoder();
    mem_free(e);
}

void lzh_encode_start(LzhEncoder* e, LzhSink sink, void* context, uint64_t limit) {
    e->sink = sink;
    e->context = context;
    e->limit = limit;
    e->coded = 0;
    e->state = 0;
    e->base = e->pos = e->end = e->ins = START;
    e->waiting = false;
    e->wait_len = e->wait_dist = 0;
    std::memset(e->head, 0, sizeof e->head);
    std::memset(e->prev, 0, sizeof e->prev);
    std::memset(e->buf + BUF_SIZE, 0, SLACK);
    e->codes = 0;
    std::memset(e->c_freq, 0, sizeof e->c_freq);
    std::memset(e->p_freq, 0, sizeof e->p_freq);
    e->bits = 0;
    e->nbits = 0;
    e->out_len = 0;
}

int lzh_encode(LzhEncoder* e, const void* data, size_t n) {
    auto* in = static_cast<const uint8_t*>(data);
    while (n > 0 && e->state == 0) {
        if (e->end - e->base == BUF_SIZE)
            slide(e);
        const size_t room = BUF_SIZE - (e->end - e->base);
        const size_t take = std::min(n, room);
        std::memcpy(e->buf + (e->end - e->base), in, take);
        e->end += static_cast<uint32_t>(take);
        in += take;
        n -= take;
        parse(e, false);
    }
    return e->state;
}

int lzh_encode_finish(LzhEncoder* e, uint64_t* coded) {
    parse(e, true);
    send_block(e);
    flush_bits(e);
    if (e->state == 0)
        *coded = e->coded;
    return e->state;
}
