// A dense test sound made in code: held notes with vibrato over a bass, noisy decaying drum hits
// and a reverberant tail, with the hit times and the held notes' partials that the checks read.
#pragma once

#include "sound_fixture.h"
#include "spectral_filter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace qlntest {

struct DenseMusicSettings {
    double seconds = 10;
    double samplerate = 44100;
    int channels = 1;
    double first_hit = 0.5;   // s
    double hit_spacing = 0.5; // s between hits
    double reverb = 0.2;      // level of the hits' reverberant tail against the dry hits
    unsigned seed = 7;
};

// One partial of a held note: its centre frequency and the largest excursion its vibrato gives.
struct HeldPartial {
    double hz;
    double deviation; // Hz
};

struct DenseMusic {
    Sound sound;
    std::vector<double> hits;            // s, each hit's first sample
    std::vector<HeldPartial> partials;   // the held notes' partials (not the bass)
    double held_from = 0, held_to = 0;   // s, where the held notes sound at full level
};

namespace dense_detail {

// Adds x convolved with h to y (y as long as x), by FFT: a direct sum over a reverberant tail
// costs a hundred times more.
inline void add_convolved(std::vector<double> &y, const std::vector<double> &x, const std::vector<double> &h)
{
    size_t n = 1;
    while (n < x.size() + h.size())
        n *= 2;
    std::vector<double> a(n, 0.0), b(n, 0.0);
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    std::vector<fftw_complex> A(n / 2 + 1), B(n / 2 + 1);
    fftw_plan pa = fftw_plan_dft_r2c_1d(int(n), a.data(), A.data(), FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(int(n), b.data(), B.data(), FFTW_ESTIMATE);
    fftw_execute(pa);
    fftw_execute(pb);
    for (size_t k = 0; k < A.size(); ++k) {
        const double re = A[k][0] * B[k][0] - A[k][1] * B[k][1], im = A[k][0] * B[k][1] + A[k][1] * B[k][0];
        A[k][0] = re / double(n);
        A[k][1] = im / double(n);
    }
    fftw_plan back = fftw_plan_dft_c2r_1d(int(n), A.data(), a.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] += a[i];
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(back);
}

} // namespace dense_detail

// Three held notes (A3, C5, D5: six slightly inharmonic partials each, vibrato of 5 to 6 Hz and
// ±0.4 %, no two partials closer than 47 Hz even at the vibrato's extremes, so that no two beat
// within a reading of 0.1 s or more, 0.15 s once transposed a fourth down), a held bass A1 of
// four partials, and from `first_hit` on a hit every `hit_spacing`: kicks (a sine falling from
// 120 to 45 Hz, below the held notes) alternating with snares (noise of 4 to 14 kHz, above the
// held notes' partials), both decaying within 0.1 s, so that a hit adds next to nothing to the
// held notes' bands. The hits are then convolved with 0.6 s of exponentially decaying noise for
// their reverberant tail (the notes are left dry: a stretched reverberant vibrato beats anew,
// and the held notes' level would no longer be theirs). The notes fade in over the first 0.2 s
// and out over the last 0.2 s. Channels past the first are the first delayed by 11 frames per channel, so
// that a swapped channel shows. Deterministic for one seed.
inline DenseMusic dense_music(const DenseMusicSettings &set = {})
{
    const double sr = set.samplerate;
    const long n = long(set.seconds * sr);
    std::vector<double> dry(size_t(n), 0.0);
    DenseMusic m;
    m.held_from = 0.2;
    m.held_to = set.seconds - 0.2;
    auto fade = [&](double t) {
        return t < 0.2 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.2)
                       : t > set.seconds - 0.2 ? 0.5 - 0.5 * std::cos(M_PI * std::max(0.0, set.seconds - t) / 0.2) : 1.0;
    };
    struct Note {
        double hz, rate, depth, level;
        int partials;
        bool held;
    };
    const Note notes[] = {{220.0, 5.1, 0.004, 0.05, 6, true},
                          {523.25, 5.6, 0.004, 0.04, 6, true},
                          {587.33, 6.0, 0.004, 0.04, 6, true},
                          {55.0, 0.0, 0.0, 0.12, 4, false}};
    for (const Note &note : notes) {
        std::vector<double> k, a;
        for (int p = 1; p <= note.partials; ++p) {
            k.push_back(p * std::sqrt(1 + 0.0002 * p * p));
            a.push_back(note.level / p);
            if (note.held)
                m.partials.push_back({note.hz * k.back(), note.hz * k.back() * note.depth});
        }
        // the fundamental's phase, integrated from its vibrating frequency
        double phase = 0;
        for (long i = 0; i < n; ++i) {
            const double t = double(i) / sr;
            const double hz = note.hz * (1 + note.depth * std::sin(2 * M_PI * note.rate * t));
            double v = 0;
            for (size_t p = 0; p < k.size(); ++p)
                v += a[p] * std::sin(k[p] * phase + double(p));
            dry[size_t(i)] += fade(t) * v;
            phase += 2 * M_PI * hz / sr; // not wrapped: the partials' factors are not whole
        }
    }
    // the hits and the tail draw from streams of their own: a sound without hits has the same tail
    std::mt19937 rng(set.seed), tail(set.seed + 1);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> kicks(size_t(n), 0.0), snares(size_t(n), 0.0), hits(size_t(n), 0.0);
    // a hit's last 20 ms fade out, so that its end is no click of its own
    auto tail_end = [&](long j, long len) {
        const double left = double(len - j) / (0.02 * sr);
        return left < 1 ? 0.5 - 0.5 * std::cos(M_PI * left) : 1.0;
    };
    int hit = 0;
    for (double t = set.first_hit; t + 0.1 < set.seconds; t += set.hit_spacing, ++hit) {
        m.hits.push_back(t);
        const long i0 = long(std::lround(t * sr)), len = std::min(n - i0, long(0.1 * sr));
        if (hit % 2 == 0) {
            double phase = 0;
            for (long j = 0; j < len; ++j) {
                const double u = double(j) / sr;
                kicks[size_t(i0 + j)] += 0.4 * std::sin(phase) * std::exp(-u / 0.03) * tail_end(j, len);
                phase += 2 * M_PI * (45 + 75 * std::exp(-u / 0.02)) / sr;
            }
        } else {
            // white noise, band-limited below with the snares' track
            for (long j = 0; j < len; ++j)
                snares[size_t(i0 + j)] += 0.1 * white(rng) * std::exp(-double(j) / sr / 0.02) * tail_end(j, len);
        }
    }
    // 5.5 to 11 kHz with raised-cosine edges from 4 kHz and to 14 kHz: above the held notes'
    // highest partial (3.5 kHz) and far below the top of the audio band, where resamplers cut,
    // even transposed up a minor third
    filter_by_gain(snares, [](double hz) {
        const double lo = hz < 4000 ? 0 : hz < 5500 ? 0.5 - 0.5 * std::cos(M_PI * (hz - 4000) / 1500) : 1;
        const double hi = hz > 14000 ? 0 : hz > 11000 ? 0.5 + 0.5 * std::cos(M_PI * (hz - 11000) / 3000) : 1;
        return lo * hi;
    }, sr);
    // the kicks' onsets spread their energy up the spectrum: cut from 130 Hz to 180 Hz, below
    // the held notes' lowest partial
    filter_by_gain(kicks, [](double hz) {
        return hz < 130 ? 1 : hz < 180 ? 0.5 + 0.5 * std::cos(M_PI * (hz - 130) / 50) : 0;
    }, sr);
    for (long i = 0; i < n; ++i)
        hits[size_t(i)] = kicks[size_t(i)] + snares[size_t(i)];
    std::vector<double> wet(size_t(n), 0.0), h(size_t(0.6 * sr));
    for (size_t j = 0; j < h.size(); ++j)
        h[j] = white(tail) * std::exp(-double(j) / sr / 0.12);
    double hh = 0;
    for (double v : h)
        hh += v * v;
    for (double &v : h)
        v *= set.reverb / std::sqrt(hh);
    h[0] = 0; // the dry path is added as it is
    dense_detail::add_convolved(wet, hits, h);
    for (long i = 0; i < n; ++i)
        dry[size_t(i)] += hits[size_t(i)];
    m.sound.channels = set.channels;
    m.sound.samplerate = sr;
    m.sound.samples.assign(size_t(n * set.channels), 0.0f);
    for (int c = 0; c < set.channels; ++c)
        for (long i = 11L * c; i < n; ++i)
            m.sound.samples[size_t(i * set.channels + c)] = float(dry[size_t(i - 11 * c)] + wet[size_t(i - 11 * c)]);
    return m;
}

} // namespace qlntest
