// The f0 analysis through whole instances: "-Af0 <options>" on sounds of known f0, read back as
// F0Info records with RecordReaders::getOutput; option effects, errors and the rater's ratings.
#include <gtest/gtest.h>

#include <algorithm>

#include "F0Engine.h"

using namespace f0test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// Records of frames wholly inside the sound: the first and last windows see its edges.
std::vector<F0Info> inner(std::vector<F0Info> const& r, double seconds, double window) {
  std::vector<F0Info> out;
  for (F0Info const& i : r)
    if (i.time >= window / 2 && i.time <= seconds - window / 2) out.push_back(i);
  return out;
}

}  // namespace

// The 4-point cubic misplaces a Hann main-lobe peak by at most about 0.17 bin (1.8 Hz at
// 44.1 kHz and N = 4096, 2.0 Hz at 48 kHz). The regression sum a r f / sum a r^2 over the K
// harmonics below 3500 Hz turns equal errors d on all of them into d sum a r / sum a r^2 =
// 2d / (K + 1) for amplitudes 1/r, with K + 1 > 3500 / f0: at most 2 d / 3500 of f0, 1.0e-3
// or 1.8 cents (2.0 cents at 48 kHz). The bound of 5 cents leaves room for the neighbouring
// partials' side lobes; a 4096-sample window holds at least seven periods of 80 Hz.
TEST(F0Engine, HarmonicTonesOnALogGridWithinFiveCents) {
  for (double sr : {44100.0, 48000.0})
    for (double f = 80; f <= 800; f *= std::pow(2.0, 1.0 / 3)) {
      SCOPED_TRACE(testing::Message() << sr << " Hz, f0 " << f);
      Settings s;
      s.sr = sr;
      double const seconds = 0.5;
      auto r = inner(analyseSound(s, harmonicTone(f, 40, sr, seconds)), seconds, 4096 / sr);
      ASSERT_GT(r.size(), 5u);
      double worst = 0;
      for (F0Info const& i : r) worst = std::max(worst, std::fabs(cents(i.values[0], f)));
      EXPECT_LE(worst, 5.0);
    }
}

TEST(F0Engine, OneRecordPerFrameAtTheFrameTimes) {
  Settings s;
  double const seconds = 0.5;
  auto r = analyseSound(s, harmonicTone(220, 10, s.sr, seconds));
  ASSERT_GT(r.size(), 10u);
  double const hop = 512 / s.sr;  // a quarter of the window over two: M / 8
  for (size_t k = 1; k < r.size(); ++k) EXPECT_NEAR(r[k].time - r[k - 1].time, hop, 1e-9) << k;
  // Doubling the sound doubles the amplitude value, the f0 and score stay.
  auto loud = analyseSound(s, harmonicTone(220, 10, s.sr, seconds, 0.6));
  ASSERT_EQ(loud.size(), r.size());
  size_t const mid = r.size() / 2;
  EXPECT_NEAR(loud[mid].values[2] / r[mid].values[2], 2.0, 1e-3);
  EXPECT_NEAR(loud[mid].values[0], r[mid].values[0], 1e-3);
}

TEST(F0Engine, SilenceGivesZeroCandidates) {
  Settings s;
  auto r = analyseSound(s, std::vector<float>(size_t(0.3 * s.sr), 0.0f));
  ASSERT_FALSE(r.empty());
  for (F0Info const& i : r)
    for (float v : i.values) EXPECT_EQ(v, 0);
}

