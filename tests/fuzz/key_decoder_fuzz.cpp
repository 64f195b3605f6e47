// The fuzz target of the terminal key decoder: any bytes as a terminal would send them, with
// the ESC delay running out now and then, as chosen by the first byte. Every key that comes
// out has a data word and at most two console bytes, the roll keys none; the decoder never
// holds more of a sequence than it keeps, and a time-out always leaves it in the ground
// state.
#include "platform/term/key_decoder.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(const TermKey& k) {
    if (k.word == 0 || k.count > 2)
        std::abort();
}

void check_state(const KeyDecoder& d) {
    if (d.len > DECODE_SEQ_MAX + 1)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte: after which bytes the delay runs out (a mask of the position).
    const unsigned timeout_mask = data[0] & 0x0F;
    KeyDecoder d;
    decoder_reset(&d);
    TermKey k;
    for (size_t i = 1; i < size; ++i) {
        if (decoder_feed(&d, data[i], &k))
            check(k);
        check_state(d);
        if (decoder_pending(&d) && (i & timeout_mask) == 0) {
            if (decoder_timeout(&d, &k))
                check(k);
            if (decoder_pending(&d))
                std::abort();
        }
    }
    if (decoder_timeout(&d, &k))
        check(k);
    if (decoder_pending(&d))
        std::abort();
    return 0;
}
