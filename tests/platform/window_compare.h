// A rendered sound against a reference, window by window: level difference and SNR per window
// and over the whole, with the output's delay given or found; and the band energy at partials.
#pragma once

#include "sound_level.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qlntest {

// The delay (frames, 0 to max_lag) at which `out` best matches `ref`, one channel of each: the
// peak of their cross-correlation, by FFT.
inline long find_lag(const Sound &out, const Sound &ref, int channel, long max_lag)
{
    const long len = std::min(ref.frames(), out.frames());
    size_t n = 1;
    while (n < size_t(len + max_lag))
        n *= 2;
    std::vector<double> a(n, 0.0), b(n, 0.0);
    for (long i = 0; i < len; ++i) {
        a[size_t(i)] = out.at(i, channel);
        b[size_t(i)] = ref.at(i, channel);
    }
    std::vector<fftw_complex> A(n / 2 + 1), B(n / 2 + 1);
    fftw_plan pa = fftw_plan_dft_r2c_1d(int(n), a.data(), A.data(), FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(int(n), b.data(), B.data(), FFTW_ESTIMATE);
    fftw_execute(pa);
    fftw_execute(pb);
    for (size_t k = 0; k < A.size(); ++k) { // A times the conjugate of B
        const double re = A[k][0] * B[k][0] + A[k][1] * B[k][1], im = A[k][1] * B[k][0] - A[k][0] * B[k][1];
        A[k][0] = re;
        A[k][1] = im;
    }
    fftw_plan back = fftw_plan_dft_c2r_1d(int(n), A.data(), a.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(back);
    long best = 0;
    for (long l = 1; l <= max_lag; ++l)
        if (a[size_t(l)] > a[size_t(best)])
            best = l;
    return best;
}

struct WindowComparison {
    long lag = 0;               // frames the output is late
    long start = 0;             // the first window's first frame in the reference
    long window = 0;            // frames per window
    std::vector<double> level;  // dB, output against reference, per window; NaN where the reference is quiet
    std::vector<double> snr;    // dB, reference against the difference, per window; NaN where quiet
    double snr_total = 0;       // dB over all the compared frames
    double worst_level = 0;     // the largest |level|, dB
    double worst_snr = std::numeric_limits<double>::infinity();
    int worst_level_window = -1, worst_snr_window = -1;

    // the start of window w in the reference, frames
    long from(int w) const { return start + long(w) * window; }
    // windows whose SNR is below `db`
    int below(double db) const
    {
        return int(std::count_if(snr.begin(), snr.end(), [db](double v) { return v < db; }));
    }
};

// Compares `out` delayed by `lag` frames with `ref`, one channel, over [from, to) frames of the
// reference (to = -1: as far as both reach) in windows of `window_s` (10 ms by default).
// Windows where the reference is more than `quiet_db` below its RMS over the compared frames
// are not judged (NaN): a level read there is a ratio of near-silences.
inline WindowComparison compare_windows(const Sound &out, const Sound &ref, int channel, long lag, long from = 0,
                                        long to = -1, double window_s = 0.01, double quiet_db = 40)
{
    WindowComparison c;
    c.lag = lag;
    c.start = from;
    c.window = std::max(1L, long(std::lround(window_s * ref.samplerate)));
    const long end = std::min(to < 0 ? ref.frames() : to, out.frames() - lag);
    double sig = 0, err = 0;
    for (long i = from; i < end; ++i) {
        const double r = ref.at(i, channel), d = out.at(i + lag, channel) - r;
        sig += r * r;
        err += d * d;
    }
    c.snr_total = 10 * std::log10(sig / std::max(err, 1e-300));
    const double quiet = sig / double(std::max(1L, end - from)) * std::pow(10.0, -quiet_db / 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (long a = from; a + c.window <= end; a += c.window) {
        double r2 = 0, o2 = 0, d2 = 0;
        for (long i = a; i < a + c.window; ++i) {
            const double r = ref.at(i, channel), o = out.at(i + lag, channel);
            r2 += r * r;
            o2 += o * o;
            d2 += (o - r) * (o - r);
        }
        const bool judged = r2 / double(c.window) > quiet;
        const double level = judged ? 10 * std::log10(std::max(o2, 1e-300) / r2) : nan;
        const double snr = judged ? 10 * std::log10(r2 / std::max(d2, 1e-300)) : nan;
        c.level.push_back(level);
        c.snr.push_back(snr);
        const int w = int(c.level.size()) - 1;
        if (judged && std::abs(level) > c.worst_level) {
            c.worst_level = std::abs(level);
            c.worst_level_window = w;
        }
        if (judged && snr < c.worst_snr) {
            c.worst_snr = snr;
            c.worst_snr_window = w;
        }
    }
    return c;
}

// A band of the spectrum, Hz.
struct Band {
    double lo, hi;
};

// Energy (sum of squares, per frame of the span) that the Hann-weighted span [from, from +
// frames) of one channel holds inside `bands`: the squared magnitudes of its zero-padded FFT
// summed over the bins within each band, scaled so that a steady sine of amplitude A in a band
// wider than the window's main lobe (±2 bins of the span) reads A²/2, the sine's mean square.
inline double band_energy(const Sound &s, int channel, long from, long frames, const std::vector<Band> &bands)
{
    if (from < 0 || frames < 2 || from + frames > s.frames())
        return -1;
    size_t n = 1;
    while (n < size_t(2 * frames))
        n *= 2;
    std::vector<double> x(n, 0.0);
    double w2 = 0;
    for (long i = 0; i < frames; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(frames));
        x[size_t(i)] = w * s.at(from + i, channel);
        w2 += w * w;
    }
    std::vector<fftw_complex> X(n / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(int(n), x.data(), X.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    const double bin = s.samplerate / double(n);
    std::vector<bool> in(X.size(), false); // overlapping bands count a bin once
    for (const Band &b : bands)
        for (size_t k = size_t(std::max(0.0, std::ceil(b.lo / bin))); k < X.size() && double(k) * bin <= b.hi; ++k)
            in[k] = true;
    double e = 0;
    for (size_t k = 1; k + 1 < X.size(); ++k)
        if (in[k])
            e += X[k][0] * X[k][0] + X[k][1] * X[k][1];
    // Parseval over the padded transform: the one-sided sum times 2/n is the windowed energy
    return 2 * e / double(n) / w2;
}

// The bands around partials: each partial's frequency ± its deviation, widened by `margin`
// Hz on each side (the window's main lobe).
template <class Partials> std::vector<Band> partial_bands(const Partials &partials, double margin)
{
    std::vector<Band> b;
    for (const auto &p : partials)
        b.push_back({p.hz - p.deviation - margin, p.hz + p.deviation + margin});
    return b;
}

} // namespace qlntest
