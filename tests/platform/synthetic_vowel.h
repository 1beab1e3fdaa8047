// A synthetic vowel for the envelope tests: 150 Hz harmonics under four formants over a faint
// noise floor, and its harmonic levels read back from an output against an envelope.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace qlntest {

constexpr double kVowelRate = 44100.0;
constexpr double kVowelF0 = 150.0;

// The vowel's envelope: four resonances (700, 1220, 2600, 3300 Hz; bandwidths 130, 150, 200,
// 250 Hz) as an all-pole filter, |H| at f.
inline double vowel_gain(double f)
{
    struct Formant {
        double f, bw;
    } const formants[] = {{700, 130}, {1220, 150}, {2600, 200}, {3300, 250}};
    const std::complex<double> z = std::polar(1.0, 2 * M_PI * f / kVowelRate);
    std::complex<double> h = 1.0;
    for (const Formant &fm : formants) {
        const std::complex<double> p = std::polar(std::exp(-M_PI * fm.bw / kVowelRate), 2 * M_PI * fm.f / kVowelRate);
        h /= (1.0 - p / z) * (1.0 - std::conj(p) / z);
    }
    return std::abs(h);
}

constexpr double kVowelPeak = 0.02; // the level of the strongest harmonic
// A white noise floor 100 dB below it. Preservation reads the source at f / K for an output
// harmonic at f: down 500 cents, the band up to 5 kHz reads the harmonics up to 6.7 kHz, where
// the four resonances have fallen 109 dB below their peak. Over a floor above them the
// signal's envelope is that floor, and no preservation can give the formants' levels back
// (a floor at -60 dB cost 4 to 6 dB RMS there). This floor stays 13 dB below the weakest of
// those harmonics in a 1024-sample analysis window.
constexpr double kVowelNoise = kVowelPeak * 1e-5;

// The harmonics of 150 Hz up to 8 kHz at the envelope's levels over the noise floor, the same
// in every channel, interleaved. Without the floor the sound would be a sum of pure sinusoids,
// which an order-30 predictor follows with poles on its strongest harmonics instead of the
// formants; a recorded vowel always has one.
inline std::vector<float> vowel(long frames, int channels)
{
    const double scale = kVowelPeak / vowel_gain(700.0);
    std::vector<double> x(size_t(frames), 0.0);
    std::mt19937 rng(150);
    std::normal_distribution<double> noise(0.0, kVowelNoise);
    for (double &v : x)
        v = noise(rng);
    for (int k = 1; k * kVowelF0 < 8000.0; ++k) {
        const double a = scale * vowel_gain(k * kVowelF0);
        for (long i = 0; i < frames; ++i)
            x[size_t(i)] += a * std::sin(2 * M_PI * kVowelF0 * k * double(i) / kVowelRate + 0.3 * k * k);
    }
    std::vector<float> y(size_t(frames) * size_t(channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            y[size_t(i) * size_t(channels) + size_t(c)] = float(x[size_t(i)]);
    return y;
}

// |DTFT| at f of the Hann-windowed stretch [from, from + n) of channel 0 of `y` (interleaved),
// maximised over +-2 Hz on a 0.1 Hz grid (the main lobe of 16384 samples is 10.8 Hz wide).
inline double harmonic_level(const std::vector<float> &y, int channels, long from, long n, double f)
{
    double best = 0;
    for (double g = f - 2.0; g <= f + 2.0; g += 0.1) {
        std::complex<double> s = 0.0, w = 1.0;
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * g / kVowelRate);
        for (long i = 0; i < n; ++i, w *= step)
            s += (0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(n))) *
                 double(y[size_t(from + i) * size_t(channels)]) * w;
        best = std::max(best, std::abs(s));
    }
    return best;
}

// The levels in dB of the harmonics of f0 between 100 Hz and 5 kHz: of the output `y`, and of
// the envelope `gain` there.
inline std::vector<double> harmonic_levels_db(const std::vector<float> &y, int channels, long from, long n, double f0)
{
    std::vector<double> d;
    for (int k = 1; k * f0 <= 5000.0; ++k)
        if (k * f0 >= 100.0)
            d.push_back(20 * std::log10(harmonic_level(y, channels, from, n, k * f0)));
    return d;
}

template <class Gain> std::vector<double> envelope_levels_db(double f0, Gain gain)
{
    std::vector<double> d;
    for (int k = 1; k * f0 <= 5000.0; ++k)
        if (k * f0 >= 100.0)
            d.push_back(20 * std::log10(gain(k * f0)));
    return d;
}

// RMS of the differences a - b in dB, their mean removed (the level is not the point).
inline double rms_difference_db(const std::vector<double> &a, const std::vector<double> &b)
{
    const size_t n = std::min(a.size(), b.size());
    double mean = 0, sq = 0;
    for (size_t i = 0; i < n; ++i)
        mean += (a[i] - b[i]) / double(n);
    for (size_t i = 0; i < n; ++i)
        sq += (a[i] - b[i] - mean) * (a[i] - b[i] - mean) / double(n);
    return std::sqrt(sq);
}

} // namespace qlntest
