// The level of a rendered sound against its input: RMS over a span, the middle half of a
// sound, and the ripple of the amplitude envelope (Hilbert) that grains out of phase leave.
#pragma once

#include "sound_fixture.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace qlntest {

// RMS of `frames` frames of one channel from `from` on; -1 when the span is not inside the sound.
inline double rms(const Sound &s, int channel, long from, long frames)
{
    if (from < 0 || frames < 1 || from + frames > s.frames())
        return -1;
    double sum = 0;
    for (long i = from; i < from + frames; ++i)
        sum += double(s.at(i, channel)) * s.at(i, channel);
    return std::sqrt(sum / double(frames));
}

inline double db(double ratio) { return 20 * std::log10(ratio); }

// Level in dB of the span [from, from + frames) of `out` against the span [inFrom, inFrom +
// inFrames) of `in`, one channel of each.
inline double level_db(const Sound &out, int channel, long from, long frames, const Sound &in, long inFrom,
                       long inFrames)
{
    return db(rms(out, channel, from, frames) / rms(in, channel, inFrom, inFrames));
}

// The middle half of a span: far from its onset and its end, where a steady input is steady.
struct Span {
    long from, frames;
};
inline Span middle_half(long from, long frames) { return {from + frames / 4, frames / 2}; }

// Amplitude envelope |x + i H(x)| of a span of one channel, from the analytic signal of the span
// widened by `margin` frames on each side (within the sound) and zero-padded to a power of two.
// Where the widened span cuts a partial, the cut disturbs the envelope by about 1/(2 pi^2 p) of
// the partial's amplitude p periods away: 0.03 dB at 10 periods.
inline std::vector<double> envelope(const Sound &s, int channel, long from, long frames, long margin = 4096)
{
    const long a = std::max(0L, from - margin), b = std::min(s.frames(), from + frames + margin);
    int n = 1;
    while (n < b - a)
        n *= 2;
    std::vector<fftw_complex> x(static_cast<size_t>(n)), X(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[size_t(i)][0] = a + i < b ? s.at(a + i, channel) : 0.0;
        x[size_t(i)][1] = 0;
    }
    fftw_plan fwd = fftw_plan_dft_1d(n, x.data(), X.data(), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(fwd);
    fftw_destroy_plan(fwd);
    // The analytic signal: positive frequencies doubled, negative ones removed.
    for (int k = 1; k < n; ++k) {
        const double g = 2 * k < n ? 2.0 : 2 * k == n ? 1.0 : 0.0;
        X[size_t(k)][0] *= g;
        X[size_t(k)][1] *= g;
    }
    fftw_plan inv = fftw_plan_dft_1d(n, X.data(), x.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(inv);
    fftw_destroy_plan(inv);
    std::vector<double> e(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        const fftw_complex &v = x[size_t(from - a + i)];
        e[size_t(i)] = std::hypot(v[0], v[1]) / n;
    }
    return e;
}

// Ripple of the amplitude envelope over a span: max/min in dB (0 for a steady sinusoid).
inline double envelope_ripple_db(const Sound &s, int channel, long from, long frames)
{
    const std::vector<double> e = envelope(s, channel, from, frames);
    const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
    return db(*hi / *lo);
}

// Amplitude of the partial nearest `hz` (within `range` Hz) in a span of one channel, so that
// one partial of a mixture can be read: the DTFT of the Hann-weighted span at its peak, found on
// a quarter-bin grid and refined by a parabola through the log magnitudes (the peak's level is
// then off by far less than 0.01 dB), times 4/frames, which is 1 for a steady unit sine.
inline double partial_amplitude(const Sound &s, int channel, long from, long frames, double hz, double range)
{
    if (from < 0 || frames < 1 || from + frames > s.frames())
        return -1;
    std::vector<double> x(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i)
        x[size_t(i)] = s.at(from + i, channel) * (0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(frames)));
    auto magnitude = [&](double f) {
        // the phasor advanced by recurrence, renormalised now and then against drift
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / s.samplerate);
        std::complex<double> w = 1.0, sum = 0.0;
        for (long i = 0; i < frames; ++i, w *= step) {
            if ((i & 4095) == 0)
                w /= std::abs(w);
            sum += x[size_t(i)] * w;
        }
        return 4 * std::abs(sum) / double(frames);
    };
    const double quarter = s.samplerate / double(frames) / 4;
    double best = hz, top = magnitude(hz);
    for (double f = hz - range; f <= hz + range; f += quarter) {
        const double m = magnitude(f);
        if (m > top) {
            top = m;
            best = f;
        }
    }
    const double a = std::log(magnitude(best - quarter)), b = std::log(top), c = std::log(magnitude(best + quarter));
    const double d = a - 2 * b + c;
    return d < 0 ? magnitude(best + 0.5 * quarter * (a - c) / d) : top;
}

} // namespace qlntest
