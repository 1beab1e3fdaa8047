// Peak replacement from the true envelope with shape invariance: a tone whose weak harmonics
// lie under its transposed envelope comes out with them on the envelope, the others and the
// noise after it as without replacement, its wave form kept, allocating nothing after the
// first block; and the same options under a storm of settings, resets and input levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../test_support/CountingAllocator.h"
#include "../test_support/WaveFormMatch.h"
#include "HostLoop.h"
#include "synthetic_vowel.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;
constexpr double kF0 = 150.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr long kTone = 22050;
constexpr long kNoise = 8192;
#else
constexpr bool kSanitized = false;
constexpr long kTone = 44100;   // one second of tone
constexpr long kNoise = 22050;  // then half a second of noise
#endif

// Three broad resonances (600, 1300, 2500 Hz; bandwidths 300 to 400 Hz) as an all-pole
// filter, |H| at f.
double formants(double f) {
  struct Formant {
    double f, bw;
  } const fs[] = {{600, 300}, {1300, 350}, {2500, 400}};
  std::complex<double> const z = std::polar(1.0, 2 * M_PI * f / kRate);
  std::complex<double> h = 1.0;
  for (Formant const& fm : fs) {
    std::complex<double> const p = std::polar(std::exp(-M_PI * fm.bw / kRate), 2 * M_PI * fm.f / kRate);
    h /= (1.0 - p / z) * (1.0 - std::conj(p) / z);
  }
  return std::abs(h);
}

// The harmonics of 150 Hz up to 6 kHz under the formants, harmonic h lowered by `cut`[h] dB,
// then noise low-passed at 2 kHz; over a faint floor, stereo.
std::vector<float> sound(std::vector<double> const& cutDb) {
  double const scale = 0.02 / formants(600.0);
  std::vector<double> x(kTone + kNoise, 0.0);
  std::mt19937 rng(54);
  std::normal_distribution<double> floor(0.0, 2e-7), noise(0.0, 0.03);
  for (double& v : x) v = floor(rng);
  for (int k = 1; k * kF0 < 6000.0; ++k) {
    double const cut = k < static_cast<int>(cutDb.size()) ? cutDb[k] : 0.0;
    double const a = scale * formants(k * kF0) * std::pow(10.0, -cut / 20.0);
    for (long i = 0; i < kTone; ++i) x[i] += a * std::sin(2 * M_PI * kF0 * k * i / kRate + 0.3 * k * k);
  }
  double const c = std::exp(-2 * M_PI * 2000.0 / kRate);
  double y = 0.0;
  for (long i = kTone; i < kTone + kNoise; ++i) x[i] += (y = (1 - c) * noise(rng) + c * y);
  std::vector<float> s(x.size() * kChannels);
  for (size_t i = 0; i < x.size(); ++i) s[kChannels * i] = s[kChannels * i + 1] = static_cast<float>(x[i]);
  return s;
}

long allocations() { return qln_test::allocationCount().load(); }

struct Rendered {
  std::vector<float> out;
  std::string error;
  long allocated = 0;  // after the first block
};

// The command line of the true envelope (largest f0 300 Hz: an order that bridges one missing
// harmonic) with shape invariance, the voicing analysis and f0 150 Hz, plus `extra`.
std::vector<char const*> commandLine(std::vector<char const*> const& extra) {
  std::vector<char const*> args = {"qln", "-Afft", "1t", "-envf0max", "300"};
  for (char const* w : {"-resS", "50", "-Z", "-Imem", "-nmt", "-quiet", "-numC", "2", "-oversamp",
                        "4.000000/4.000000,,5.333333", "-synsub", "4", "-M1024", "-N2048", "-P0", "-D1",
                        "-R44100", "-resM", "1200.000000", "-trans", "0", "-transke", "0", "-envmo", "513",
                        "-shape", "1", "-Vuf", "-4", "-F0", "150"})
    args.push_back(w);
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  return args;
}

QLN_handleS* open(std::vector<char const*> args, std::string& error) {
  QLN_NAMESPACE::P_handle* instance = nullptr;
  if (QLN_NAMESPACE::qlninit(static_cast<int>(args.size()), args.data(), &instance, 4 * kVector, 0, nullptr)) {
    error = qln_test::errorText();
    return nullptr;
  }
  return QLN_NAMESPACE::QLNConfigInfo::adopt(instance, 1).release();
}

