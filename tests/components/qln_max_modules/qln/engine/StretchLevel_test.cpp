// Level of stretched and transposed sounds through the C interface, fed as the player feeds
// it: steady sines keep their level, a flat envelope and their frequency over a table of
// settings, given at set-up or pushed later, through handles rebuilt and stretches that move;
// white noise keeps the level it has at other stretches, also near identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "peak_frequency.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;

// Sines of amplitude `amp` at the given frequencies from frame 0 on, the same in both channels.
qlntest::Sound sines(std::vector<double> const& hz, double amp, long frames) {
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (long i = 0; i < frames; ++i) {
    double v = 0.0;
    for (double f : hz) v += amp * std::sin(2.0 * M_PI * f * i / kRate);
    x[i * kChannels] = x[i * kChannels + 1] = static_cast<float>(v);
  }
  return stereo(std::move(x));
}

qlntest::Sound noise(long frames) { return whiteNoise(frames, 26); }

struct Setting {
  int window;
  double oversampling;
  double stretch;
  double cents;
};

// When the setting reaches the handle: before its first block, or pushed after it (the
// handle then starts at stretch 1 and no transposition, as a player's first vector plays).
enum class Given { AtSetUp, AfterFirstBlock };

struct Rendered {
  qlntest::Sound out;
  std::string error;
};

// `in` through a handle made as the player makes it (resampling transposition, transient and
// other switches off), fed in vectors of `vector` frames; `push` may change the settings
// before any block. Runs until the input's stretched length and two windows have come out.
Rendered render(qlntest::Sound const& in, Setting const& s, int vector, Given given, double maxCents = 1200.0,
                std::function<void(QLN_handleS*, int)> const& push = nullptr) {
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, s.window, 0, static_cast<int>(kRate), static_cast<int>(kRate),
                                            maxCents, s.oversampling, vector, 0x2, 0, 1);
  if (!h) return {{}, "set-up: " + qln_test::errorText()};
  auto apply = [&] {
    qln_set_stretch(h, s.stretch);
    qln_set_transpose(h, s.cents);
  };
  if (given == Given::AtSetUp) apply();
  int const blocks = static_cast<int>((s.stretch * in.frames() + 2 * s.window) / vector) + 1;
  HostResult r = hostRun(h, in.samples, blocks, vector, [&](int b) {
    if (given == Given::AfterFirstBlock && b == 1) apply();
    if (push) push(h, b);
  });
  qln_deinit(h);
  return {stereo(std::move(r.out)), r.error};
}

// Frames of channel 0 from the first to the last sample above `threshold` in magnitude: where
// the sound came out, whatever the engine's delay.
qlntest::Span extent(qlntest::Sound const& s, float threshold) {
  long first = -1, last = -1;
  for (long i = 0; i < s.frames(); ++i)
    if (std::fabs(s.at(i, 0)) > threshold) {
      if (first < 0) first = i;
      last = i;
    }
  return {first, last - first + 1};
}

