// qiv.centroid~'s four perform routines on fed bin vectors: exact centroids of chosen weights,
// the cases without weight, non-finite input, muting, both precisions, and the assist texts.
#include "centroid_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using qivtest::CentroidFixture;

constexpr double kSr = 44100;
constexpr long kBins = 512;

struct Chain {
    const char *name;
    bool bits32;
    bool power; // both inlets connected; otherwise inlet 0 alone (amplitude weights)
};
const Chain kChains[] = {
    {"perform (32-bit, power)", true, true},
    {"perform_amp (32-bit, amplitude)", true, false},
    {"perform64 (power)", false, true},
    {"perform64_amp (amplitude)", false, false},
};

struct Bin {
    long k;
    double re; // the amplitude in amplitude mode
    double im;
};
struct Case {
    const char *name;
    std::vector<Bin> bins;
    double power_hz;     // expected centroid with power weights
    double amplitude_hz; // with the real parts as amplitude weights
};

double bin_hz(double k) { return k * kSr / (2.0 * kBins); }

const Case kCases[] = {
    {"a single bin k gives k sr / 2n", {{37, 2.0, 0.0}}, bin_hz(37), bin_hz(37)},
    {"weight in bin 0 alone gives 0", {{0, 5.0, 0.0}}, 0.0, 0.0},
    {"all zeros give 0", {}, 0.0, 0.0},
    // 3 + 4i weighs 25 as 5 does: the mean of bins 10 and 20; amplitudes 3 and 5 weigh 3 : 5
    {"re 3, im 4 weighs 25", {{10, 3.0, 4.0}, {20, 5.0, 0.0}}, bin_hz(15), bin_hz((3 * 10 + 5 * 20) / 8.0)},
    // amplitude weights keep their sign: +1 and -1 sum to 0 (the power weights are 1 and 1)
    {"signed weights summing to 0", {{10, 1.0, 0.0}, {30, -1.0, 0.0}}, bin_hz(20), 0.0},
};

class Perform : public CentroidFixture {
protected:
    void feed(qlnmax::DspChain &c, t_qiv_centroid *x, const std::vector<Bin> &bins, bool power)
    {
        const auto &in = c.inputs(x);
        ASSERT_EQ(in.size(), 2u);
        std::fill(in[0], in[0] + kBins, 0.0);
        std::fill(in[1], in[1] + kBins, 0.0);
        for (const Bin &b : bins) {
            in[0][b.k] = b.re;
            if (power)
                in[1][b.k] = b.im;
        }
    }
    std::vector<int> inlets(const Chain &ch) { return ch.power ? std::vector<int>{0, 1} : std::vector<int>{0}; }
};

TEST_F(Perform, CentroidOfChosenWeightsInEveryRoutine)
{
    for (const Chain &ch : kChains) {
        for (const Case &cs : kCases) {
            SCOPED_TRACE(std::string(ch.name) + ": " + cs.name);
            t_qiv_centroid *x = inside();
            ASSERT_NE(x, nullptr);
            auto &c = compile(x, ch.bits32, inlets(ch), kSr, kBins);
            EXPECT_EQ(x->x_mode, ch.power ? 2 : 1);
            feed(c, x, cs.bins, ch.power);
            c.run();
            const double expected = ch.power ? cs.power_hz : cs.amplitude_hz;
            // the 32-bit routines round the centroid to single precision, nothing else differs
            // for weights that are small integers
            const double want = ch.bits32 ? double(float(expected)) : expected;
            const double *out = c.outputs(x)[0];
            for (long i = 0; i < kBins; ++i)
                ASSERT_EQ(out[i], want) << "sample " << i;
            EXPECT_EQ(c.bad_returns(), 0);
        }
    }
}

TEST_F(Perform, NonFiniteInputGivesANonFiniteCentroid)
{
    const double bad[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const Chain &ch : kChains)
        for (double v : bad) {
            SCOPED_TRACE(std::string(ch.name) + (std::isnan(v) ? ": NaN" : ": infinity"));
            t_qiv_centroid *x = inside();
            auto &c = compile(x, ch.bits32, inlets(ch), kSr, kBins);
            feed(c, x, {{5, 1.0, 0.0}, {9, v, 0.0}}, ch.power);
            c.run();
            EXPECT_FALSE(std::isfinite(c.outputs(x)[0][0]));
        }
}

