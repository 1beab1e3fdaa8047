// qiv.centroid~ inside the host's pfft~ emulation (FFT 1024, overlap 4, Hann): centroids of
// sines, of two sines, of white noise and of amplitude weights, in both chains and at two rates;
// zeros outside pfft~ or without inlet 0; nothing allocated or locked in perform.
#include "centroid_fixture.h"

#include <cmath>
#include <numeric>
#include <random>

namespace {

using qivtest::CentroidFixture;
using Feed = qlnhost::Pfft::Feed;

constexpr int kN = 1024;
constexpr double kTwoPi = 6.283185307179586;

std::vector<double> tones(double sr, std::vector<std::pair<double, double>> partials, int frames)
{
    std::vector<double> s(size_t(kN + (frames - 1) * kN / 4));
    for (size_t i = 0; i < s.size(); ++i)
        for (auto [f, a] : partials)
            s[i] += a * std::sin(kTwoPi * f * double(i) / sr);
    return s;
}

struct Setting {
    double sr;
    bool bits32;
    std::string name() const { return std::to_string(int(sr)) + " Hz, " + (bits32 ? "32-bit" : "64-bit"); }
};
const Setting kRuns[] = {{44100, false}, {44100, true}, {48000, false}, {48000, true}};

class PfftCentroid : public CentroidFixture {
protected:
    // inlet 0 the amplitudes, or inlets 0 and 1 the real and imaginary parts
    qlnhost::Pfft &feed(t_qiv_centroid *x, bool amplitudes)
    {
        auto &p = pfft(kN, 4);
        if (amplitudes) {
            p.connect(x, 0, Feed::Amplitude);
        } else {
            p.connect(x, 0, Feed::Real);
            p.connect(x, 1, Feed::Imaginary);
        }
        return p;
    }
    // x in a pfft~ fed with the real and imaginary parts (power weights) or the amplitudes
    std::vector<double> centroids(const Setting &r, const std::vector<double> &sound, bool amplitudes)
    {
        t_qiv_centroid *x = inside();
        EXPECT_NE(x, nullptr);
        if (!x)
            return {};
        auto &p = feed(x, amplitudes);
        EXPECT_TRUE(p.start(r.sr, r.bits32));
        EXPECT_EQ(x->x_mode, amplitudes ? 1 : 2);
        EXPECT_EQ(x->x_pfft, p.object());
        return p.run(sound, x);
    }
};

TEST_F(PfftCentroid, SinesAndPairsOfSinesLieWithinHalfABin)
{
    for (const Setting &r : kRuns) {
        const double bin = r.sr / kN;
        struct Case {
            std::vector<double> f;
            double want;
        };
        // away from 0 and Nyquist, on and between bins; a pair of equal sines weighs its two
        // lobes alike, so the centroid is their mean
        const Case cases[] = {{{1000.0}, 1000.0},
                              {{5012.3}, 5012.3},
                              {{12.5 * bin}, 12.5 * bin},
                              {{800.0, 3000.0}, 1900.0},
                              {{2000.0, 9000.0}, 5500.0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(r.name() + ", first partial " + std::to_string(c.f[0]));
            std::vector<std::pair<double, double>> partials;
            for (double f : c.f)
                partials.push_back({f, 0.5});
            const auto v = centroids(r, tones(r.sr, partials, 12), false);
            ASSERT_EQ(v.size(), 12u);
            for (size_t j = 0; j < v.size(); ++j)
                EXPECT_NEAR(v[j], c.want, 0.5 * bin) << "frame " << j;
            pfft_.reset();
        }
    }
}

TEST_F(PfftCentroid, WhiteNoiseGivesTheMeanBinOfAFlatSpectrum)
{
    for (const Setting &r : kRuns) {
        SCOPED_TRACE(r.name());
        std::mt19937 rng(4343);
        std::normal_distribution<double> g(0.0, 0.3);
        std::vector<double> noise(size_t(kN + 99 * kN / 4));
        for (double &s : noise)
            s = g(rng);
        const auto v = centroids(r, noise, false);
        ASSERT_EQ(v.size(), 100u);
        // a flat power spectrum over bins 0 .. n-1 has mean bin (n - 1)/2, at sr/(2n) Hz a bin;
        // one frame's centroid spreads by about 2.6 % (chi-square weights on 512 bins), the
        // mean of 100 overlapping frames by well under 1 %
        const double n = kN / 2;
        const double want = r.sr / 4.0 * (n - 1) / n;
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
        EXPECT_NEAR(mean, want, 0.02 * want);
        pfft_.reset();
    }
}

TEST_F(PfftCentroid, AmplitudeModeWeighsByTheGivenAmplitudes)
{
    for (const Setting &r : kRuns) {
        SCOPED_TRACE(r.name());
        const double bin = r.sr / kN;
        // on-bin sines: each Hann lobe's amplitudes are 1/2, 1, 1/2 around its bin, symmetric,
        // so the lobes weigh as their amplitudes, 3 : 1
        const double f1 = 20 * bin, f2 = 100 * bin;
        const auto v = centroids(r, tones(r.sr, {{f1, 0.6}, {f2, 0.2}}, 8), true);
        ASSERT_EQ(v.size(), 8u);
        const double want = (0.6 * f1 + 0.2 * f2) / 0.8;
        for (size_t j = 0; j < v.size(); ++j)
            EXPECT_NEAR(v[j], want, 0.5 * bin) << "frame " << j;
        pfft_.reset();
    }
}

TEST_F(PfftCentroid, OutletIsZeroOutsidePfftOrWithoutInletZero)
{
    const auto sound = tones(44100, {{1000.0, 0.5}}, 4);
    for (bool bits32 : {false, true}) {
        SCOPED_TRACE(bits32 ? "32-bit" : "64-bit");
        // inside, with the imaginary part alone
        t_qiv_centroid *x = inside();
        auto &p = pfft(kN, 4);
        p.connect(x, 1, Feed::Imaginary);
        ASSERT_TRUE(p.start(44100, bits32));
        EXPECT_EQ(x->x_mode, 0);
        ASSERT_EQ(p.outputs(x).size(), 1u);
        p.outputs(x)[0][3] = 7.0; // left over in the vector: overwritten
        for (double c : p.run(sound, x))
            EXPECT_EQ(c, 0.0);
        for (long i = 0; i < kN / 2; ++i)
            ASSERT_EQ(p.outputs(x)[0][i], 0.0);
        pfft_.reset();

        // outside any pfft~, both inlets fed
        t_qiv_centroid *y = outside();
        EXPECT_EQ(y->x_pfft, nullptr);
        auto &c = compile(y, bits32, {0, 1}, 44100, kN / 2);
        EXPECT_EQ(y->x_mode, 0);
        std::fill(c.inputs(y)[0], c.inputs(y)[0] + kN / 2, 1.0);
        c.outputs(y)[0][5] = 7.0;
        c.run();
        for (long i = 0; i < kN / 2; ++i)
            ASSERT_EQ(c.outputs(y)[0][i], 0.0);
    }
}

TEST_F(PfftCentroid, PerformAllocatesNothingAndTakesNoLock)
{
    for (const Setting &r : kRuns) {
        SCOPED_TRACE(r.name());
        for (bool amplitudes : {false, true}) {
            t_qiv_centroid *x = inside();
            auto &p = feed(x, amplitudes);
            ASSERT_TRUE(p.start(r.sr, r.bits32));
            qlnmax::reset_probe();
            p.run(tones(r.sr, {{440.0, 0.5}}, 6), x);
            const auto counts = qlnmax::probe_counts();
            EXPECT_EQ(counts.performs, 6);
            EXPECT_EQ(counts.allocations(), 0);
            EXPECT_EQ(counts.lock_waits(), 0);
            pfft_.reset();
        }
    }
}

} // namespace