double transposed(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

// Sines at 10, 10.25 and 10.5 bins of the window and at 20.5 bins: on a bin, a quarter and
// halfway between bins, where the main lobe has two equal bins.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the table is there for memory faults, not for the levels again: a corner of
// it (between bins and halfway, the shortest, a middle and the longest stretches, both
// directions) keeps the sanitizer run within minutes.
constexpr double kBins[] = {10.25, 20.5};
constexpr double kStretches[] = {0.25, 1.5, 4.0, 8.0};
constexpr double kCents[] = {0.0, -700.0};
#else
constexpr double kBins[] = {10.0, 10.25, 10.5, 20.5};
constexpr double kStretches[] = {0.25, 0.5, 0.75, 1.25, 1.5, 2.0, 3.0, 4.0, 8.0};
constexpr double kCents[] = {0.0, 700.0, -700.0};
#endif

struct Feeding {
  int vector;
  Given given;
  int window;
};

class StretchedSine : public testing::TestWithParam<Feeding> {};

// The RMS of the middle half within 0.1 dB of the input sine's (its amplitude over root 2): the
// level is a property of a steady sine that overlapping grains in phase keep exactly, and
// 0.1 dB (1.2 %) is a tenth of what a listener notices; over four windows and more (13 periods
// of the lowest sine) the RMS of a part period adds at most 0.03 dB. The envelope over the
// middle half flat within 0.2 dB (max/min): grains out of phase at the hop leave a ripple at
// the hop rate. The frequency within 1 cent (0.6 per mille): over that span the peak reading's
// bias is below 0.35 cents. Identical channels stay identical to the sample.
TEST_P(StretchedSine, KeepsItsLevelEnvelopeAndFrequency) {
  Feeding const p = GetParam();
  // Measured after the first vector and two windows, where a pushed setting has taken over.
  long const skip = p.vector + 2 * p.window;
  double worstLevel = 0.0, worstRipple = 0.0, worstCents = 0.0;
  for (double bins : kBins)
    for (double ov : {4.0, 8.0})
      for (double stretch : kStretches)
        for (double cents : kCents) {
          double const hz = bins * kRate / p.window;
          Setting const s{p.window, ov, stretch, cents};
          SCOPED_TRACE(std::to_string(bins) + " bins, oversampling " + std::to_string(ov) + ", stretch " +
                       std::to_string(stretch) + ", " + std::to_string(cents) + " cents");
          // Half a second, and at least twenty windows after the skip at the shortest stretches.
          long const frames = std::max(static_cast<long>(0.5 * kRate), static_cast<long>((skip + 20 * p.window) / stretch));
          qlntest::Sound const in = sines({hz}, 0.5, frames);
          Rendered const r = render(in, s, p.vector, p.given);
          ASSERT_EQ(r.error, "");
          qlntest::Span const sound = extent(r.out, 0.25f);
          qlntest::Span const mid = qlntest::middle_half(sound.from + skip, sound.frames - skip);
          ASSERT_GE(mid.frames, 4 * p.window) << "the sound came out " << sound.frames << " frames long";
          double const level = qlntest::db(qlntest::rms(r.out, 0, mid.from, mid.frames) / (0.5 / std::sqrt(2.0)));
          double const ripple = qlntest::envelope_ripple_db(r.out, 0, mid.from, mid.frames);
          double const want = transposed(hz, cents);
          double const got = qlntest::peak_hz(r.out, 0, mid.from, mid.frames, 0.9 * want, 1.1 * want);
          EXPECT_NEAR(level, 0.0, 0.1);
          EXPECT_LT(ripple, 0.2);
          EXPECT_NEAR(qlntest::cents(got, want), 0.0, 1.0) << got << " Hz";
          worstLevel = std::max(worstLevel, std::fabs(level));
          worstRipple = std::max(worstRipple, ripple);
          worstCents = std::max(worstCents, std::fabs(qlntest::cents(got, want)));
          bool same = true;
          for (long i = 0; i < r.out.frames() && same; ++i) same = r.out.at(i, 0) == r.out.at(i, 1);
          EXPECT_TRUE(same) << "the channels differ";
        }
  std::printf("worst: level %.4f dB, ripple %.4f dB, frequency %.3f cents\n", worstLevel, worstRipple, worstCents);
}

INSTANTIATE_TEST_SUITE_P(Feedings, StretchedSine,
                         testing::Values(Feeding{64, Given::AtSetUp, 1024}, Feeding{64, Given::AtSetUp, 2048},
                                         Feeding{512, Given::AtSetUp, 1024}, Feeding{512, Given::AtSetUp, 2048},
                                         Feeding{64, Given::AfterFirstBlock, 1024},
                                         Feeding{64, Given::AfterFirstBlock, 2048},
                                         Feeding{512, Given::AfterFirstBlock, 1024},
                                         Feeding{512, Given::AfterFirstBlock, 2048}),
                         [](testing::TestParamInfo<Feeding> const& i) {
                           return std::string(i.param.given == Given::AtSetUp ? "SetUp" : "Pushed") + "Vector" +
                                  std::to_string(i.param.vector) + "Window" + std::to_string(i.param.window);
                         });

// Level of channel 0 of `s` against `in` over the middle half of what came out after the first
// vector and two windows, with the ripple of its envelope there.
struct Measured {
  double level, ripple;
};
Measured steadyPart(qlntest::Sound const& out, qlntest::Sound const& in, long skip) {
  qlntest::Span const sound = extent(out, 0.25f);
  qlntest::Span const mid = qlntest::middle_half(sound.from + skip, sound.frames - skip);
  return {qlntest::level_db(out, 0, mid.from, mid.frames, in, in.frames() / 4, in.frames() / 2),
          qlntest::envelope_ripple_db(out, 0, mid.from, mid.frames)};
}

// A handle built at a stretch or transposition and then pushed back to none plays the rest at
// the input's level, within the table's limits: nothing of the build-time setting stays.
TEST(StretchedSine, AHandleBuiltStretchedOrTransposedAndPushedBackKeepsTheLevel) {
  struct Case {
    double stretch, cents;
  };
  for (Case k : {Case{4.0, 0.0}, Case{1.0, 2400.0}, Case{8.0, 0.0}, Case{1.0, -1200.0}}) {
    SCOPED_TRACE("built at stretch " + std::to_string(k.stretch) + ", " + std::to_string(k.cents) + " cents");
    qlntest::Sound const in = sines({10.25 * kRate / 1024}, 0.5, static_cast<long>(3 * kRate));
    int const pushAt = static_cast<int>(kRate / kVector);  // after 1 s of output
    Rendered const r = render(in, {1024, 4.0, k.stretch, k.cents}, kVector, Given::AtSetUp, 2400.0,
                              [&](QLN_handleS* h, int b) {
                                if (b != pushAt) return;
                                qln_set_stretch(h, 1.0);
                                qln_set_transpose(h, 0.0);
                              });
    ASSERT_EQ(r.error, "");
    long const pushed = static_cast<long>(pushAt) * kVector;
    Measured const m = steadyPart(r.out, in, pushed + 2 * 1024 - extent(r.out, 0.25f).from);
    EXPECT_NEAR(m.level, 0.0, 0.1);
    EXPECT_LT(m.ripple, 0.2);
  }
}

// A stretch that moves from 1 to 4 and back, a step at every vector, while a sine plays: the
// RMS over every 2048 frames (two periods of the slowest grain rate) stays within 0.2 dB of
// the input's. The set-up's synthesis hop follows the stretch, so the grains' overlap changes
// all the way; what must not change is that they add in phase.
TEST(StretchedSine, AStretchMovingFromOneToFourAndBackKeepsTheLevelThroughout) {
  for (double cents : {0.0, 700.0}) {
    SCOPED_TRACE(std::to_string(cents) + " cents");
    qlntest::Sound const in = sines({10.25 * kRate / 1024}, 0.5, static_cast<long>(3 * kRate));
    int const second = static_cast<int>(kRate / kVector);
    auto stretchAt = [second](int b) {  // 1 for 0.5 s, up to 4 in 1 s, 4 for 0.5 s, down in 1 s
      double const t = static_cast<double>(b) / second;
      if (t < 0.5) return 1.0;
      if (t < 1.5) return 1.0 + 3.0 * (t - 0.5);
      if (t < 2.0) return 4.0;
      if (t < 3.0) return 4.0 - 3.0 * (t - 2.0);
      return 1.0;
    };
    long const outFrames = static_cast<long>(4 * kRate);
    QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_transpose(h, cents);
    HostResult const r = hostRun(h, in.samples, static_cast<int>(outFrames / kVector), kVector,
                                 [&](int b) { qln_set_stretch(h, stretchAt(b)); });
    qln_deinit(h);
    ASSERT_EQ(r.error, "");
    qlntest::Sound const out = stereo(r.out);
    double const inRms = qlntest::rms(in, 0, in.frames() / 4, in.frames() / 2);
    double worst = 0.0;
    for (long from = extent(out, 0.25f).from + 2 * 1024; from + 2048 <= outFrames; from += 512) {
      double const level = qlntest::db(qlntest::rms(out, 0, from, 2048) / inRms);
      EXPECT_NEAR(level, 0.0, 0.2) << "at output frame " << from;
      worst = std::max(worst, std::fabs(level));
    }
    std::printf("%g cents: worst level %.4f dB\n", cents, worst);
  }
}

// Two sines 3 bins apart, each in a spectral region of its own: each keeps its level within
// 0.1 dB, read at its own frequency over spans of 0.25 s and more, where the other one's
// leakage through the Hann weighting is below 60 dB.
// The bin between the two lobes holds both sines (its own lobe's at 0.32, the other's at 0.06
// of a lobe's peak): its frequency swings with their beat and passes the phase locking's
// frequency test in some frames only. At stretch 4 a bin left free drifts for four times as
// long; its whole share of the sine's amplitude, about 3 %, is 0.27 dB: 0.3 dB there.
TEST(StretchedSine, TwoSinesThreeBinsApartKeepBothTheirLevels) {
  double const f0 = 10.25 * kRate / 1024, f1 = 13.25 * kRate / 1024;
  qlntest::Sound const in = sines({f0, f1}, 0.25, static_cast<long>(1.5 * kRate));
  long const inFrom = in.frames() / 4, inFrames = in.frames() / 2;
  for (double stretch : {0.5, 1.5, 4.0})
    for (double cents : {0.0, 700.0}) {
      SCOPED_TRACE("stretch " + std::to_string(stretch) + ", " + std::to_string(cents) + " cents");
      Rendered const r = render(in, {1024, 4.0, stretch, cents}, kVector, Given::AtSetUp);
      ASSERT_EQ(r.error, "");
      qlntest::Span const sound = extent(r.out, 0.1f);
      qlntest::Span const mid = qlntest::middle_half(sound.from + 2 * 1024, sound.frames - 2 * 1024);
      for (double f : {f0, f1}) {
        double const want = qlntest::partial_amplitude(in, 0, inFrom, inFrames, f, 1.0);
        double const got = qlntest::partial_amplitude(r.out, 0, mid.from, mid.frames, transposed(f, cents), 1.0);
        EXPECT_NEAR(qlntest::db(got / want), 0.0, stretch < 4 ? 0.1 : 0.3) << "the sine at " << f << " Hz";
      }
    }
}

// Level of `in` (noise) through the engine at a stretch, a transposition and an oversampling,
// window 1024, against the input's, over the middle half of the stretched sound.
double noiseLevel(qlntest::Sound const& in, double stretch, double cents, double oversampling = 4.0) {
  Rendered const r = render(in, {1024, oversampling, stretch, cents}, kVector, Given::AtSetUp);
  EXPECT_EQ(r.error, "");
  long const sound = static_cast<long>(stretch * in.frames());  // the noise starts at the engine's delay
  long const delay = extent(r.out, 0.05f).from;
  qlntest::Span const mid = qlntest::middle_half(delay, sound);
  return qlntest::level_db(r.out, 0, mid.from, mid.frames, in, in.frames() / 4, in.frames() / 2);
}

// White noise keeps the level it has at stretch 1.5, within 0.5 dB, at other stretches and
// near identity: grains whose phases drift apart slowly would lose more there than anywhere.
// RMS over the middle half of 2 s of noise and more: its statistical spread is below 0.05 dB.
// Compressed to 0.5, the eight grains that overlap at an output sample come from analysis
// frames spread over 1.75 windows of input, and those a window or more apart share no input and
// add in power, not in amplitude: the synthesis gives such blocks the power of their grains
// back (without that it loses 2.4 dB there, 1 dB more than at 1.5). From 0.5 to 4 it also keeps
// the input's own level within 0.5 dB: its free bins drift and move each grain's noise off the
// window's centre, and the synthesis makes up what the window takes off them and what they
// shared with the locked bins of the noise's own peaks (without that stretched noise lost 1 to
// 1.5 dB, with their own loss alone up to 0.65 dB).
TEST(StretchedNoise, KeepsItsLevelAtEveryStretchAndNearIdentity) {
  qlntest::Sound const in = noise(static_cast<long>(2 * kRate));
  auto levelAt = [&](double stretch, double cents) { return noiseLevel(in, stretch, cents); };
  double const reference = levelAt(1.5, 0.0);
  EXPECT_NEAR(reference, 0.0, 0.5) << "stretch 1.5";
  struct Case {
    double stretch, cents;
  };
  for (Case k : {Case{0.5, 0.0}, Case{0.75, 0.0}, Case{1.25, 0.0}, Case{2.0, 0.0}, Case{3.0, 0.0}, Case{4.0, 0.0},
                 Case{1.0, 5.0}, Case{1.0, -5.0}, Case{1.0, 10.0}, Case{1.0, -10.0}, Case{1.0, 20.0},
                 Case{1.0, -20.0}, Case{1.005, 0.0}}) {
    double const level = levelAt(k.stretch, k.cents);
    std::printf("noise at stretch %g, %g cents: %.3f dB (%.3f at stretch 1.5)\n", k.stretch, k.cents, level,
                reference);
    // Near identity the grains are the analysis's own and add in phase, bins locked or free:
    // their drift takes little from the window, and noise is never much quieter there than
    // stretched.
    if (std::fabs(k.stretch - 1.0) < 0.01) {
      EXPECT_GT(level, reference - 0.5) << "stretch " << k.stretch << ", " << k.cents << " cents";
    } else {
      EXPECT_NEAR(level, reference, 0.5) << "stretch " << k.stretch << ", " << k.cents << " cents";
      // and the input's own level within 0.5 dB, stretched or compressed
      EXPECT_NEAR(level, 0.0, 0.5) << "stretch " << k.stretch << ", " << k.cents << " cents";
    }
  }
}

// The synthesis divides by the summed squared windows of the grains that overlap: four at
// oversampling 4 from stretch 1 on, eight at oversampling 8, and oversampling / stretch below
// stretch 1 (eight and sixteen at 0.5). That sum is exact for grains in phase; grains that add
// in power only come out at the input's level over the number that overlap, 3 dB lower for
// twice as many. Noise keeps its level within 0.5 dB from oversampling 4 to 8, compressed and
// stretched: what it loses is not a share of grains out of phase that grows with their number.
TEST(StretchedNoise, ItsLevelFollowsTheStretchNotTheNumberOfOverlappingGrains) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const stretches[] = {0.5};
#else
  double const stretches[] = {0.5, 1.5, 3.0};
#endif
  qlntest::Sound const in = noise(static_cast<long>(2 * kRate));
  for (double stretch : stretches) {
    double const four = noiseLevel(in, stretch, 0.0, 4.0), eight = noiseLevel(in, stretch, 0.0, 8.0);
    std::printf("noise at stretch %g: %.3f dB at oversampling 4, %.3f dB at 8\n", stretch, four, eight);
    EXPECT_NEAR(eight, four, 0.5) << "stretch " << stretch;
  }
}