TEST(F0Engine, OptionEffects) {
  double const seconds = 0.5;
  Settings s;
  auto const tone = harmonicTone(220, 10, s.sr, seconds);
  auto const plain = analyseSound(s, tone);
  ASSERT_FALSE(plain.empty());

  // Two candidates: two records per frame, and presmoothing is switched off (no delay).
  s.options = "n=2,sm=5";
  auto two = analyseSound(s, tone);
  ASSERT_EQ(two.size(), 2 * plain.size());
  EXPECT_EQ(two[0].time, plain[0].time);
  EXPECT_EQ(two[1].time, plain[0].time);
  EXPECT_GE(two[0].values[1], two[1].values[1]) << "in decreasing score";

  // n beyond the three rows: three candidates.
  s.options = "n=9";
  EXPECT_EQ(analyseSound(s, tone).size(), 3 * plain.size());

  // Presmoothing of 5: the same frames, every one reported, after the end is drained.
  s.options = "sm=4";
  auto smooth = analyseSound(s, tone);
  ASSERT_EQ(smooth.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(smooth[k].time, plain[k].time) << k;

  // An f0 range that excludes 220 Hz.
  s.options = "fm=300,fM=900";
  for (F0Info const& i : inner(analyseSound(s, tone), seconds, 4096 / s.sr)) {
    EXPECT_GE(i.values[0], 300);
    EXPECT_LE(i.values[0], 900);
  }
  // The candidate method.
  s.options = "M0.26";
  for (F0Info const& i : inner(analyseSound(s, tone), seconds, 4096 / s.sr)) EXPECT_LE(std::fabs(cents(i.values[0], 220)), 5.0);
}

TEST(F0Engine, OptionErrors) {
  struct Case {
    char const* options;
    char const* text;
  };
  Case const cases[] = {
      {",;/", "analyseurf0::init"},
      {"sm=3,wsm=3", "cannot set presmoothing twice"},
      {"fm=1000,fM=900", "must lie above the f0 minimum"},
      {"fm=50,fM=30000", "below half the sample rate"},
      {"fm=-1", "must be positive"},
      {"F=100,fm=200", "must lie above the lower one"},
      {"C,Cwf=0", "window factor 0"},
      {"C,Cws=1", "window step"},
      {"Cnp=0", "partial count 0"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    Settings s;
    s.options = c.options;
    std::string error;
    P_handle* h = start(s, &error);
    if (h) shutdown(h);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
}

TEST(F0Engine, ConfidenceOfTonesAndNoise) {
  double const seconds = 0.6;
  for (double sr : {44100.0, 48000.0}) {
    SCOPED_TRACE(sr);
    Settings s;
    s.sr = sr;
    s.options = "C";
    for (double f : {110.0, 220.0, 440.0}) {
      auto r = inner(analyseSound(s, harmonicTone(f, 20, sr, seconds)), seconds, 4096 / sr);
      ASSERT_GT(r.size(), 5u);
      for (F0Info const& i : r) EXPECT_GE(i.values[3], 0.9) << f << " Hz at " << i.time;
    }
    auto r = inner(analyseSound(s, whiteNoise(sr, seconds, 7)), seconds, 4096 / sr);
    ASSERT_GT(r.size(), 5u);
    for (F0Info const& i : r) EXPECT_LE(i.values[3], 0.3) << "noise at " << i.time;

    // A filter above the noise's confidence: its f0 becomes 0, the rest stays.
    s.options = "C,Cfil=0.5";
    auto f = inner(analyseSound(s, whiteNoise(sr, seconds, 7)), seconds, 4096 / sr);
    ASSERT_EQ(f.size(), r.size());
    for (size_t k = 0; k < f.size(); ++k) {
      EXPECT_EQ(f[k].values[0], 0);
      EXPECT_EQ(f[k].values[1], r[k].values[1]);
      EXPECT_EQ(f[k].values[3], r[k].values[3]);
    }
  }
}

TEST(F0Engine, RaterAndBothSmoothingLinesDrainEveryFrame) {
  double const seconds = 0.5;
  Settings s;
  auto const tone = harmonicTone(330, 10, s.sr, seconds);
  auto const plain = analyseSound(s, tone);
  s.options = "wsm=5,Csm=5";
  auto r = analyseSound(s, tone);
  ASSERT_EQ(r.size(), plain.size());
  for (size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k].time, plain[k].time) << k;
  for (F0Info const& i : inner(r, seconds, 4096 / s.sr)) {
    EXPECT_LE(std::fabs(cents(i.values[0], 330)), 5.0);
    EXPECT_GE(i.values[3], 0.9);
  }
}