TEST_F(Perform, MutedObjectsThirtyTwoBitRoutinesWriteNothing)
{
    for (const Chain &ch : kChains) {
        if (!ch.bits32)
            continue;
        SCOPED_TRACE(ch.name);
        t_qiv_centroid *x = inside();
        auto &c = compile(x, true, inlets(ch), kSr, kBins);
        feed(c, x, {{40, 1.0, 0.0}}, ch.power);
        c.run();
        const float before = float(bin_hz(40));
        ASSERT_EQ(c.outputs(x)[0][0], before);
        x->x_obj.z_disabled = 1;
        feed(c, x, {{80, 1.0, 0.0}}, ch.power);
        c.run();
        for (long i = 0; i < kBins; ++i)
            ASSERT_EQ(c.outputs(x)[0][i], before) << "sample " << i;
    }
}

TEST_F(Perform, SingleAndDoublePrecisionAgreeWithinFloatRounding)
{
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (bool power : {true, false}) {
        SCOPED_TRACE(power ? "power" : "amplitude");
        std::vector<Bin> bins;
        for (long k = 0; k < kBins; ++k) // amplitudes kept positive, so the sum is well away from 0
            bins.push_back({k, power ? u(rng) : 1.0 + u(rng) * 0.5, u(rng)});
        t_qiv_centroid *a = inside();
        t_qiv_centroid *b = inside();
        std::vector<int> in = power ? std::vector<int>{0, 1} : std::vector<int>{0};
        qlnmax::DspSetup s32;
        s32.bits32 = true;
        s32.objects = {&a->x_obj.z_ob};
        s32.connected[a] = in;
        qlnmax::DspChain c32(kSr, kBins, s32);
        auto &c64 = compile(b, false, in, kSr, kBins);
        feed(c32, a, bins, power);
        feed(c64, b, bins, power);
        c32.run();
        c64.run();
        // inputs rounded to float (2^-24 relative), squares and their sum in float (two more
        // roundings), the centroid rounded once more: a weighted mean moves by at most about
        // twice the largest relative weight error, 1e-6 leaves a margin over the 3e-7 bound
        const double d = c64.outputs(b)[0][0];
        EXPECT_NEAR(c32.outputs(a)[0][0], d, 1e-6 * d);
        EXPECT_GT(d, bin_hz(200)); // a spread spectrum: its centroid lies mid-band
    }
}

TEST_F(Perform, AssistTextsFollowTheLastCompiledChain)
{
    const char *dflt = "not connected, you might wanna do something about that;-)";
    const char *out = "(signal) Spectral Centroid (in Hz)";
    struct Row {
        long mode;
        const char *in0, *in1;
    };
    const Row rows[] = {
        {0, dflt, dflt},
        {1, "(signal) Amplitude Input (or Root Amplitude Input)",
         "Nothing Expected Here, Unless You Want to Provide Imaginary Input"},
        {2, "(signal) Real / X Input", "(signal) Imaginary / Y Input"},
    };
    t_qiv_centroid *x = inside();
    auto *assist = (void (*)(void *, void *, long, long, char *))class_method(x->x_obj.z_ob.o_class, gensym("assist"));
    ASSERT_NE(assist, nullptr);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        if (r.mode > 0) // mode 0: before the first compile
            compile(x, false, r.mode == 2 ? std::vector<int>{0, 1} : std::vector<int>{0}, kSr, kBins);
        ASSERT_EQ(x->x_mode, r.mode);
        char text[512];
        std::memset(text, 'x', sizeof text);
        assist(x, nullptr, ASSIST_INLET, 0, text);
        EXPECT_STREQ(text, r.in0);
        assist(x, nullptr, ASSIST_INLET, 1, text);
        EXPECT_STREQ(text, r.in1);
        assist(x, nullptr, ASSIST_OUTLET, 0, text);
        EXPECT_STREQ(text, out);
        assist(x, nullptr, ASSIST_INLET, 2, text);
        EXPECT_STREQ(text, dflt);
        assist(x, nullptr, ASSIST_OUTLET, 1, text);
        EXPECT_STREQ(text, dflt);
    }
}

} // namespace