// A stretch pushed from 1 to 8 after the first block: the envelope stays flat within 0.2 dB
// (the table's limit) over every span of four windows from the first vector and two windows on,
// not only in the middle of a long sound, up to the last eight windows, where the stretched end
// of the input fades out.
TEST(StretchedSine, AStretchPushedFromOneToEightIsFlatFromTheFirstWindowsOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const windows[] = {1024};
  int const vectors[] = {512};
#else
  int const windows[] = {1024, 2048};
  int const vectors[] = {64, 512};
#endif
  for (int window : windows)
    for (int vector : vectors) {
      SCOPED_TRACE("window " + std::to_string(window) + ", vector " + std::to_string(vector));
      qlntest::Sound const in = sines({10.25 * kRate / window}, 0.5, static_cast<long>(0.5 * kRate));
      Rendered const r = render(in, {window, 4.0, 8.0, 0.0}, vector, Given::AfterFirstBlock);
      ASSERT_EQ(r.error, "");
      qlntest::Span const sound = extent(r.out, 0.25f);
      long const end = sound.from + sound.frames - 8 * window;
      ASSERT_GT(end, sound.from + vector + 6 * window);
      for (long from = sound.from + vector + 2 * window; from + 4 * window <= end; from += 2 * window)
        EXPECT_LT(qlntest::envelope_ripple_db(r.out, 0, from, 4 * window), 0.2) << "at output frame " << from;
    }
}

}  // namespace