// `x` with the envelope moved `envCents` against the pitch, the allocations inside the
// engine's calls counted from the second block on.
Rendered transform(std::vector<float> const& x, std::vector<char const*> const& extra, double envCents) {
  Rendered r;
  QLN_handleS* h = open(commandLine(extra), r.error);
  if (!h) return r;
  qln_set_transpose(h, envCents);
  qln_set_transpose_keepenv(h, -envCents);
  HostResult const res = hostRun(h, x, static_cast<int>(x.size() / kChannels / kVector), kVector, [](int) {},
                                 allocations, &r.allocated, 1);
  qln_deinit(h);
  r.out = res.out;
  r.error = res.error;
  return r;
}

std::vector<float> left(std::vector<float> const& y) {
  std::vector<float> l(y.size() / kChannels);
  for (size_t i = 0; i < l.size(); ++i) l[i] = y[kChannels * i];
  return l;
}

// dB levels of harmonics 1 .. kHarmonics over 16384 frames in the middle of the tone.
constexpr int kHarmonics = 16;
std::vector<double> levels(std::vector<float> const& y) {
  long const len = 16384, from = kTone / 2 - len / 2;
  std::vector<double> d(kHarmonics + 1, 0.0);
  for (int k = 1; k <= kHarmonics; ++k)
    d[k] = 20 * std::log10(qlntest::harmonic_level(y, kChannels, from, len, k * kF0));
  return d;
}

// Levels against those of `target` with the median difference over the harmonics `cut`
// leaves alone taken out: the energy references restore the band's level measured before
// the replacement, which lowers every harmonic alike.
std::vector<double> relative(std::vector<double> const& l, std::vector<double> const& target,
                             std::vector<double> const& cut) {
  std::vector<double> d;
  for (int k = 1; k <= kHarmonics; ++k)
    if (cut[k] == 0.0) d.push_back(l[k] - target[k]);
  std::sort(d.begin(), d.end());
  double const offset = d[d.size() / 2];
  std::vector<double> r(kHarmonics + 1, 0.0);
  for (int k = 1; k <= kHarmonics; ++k) r[k] = l[k] - target[k] - offset;
  return r;
}

// Harmonics 3, 5 and 8 of the tone 20 dB down: under the envelope that the true envelope
// bridges over them. The target of each harmonic is its level from the whole tone through the
// same transformation ("-vu_rep 40" replaces nothing there), where every harmonic sits on the
// envelope. The tolerances hold the two tones' envelope estimates, which differ by up to
// 0.5 dB near the missing harmonics. Without replacement the third harmonic stays 3.9 dB
// (up) and 4.0 dB (down) under its target; with it all three come within 0.8 dB of theirs
// (measured 0.3, 0.2, -0.6 up and 0.5, 0.5, 0.8 down), and no harmonic moves away from its
// target by more than 0.05 dB (0.3 allowed). The noise after the tone, unvoiced, is played
// alike.
TEST(PeakReplacement, HarmonicsUnderTheEnvelopeComeOutOnIt) {
  std::vector<double> cut(kHarmonics + 1, 0.0);
  cut[3] = cut[5] = cut[8] = 20.0;
  std::vector<float> const whole = sound({}), missing = sound(cut);
  for (double cents : {300.0, -300.0}) {
    if (kSanitized && cents < 0) continue;
    SCOPED_TRACE(cents);
    Rendered const replaced = transform(missing, {"-vu_rep", "6"}, cents);
    ASSERT_EQ(replaced.error, "");
    EXPECT_EQ(replaced.allocated, 0);
    if (kSanitized) continue;  // the sanitizer looks for memory faults, which one run reaches
    Rendered const target = transform(whole, {"-vu_rep", "40"}, cents);
    Rendered const kept = transform(missing, {"-vu_rep", "40"}, cents);
    ASSERT_EQ(target.error, "");
    ASSERT_EQ(kept.error, "");
    std::vector<double> const t = levels(target.out);
    std::vector<double> const k = relative(levels(kept.out), t, cut), r = relative(levels(replaced.out), t, cut);
    for (int h = 1; h <= kHarmonics; ++h) {
      SCOPED_TRACE(h);
      std::printf("harmonic %2d: %+.2f dB from its target without replacement, %+.2f with\n", h, k[h], r[h]);
      if (cut[h] != 0.0) {
        EXPECT_LT(std::fabs(r[h]), 1.0);
      }
      EXPECT_LT(std::fabs(r[h]), std::fabs(k[h]) + 0.3);
    }
    EXPECT_LT(k[3], -3.0) << "the test's missing harmonic was not under its envelope";

    // The noise, after the tone and its window: the same level in every 1024-sample block.
    std::vector<float> const a = left(kept.out), b = left(replaced.out);
    for (long from = kTone + 4096; from + 1024 <= static_cast<long>(a.size()); from += 1024) {
      double ea = 0.0, eb = 0.0;
      for (long i = from; i < from + 1024; ++i) {
        ea += double(a[i]) * a[i];
        eb += double(b[i]) * b[i];
      }
      EXPECT_NEAR(10 * std::log10(eb / ea), 0.0, 0.05) << from;
    }

    // One period of the middle against every period of the tone's middle half: a replaced
    // harmonic's phase follows the pulse time of the others frame after frame, so the wave
    // form holds (measured mismatch 0.0012 both ways) where without replacement it drifts
    // (0.025 up, 0.060 down); the shape-invariance tests' gate.
    auto steadiness = [](std::vector<float> const& y) {
      std::vector<double> period(y.begin() + kTone / 2, y.begin() + kTone / 2 + static_cast<long>(kRate / kF0));
      return qln_test::waveFormMatch(y, kTone / 4, 3 * kTone / 4, period);
    };
    double const mk = steadiness(a), mr = steadiness(b);
    std::printf("wave form held: %.4f without replacement, %.4f with\n", mk, mr);
    EXPECT_LT(1.0 - mr, 0.8 * (1.0 - mk));
  }
}

