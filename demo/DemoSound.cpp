// The demo phrase, voice by voice, mixed to one channel and spread to two by a short delay.
// Noise comes from a fixed-seed xorshift, so every build writes the same samples.
#include "DemoSound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlndemo {

namespace {

constexpr double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
constexpr double kPeak = 0.7; // headroom for what a transformation adds to the peaks

// uniform in [-1, 1), the same on every machine
class Noise {
public:
    double next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return double(s_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t s_ = 0x9e3779b9u;
};

// 0 before t0, a raised-cosine rise over `length` seconds, 1 after
double rise(double t, double t0, double length)
{
    if (t <= t0)
        return 0;
    if (t >= t0 + length)
        return 1;
    return 0.5 - 0.5 * std::cos(kPi * (t - t0) / length);
}

// a harmonic tone whose k-th partial has level 1/k^tilt
double harmonics(double phase, int count, double tilt)
{
    double v = 0;
    for (int k = 1; k <= count; ++k)
        v += std::sin(k * phase) / std::pow(double(k), tilt);
    return v;
}

void held_tone(std::vector<double> &out)
{
    const double fade_out = 0.25;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kSampleRate;
        const double env = rise(t, kHeldFrom, 0.06) * (1.0 - rise(t, kHeldTo - fade_out, fade_out));
        if (env > 0)
            out[i] += 0.20 * env * harmonics(kTwoPi * kHeldHz * t, 10, 1.5);
    }
}

// the phrase: a pentatonic line above the held tone, each note with a vibrato that sets in
// after its attack, as a singer's or a violinist's does
void melody(std::vector<double> &out)
{
    struct Note {
        double start, length, hz;
    };
    const Note notes[] = {{0.40, 0.55, 329.63}, {1.00, 0.45, 392.00}, {1.50, 0.90, 440.00},
                          {2.50, 0.45, 523.25}, {3.00, 0.45, 587.33}, {3.50, 1.20, 659.26},
                          {4.80, 0.75, 440.00}};
    const double vibrato_hz = 5.5, vibrato_cents = 25, release = 0.15;
    for (const Note &n : notes) {
        const size_t first = size_t(n.start * kSampleRate);
        const size_t last = std::min(out.size(), size_t((n.start + n.length + release) * kSampleRate));
        double phase = 0;
        for (size_t i = first; i < last; ++i) {
            const double t = double(i) / kSampleRate - n.start;
            const double depth = vibrato_cents * rise(t, 0.15, 0.25);
            const double hz = n.hz * std::exp2(depth / 1200.0 * std::sin(kTwoPi * vibrato_hz * t));
            const double decay = 0.65 + 0.35 * std::exp(-t / 0.2);
            const double env = rise(t, 0, 0.025) * decay * (1.0 - rise(t, n.length, release));
            out[i] += 0.16 * env * harmonics(phase, 8, 1.0);
            phase += kTwoPi * hz / kSampleRate;
        }
    }
}

// a kick (a falling sine with a click) and a snare (a short tone under a burst of bright noise)
void hits(std::vector<double> &out, Noise &noise)
{
    struct Hit {
        double at;
        bool kick;
    };
    const Hit all[] = {{0.90, true}, {2.20, true}, {2.95, false}, {4.10, true}, {4.45, false}};
    const double length = 0.4;
    for (const Hit &h : all) {
        const size_t first = size_t(h.at * kSampleRate);
        const size_t last = std::min(out.size(), first + size_t(length * kSampleRate));
        double phase = 0, previous = 0;
        for (size_t i = first; i < last; ++i) {
            const double t = double(i - first) / kSampleRate;
            const double white = noise.next();
            double v;
            if (h.kick) {
                const double hz = 50.0 + 100.0 * std::exp(-t / 0.03);
                v = std::sin(phase) * std::exp(-t / 0.12) + 0.3 * white * std::exp(-t / 0.004);
                phase += kTwoPi * hz / kSampleRate;
            } else {
                const double bright = white - previous; // first difference: a gentle high-pass
                v = 0.5 * std::sin(kTwoPi * 190.0 * t) * std::exp(-t / 0.08) + 0.6 * bright * std::exp(-t / 0.05);
            }
            previous = white;
            out[i] += 0.5 * v;
        }
    }
}

// a band of noise that swells while its centre climbs from 400 Hz to 3 kHz, then falls away
void swell(std::vector<double> &out, Noise &noise)
{
    const double from = 3.2, top = 5.1, to = 5.6, q = 2.0;
    double low = 0, band = 0; // state-variable filter
    for (size_t i = size_t(from * kSampleRate); i < std::min(out.size(), size_t(to * kSampleRate)); ++i) {
        const double t = double(i) / kSampleRate;
        const double centre = 400.0 * std::pow(3000.0 / 400.0, (t - from) / (to - from));
        const double f = 2.0 * std::sin(kPi * centre / kSampleRate);
        const double high = noise.next() - low - band / q;
        band += f * high;
        low += f * band;
        const double env = t < top ? rise(t, from, top - from) : 1.0 - rise(t, top, to - top);
        out[i] += 0.25 * env * band;
    }
}

} // namespace

std::vector<float> render()
{
    const size_t frames = size_t(kSeconds * kSampleRate);
    std::vector<double> mono(frames, 0.0);
    Noise noise;
    held_tone(mono);
    melody(mono);
    hits(mono, noise);
    swell(mono, noise);

    double peak = 0;
    for (double v : mono)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0 ? kPeak / peak : 0;
    std::vector<float> out(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        out[i * kChannels] = float(gain * mono[i]);
        out[i * kChannels + 1] = i >= size_t(kRightDelay) ? float(gain * mono[i - kRightDelay]) : 0.0f;
    }
    return out;
}

} // namespace qlndemo
