// Fuzz target: messages with random atom lists sent to a quillon.play~ box (its own messages
// and attributes, and unknown ones). Nothing may crash, and every stored value must stay in
// the range its setter keeps it in.
#include "max/max_host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An input byte modulo the table's length picks an entry, so inserting or moving names changes
// what saved inputs send.
const char *const kSelectors[] = {
    "channels", "windowsize", "fftover", "oversamp", "transients", "shapeinv", "stereopres",
    "enable-transpose", "transpose", "transmode", "mintrans", "maxtrans", "envpres", "enable-envtrans",
    "envtrans", "enable-envscale", "envscale", "envwarp", "envmode", "maxfreq", "lpcorder", "enable-remix",
    "remix", "sinmode", "stretch", "speed", "bufferindex", "audio", "set", "reset", "stop", "begin", "end",
    "getchannels", "getwindowsize", "getfftover", "getoversamp", "gettransients", "getshapeinv",
    "getstereopres", "gettranspose", "gettransmode", "getmintrans", "getmaxtrans", "getenvpres",
    "getenvtrans", "getenvscale", "getenvmode", "getmaxfreq", "getlpcorder", "getremix", "getsinmode",
    "getstretch", "getlatency", "notify", "dsp64", "cross", "morph", "nonsense", "",
};
const char *const kSymbols[] = {"on", "off", "yes", "no", "true", "false", "enable", "disable", "time",
                                "auto", "freq", "trueenv", "lpc", "vocoder", "additive", "snd", "@transpose",
                                "foo", ""};

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Copies the attribute's atoms, then frees the array the getter allocated: ac and av start at 0
// and null, which asks it to allocate one. A failed get gives an empty vector, which number()
// turns into an abort.
std::vector<t_atom> value(void *x, const char *attr)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> out;
    if (object_attr_getvalueof(x, gensym(attr), &ac, &av) == MAX_ERR_NONE && av) {
        out.assign(av, av + ac);
        sysmem_freeptr(av);
    }
    return out;
}

double number(void *x, const char *attr, size_t i = 0)
{
    auto v = value(x, attr);
    require(v.size() > i, attr);
    return atom_getfloat(&v[i]);
}

void in_range(void *x, const char *attr, double lo, double hi)
{
    double v = number(x, attr);
    // Written as a negated conjunction so that NaN fails too: comparisons with NaN are false, and
    // v < lo || v > hi would let it through.
    if (!(v >= lo && v <= hi)) {
        std::fprintf(stderr, "%s = %g outside %g .. %g\n", attr, v, lo, hi);
        std::abort();
    }
}

void check(void *x)
{
    in_range(x, "channels", 1, 1024);
    in_range(x, "windowsize", 64, 65536);
    in_range(x, "fftover", 0, 3);
    in_range(x, "oversamp", 3, 64);
    in_range(x, "transpose", -4800, 4800);
    in_range(x, "mintrans", -4800, 0);
    in_range(x, "maxtrans", 0, 4800);
    in_range(x, "envtrans", -4800, 4800);
    // The bound leaves the frequency practically open at the top but still refuses infinity.
    in_range(x, "maxfreq", 10, 1e300);
    in_range(x, "lpcorder", 0, 1024);
    in_range(x, "stretch", 0.01, 100);
    in_range(x, "bufferindex", 1, 2147483647.0);
    for (const char *b : {"transients", "shapeinv", "stereopres", "enable-transpose", "enable-envtrans",
                          "enable-envscale", "enable-remix", "envpres"})
        in_range(x, b, 0, 1);
    // A flat list read two at a time: each atom is compared with the one two places before it, so
    // a b c d needs c >= a and d >= b. An empty list passes.
    auto w = value(x, "envwarp");
    require(w.size() % 2 == 0, "envwarp pairs");
    for (size_t i = 2; i < w.size(); ++i)
        require(atom_getfloat(&w[i]) >= atom_getfloat(&w[i - 2]), "envwarp never decreases");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        qlnmax::add_external_folder(QLN_PLAY_EXTERNALS);
        qlnmax::set_listener({}); // posts are recorded only
        return true;
    }();
    (void)ready;
    qlnmax::reset();
    t_atom args[1];
    atom_setsym(&args[0], gensym("snd"));
    void *x = object_new_typed(CLASS_BOX, gensym("quillon.play~"), 1, args);
    require(x != nullptr, "box made");
    size_t i = 0;
    // Past the end of the input this yields 0, so a message cut short is completed with zeros; the
    // loop tests for remaining bytes between messages.
    auto byte = [&]() -> unsigned { return i < size ? data[i++] : 0; };
    int messages = 0;
    while (i < size && messages++ < 32) {
        unsigned s = byte() % (sizeof kSelectors / sizeof kSelectors[0]);
        unsigned n = byte() % 8;
        std::vector<t_atom> av(n);
        for (auto &a : av) {
            unsigned kind = byte() % 4;
            if (kind == 0) {
                // A signed byte times 2^0 to 2^39 goes beyond 32 bits: -1 with a shift of 33 gives
                // -8589934592.
                int64_t v = int8_t(byte()) * (int64_t(1) << (byte() % 40));
                atom_setlong(&a, v);
            } else if (kind == 1) {
                uint64_t bits = 0;
                // Eight bytes, the first one highest, become a double's bit pattern, so NaN,
                // infinities and subnormals occur as arguments.
                for (int k = 0; k < 8; ++k)
                    bits = bits << 8 | byte();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                atom_setfloat(&a, d);
            } else if (kind == 2) {
                // Values from -12800 to 12700, near many of the limits in check(): 50 and 3 give
                // 5000 / 4 = 1250. Adding 1 keeps the divisor above 0.
                atom_setfloat(&a, (int8_t(byte()) * 100.0) / (1 + byte()));
            } else {
                atom_setsym(&a, gensym(kSymbols[byte() % (sizeof kSymbols / sizeof kSymbols[0])]));
            }
        }
        t_symbol *sel = gensym(kSelectors[s]);
        // A_CANT methods take C arguments, never atoms: a patcher cannot send them
        if (sel != gensym("notify") && sel != gensym("dsp64"))
            object_method_typed(x, sel, long(av.size()), av.data(), nullptr);
        // Queued work is run until no more is reported, so that check() also sees what the message
        // deferred.
        while (qlnmax::run_qelems(0)) {
        }
        // Checking after each message ties a broken range to the message just sent.
        check(x);
    }
    object_free(x);
    return 0;
}