// The same options stormed: before each block the stretch, the transposition or the
// envelope's share of it jumps at random within the player's ranges, now and then the handle
// is reset, and the input cuts between the tone with missing harmonics, exact silence, noise
// and the tone 30 dB louder. Every block comes out, finite.
TEST(PeakReplacement, AStormOfSettingsAndInputsStaysClean) {
  int const blocks = (kSanitized ? 44100 / 2 : 4 * 44100) / kVector;
  std::vector<double> cut(kHarmonics + 1, 0.0);
  cut[3] = cut[5] = cut[8] = 20.0;
  std::vector<float> const tone = sound(cut);
  std::mt19937 rng(5400);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<float> x(static_cast<size_t>(blocks) * kVector * kChannels * 4, 0.0f);
  for (size_t at = 0; at < x.size();) {
    size_t const run = std::min(x.size() - at, static_cast<size_t>(kChannels * (256 + unit(rng) * 8192)));
    int const kind = static_cast<int>(unit(rng) * 4);
    size_t const from = static_cast<size_t>(unit(rng) * (kTone / 2)) * kChannels;
    for (size_t i = 0; i < run; ++i) {
      float const v = tone[(from + i) % (kTone * kChannels)];
      x[at + i] = kind == 0 ? v : kind == 1 ? 0.0f : kind == 2 ? static_cast<float>(0.05 * (unit(rng) - 0.5)) : 30 * v;
    }
    at += run;
  }
  std::string error;
  QLN_handleS* h = open(commandLine({"-vu_rep", "6", "-vu_repset", "3 5"}), error);
  ASSERT_NE(h, nullptr) << error;
  qln_set_transpose(h, 300.0);
  qln_set_transpose_keepenv(h, -300.0);
  HostResult const r = hostRun(h, x, blocks, kVector, [&](int) {
    double const u = unit(rng);
    if (u < 0.02) qln_reset(h);
    else if (u < 0.06)
      qln_set_stretch(h, std::exp2(unit(rng) * 4.0 - 2.0));
    else if (u < 0.10)
      qln_set_transpose(h, unit(rng) * 2400.0 - 1200.0);
    else if (u < 0.14)
      qln_set_transpose_keepenv(h, unit(rng) * 2400.0 - 1200.0);
  });
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out.size(), static_cast<size_t>(blocks) * kVector * kChannels);
  long nonFinite = 0;
  for (float v : r.out) nonFinite += !std::isfinite(v);
  EXPECT_EQ(nonFinite, 0);
}
}  // namespace
