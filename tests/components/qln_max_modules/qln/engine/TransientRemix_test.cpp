// The transient remix through the C interface (switch 0x8): a steady harmonic tone with
// percussive hits, the transient level set with qln_setTrReMixVal and a relaxation of 20 ms.
// The hits' energy is read in the first 10 ms after each onset, the tone's in the quiet spans
// between the hits, against the same instance at transient level 1. The host loop's
// output lines up with its input (the loudest block of the output lies on the onset), so no
// delay is added.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr double kFirstHit = 0.6, kHitPeriod = 0.5;

// The tone at a tenth of the shared tone's level and, from 0.6 s on every 0.5 s, a burst of
// white noise (peak 0.8) decaying with 3 ms, the same in both channels. The tone is what
// remains in an onset's first 10 ms once the hit is gone, so it sets the floor of that
// measure: here some 24 dB below the hit (at the shared tone's level it would be 5 dB).
std::vector<float> quietTone(int frames) {
  std::vector<float> x = harmonicTone(frames);
  for (float& v : x) v *= 0.1f;
  return x;
}

std::vector<float> toneAndHits(int frames, std::vector<long>& onsets) {
  std::vector<float> x = quietTone(frames);
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  for (double t = kFirstHit; t * kRate + 0.05 * kRate < frames; t += kHitPeriod) {
    long const at = std::lround(t * kRate);
    onsets.push_back(at);
    for (int i = 0; i < 0.04 * kRate; ++i) {
      float const v = u(gen) * static_cast<float>(std::exp(-i / (0.003 * kRate)));
      for (int c = 0; c < kChannels; ++c) x[static_cast<size_t>(at + i) * kChannels + c] += v;
    }
  }
  return x;
}

double energy(std::vector<float> const& y, long from, long to) {
  double e = 0.0;
  for (long i = from; i < to; ++i) {
    double const v = y[static_cast<size_t>(i) * kChannels];
    e += v * v;
  }
  return e;
}

double db(double a, double b) { return 10.0 * std::log10(a / b); }

TransformOutput render(double level, std::vector<float> const& x, int blocks) {
  return renderTransform(0x8, 0, 0.0, [&](QLN_handleS* h) { qln_setTrReMixVal(h, level, 20.0, 1.0); }, x, blocks);
}

// The restart factor (the level times the overlap compensation) scales the attack frame's
// transient peaks and relaxes by d = 0.56 per hop of 512 samples, so the frame after the
// attack, whose grain still covers the onset's first 10 ms, carries 0.56 of it. Below a
// tenth of the relaxation target the attack is continued rather than restarted (no phase
// reset), and its transient peaks take the factor all the same.
// - Level 0: the attack frame goes silent and the next one holds 0.44 of its level: at least
//   15 dB less (measured 19.0 to 26.7 dB; the tone's floor lies 23.2 to 25.2 dB down).
// - Each step of 0, 0.1, 0.25, 0.5, 1, 2 changes the gain of every frame that carries the
//   onset by at least 1.2 dB (the least: the frame after the attack, 0 to 0.1), so the onset
//   energy rises by at least 1 dB per step (measured 4.0 to 10.1 dB).
// - Level 2 doubles the attack frame and raises the next one by a factor 1.6: 6 +- 1 dB
//   (measured 5.6 to 5.8 dB).
// - The tone between the hits stays within 0.1 dB (measured 0.00).
TEST(TransientRemix, OnsetEnergyFollowsTheTransientLevelAndTheToneStays) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const frames = 44100 * 3 / 2;  // the first two hits
  std::vector<double> const levels = {0.0, 1.0, 2.0};
#else
  int const frames = 3 * 44100;
  std::vector<double> const levels = {0.0, 0.1, 0.25, 0.5, 1.0, 2.0};
#endif
  std::vector<long> onsets;
  std::vector<float> const x = toneAndHits(frames, onsets);
  std::vector<float> const tone = quietTone(frames);
  int const blocks = frames / kVector;
  TransformOutput const ref = render(1.0, x, blocks);
  ASSERT_FALSE(ref.out.empty());
  long const first = std::lround(0.010 * kRate), quietFrom = std::lround(0.15 * kRate),
             quietTo = std::lround(0.45 * kRate);
  long const end = static_cast<long>(ref.out.size() / kChannels);
  for (long at : onsets)
    ASSERT_LT(db(energy(tone, at, at + first), energy(ref.out, at, at + first)), -20.0) << "the tone's floor";

  std::vector<std::vector<double>> hits;  // per level, per onset, dB against level 1
  for (double level : levels) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    TransformOutput const r = level == 1.0 ? ref : render(level, x, blocks);
    ASSERT_EQ(r.out.size(), ref.out.size());
    EXPECT_EQ(r.delay, ref.delay);
    hits.emplace_back();
    for (long at : onsets) {
      double const hit = db(energy(r.out, at, at + first), energy(ref.out, at, at + first));
      std::printf("level %.2f onset %.2f s: first 10 ms %+.2f dB\n", level, at / kRate, hit);
      hits.back().push_back(hit);
      if (level == 0.0) {
        EXPECT_LE(hit, -15.0);
      } else if (level == 2.0) {
        EXPECT_NEAR(hit, 6.0, 1.0);
      }
      if (at + quietTo > end) continue;
      double const toneLevel = db(energy(r.out, at + quietFrom, at + quietTo), energy(ref.out, at + quietFrom, at + quietTo));
      EXPECT_NEAR(toneLevel, 0.0, 0.1);
    }
  }
  for (size_t i = 1; i < levels.size(); ++i)
    for (size_t o = 0; o < onsets.size(); ++o)
      EXPECT_GE(hits[i][o] - hits[i - 1][o], 1.0) << "levels " << levels[i - 1] << " to " << levels[i] << ", onset " << o;
}
}  // namespace
