// The frequency of a sound's strongest partial in a band, read far finer than the pitch errors
// the tests look for: a zero-padded FFT of a Hann-windowed span and a parabola through its peak.
#pragma once

#include "sound_fixture.h"

#include <fftw3.h>

#include <cmath>
#include <vector>

namespace qlntest {

// Frequency (Hz) of the strongest peak between lo and hi Hz in `frames` frames of one channel
// from `from` on, -1 when the span is not inside the sound. The span is zero-padded to at least
// 4 times its length and the parabola goes through the log magnitudes of the peak bin and its
// neighbours: with that padding its bias on a Hann main lobe is below a hundredth of a padded
// bin, 0.002 Hz over 1 s and 0.007 Hz over 0.25 s.
inline double peak_hz(const Sound &s, int channel, long from, long frames, double lo, double hi)
{
    if (from < 0 || frames < 1 || from + frames > s.frames())
        return -1;
    int n = 1;
    while (n < 4 * frames)
        n *= 2;
    std::vector<double> in(size_t(n), 0.0);
    std::vector<fftw_complex> spec(size_t(n / 2 + 1));
    for (long i = 0; i < frames; ++i)
        in[size_t(i)] = s.at(from + i, channel) * (0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(frames)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), spec.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    auto db = [&](long k) { return std::log(std::hypot(spec[size_t(k)][0], spec[size_t(k)][1]) + 1e-30); };
    const double bin = s.samplerate / n;
    long best = long(lo / bin) + 1;
    for (long k = best; k < long(hi / bin); ++k)
        if (db(k) > db(best))
            best = k;
    const double a = db(best - 1), b = db(best), c = db(best + 1);
    return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * bin;
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

} // namespace qlntest
