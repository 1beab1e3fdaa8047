// The resampler on signals: a rate change keeps a sine's frequency and purity, a decimation
// removes what lies above the new Nyquist, transposed segments have the pitch and length
// their factors ask for, and gliding segments follow the reading law without seams.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ResamplerRig.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/resample/resample_dot.h"

using namespace qln_test;

namespace {

class ResamplerSignal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initLibrary(false); }
};

// Feeds x in frames of `frame` samples, one segment a frame with factor v, then the end.
void run(ResamplerRig& rig, std::vector<float> const& x, int frame, double v = 1.0) {
  for (size_t at = 0; at < x.size(); at += frame) {
    int const n = std::min<int>(frame, x.size() - at);
    rig.feed(x.data() + at, n, v, v);
  }
  rig.finish();
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

// Residual of the least-squares fit of a sine of frequency f (cycles per sample) with DC,
// over y[from, to), relative to the fitted sine: THD+N.
double thdPlusNoise(std::vector<float> const& y, int from, int to, double f) {
  double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
  for (int i = from; i < to; ++i) {
    double const s = std::sin(2 * kPi * f * i), c = std::cos(2 * kPi * f * i);
    ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c, n += 1;
    ys += y[i] * s, yc += y[i] * c, y1 += y[i];
  }
  // Normal equations of [s c 1] by Cramer's rule.
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  double const D = det3(ss, sc, s1, sc, cc, c1, s1, c1, n);
  double const a = det3(ys, sc, s1, yc, cc, c1, y1, c1, n) / D;
  double const b = det3(ss, ys, s1, sc, yc, c1, s1, y1, n) / D;
  double const d = det3(ss, sc, ys, sc, cc, yc, s1, c1, y1) / D;
  double res = 0, sig = 0;
  for (int i = from; i < to; ++i) {
    double const fit = a * std::sin(2 * kPi * f * i) + b * std::cos(2 * kPi * f * i);
    res += (y[i] - fit - d) * (y[i] - fit - d);
    sig += fit * fit;
  }
  return std::sqrt(res / sig);
}

TEST_F(ResamplerSignal, RateChangeKeepsASinePureAndOnPitch) {
  ResamplerRig rig(44100, 48000, false, 70, 0);
  rig.connect();
  run(rig, sine(1000, 44100, 0, 4 * 44100), 1024);
  std::vector<float> const& y = rig.out();
  ASSERT_NEAR(double(y.size()), 4 * 48000, 1);
  // Away from the ends, where the kernel sees the seeded and the held samples.
  int const from = 4 * rig.rs().mHalfLength, to = int(y.size()) - 4 * rig.rs().mHalfLength;
  // Over 4000 cycles the interpolated crossings pin the frequency far below 0.01 Hz.
  EXPECT_NEAR(zeroCrossingFrequency(y, from, to) * 48000, 1000, 0.01);
  // Images and aliases are 70 dB down, the phase interpolation below that by design, the
  // float rounding far below: 65 dB leaves the margin of the estimates of Kaiser's formulas.
  EXPECT_LT(dB(thdPlusNoise(y, from, to, 1000.0 / 48000)), -65);
}

TEST_F(ResamplerSignal, DecimationRemovesEverythingAboveTheNewNyquist) {
  // A linear chirp 0 .. 21 kHz over 3 s, halved in rate. Table 0's stop band starts at
  // 11.025 kHz; the output at a time carries the chirp's frequency then (the chirp moves 28 Hz
  // over the kernel's 4 ms), and a window of 512 outputs spreads it by about 100 Hz: windows
  // whose frequency lies 300 Hz into the stop band hold only what the filter lets through.
  double const R = 44100, T = 3, top = 21000;
  std::vector<float> x(int(T * R));
  for (size_t i = 0; i < x.size(); ++i) {
    double const t = i / R;
    x[i] = static_cast<float>(std::sin(2 * kPi * (top / T / 2) * t * t));
  }
  ResamplerRig rig(R, R / 2, false, 70, 0);
  rig.connect();
  run(rig, x, 1024);
  std::vector<float> const& y = rig.out();
  int const win = 512, guard = int(0.01 * R / 2);  // the end of the chirp is a click
  double worst = 0, pass = 0;
  int passWindows = 0, stopWindows = 0;
  for (int at = 0; at + win <= int(y.size()) - guard; at += win) {
    double const f = top / T * ((at + win / 2) / (R / 2));
    double e = 0;
    for (int i = at; i < at + win; ++i) e += double(y[i]) * y[i];
    double const rms = std::sqrt(e / win);
    if (f > 11025 + 300) {
      worst = std::max(worst, rms);
      ++stopWindows;
    } else if (f > 500 && f < 9000) {
      pass += rms;
      ++passWindows;
    }
  }
  ASSERT_GT(stopWindows, 50);
  ASSERT_GT(passWindows, 50);
  pass /= passWindows;
  EXPECT_NEAR(pass, std::sqrt(0.5), 0.01);
  EXPECT_LT(dB(worst / pass), -65);
}

TEST_F(ResamplerSignal, TransposedSegmentsHaveTheirPitchAndLength) {
  struct {
    double cents;
  } const cases[] = {{700}, {-1200}};
  int const segments = 1000, len = 300;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.cents);
    double const r = std::exp2(c.cents / 1200);
    // The design a host asks for: 50 dB, 1200 cents covered.
    ResamplerRig rig(44100, 0, true, 50, 1200);
    rig.connect();
    std::vector<float> const x = sine(440, 44100, 0, segments * len);
    for (int s = 0; s < segments; ++s) {
      rig.feed(x.data() + s * len, len, r, r);
      // Every finished segment has given its 2 len / (v0 + v1) outputs, up to the fraction
      // that is carried.
      ASSERT_NEAR(double(rig.out().size()), rig.finishedSegments() * len / r, 1.0) << "segment " << s;
    }
    rig.finish();
    std::vector<float> const& y = rig.out();
    EXPECT_NEAR(double(y.size()), segments * len / r, 1.0);
    int const edge = 4 * rig.rs().mHalfLength;
    double const f = zeroCrossingFrequency(y, edge, int(y.size()) - edge) * 44100;
    EXPECT_NEAR(1200 * std::log2(f / (440 * r)), 0.0, 0.1);
  }
}

// The exact reading law over a list of segments (length in input samples, factors at both
// ends): the position of output k, with the count of each segment starting where the
// previous one ended, fraction included.
struct Law {
  struct Seg {
    double begin, len, b0, b1, start;  // start: outputs before the segment
  };
  std::vector<Seg> segs;
  void add(double len, double b0, double b1) {
    if (!segs.empty()) b0 = segs.back().b1;  // a jump glides over the segment after it
    double const begin = segs.empty() ? 0 : segs.back().begin + segs.back().len;
    double const start = segs.empty() ? 0 : segs.back().start + 2 * segs.back().len / (segs.back().b0 + segs.back().b1);
    segs.push_back({begin, len, b0, b1, start});
  }
  double position(double k) const {
    size_t j = 0;
    while (j + 1 < segs.size() && k >= segs[j + 1].start) ++j;
    Seg const& s = segs[j];
    double const kappa = k - s.start;
    return s.begin + s.b0 * kappa + (s.b1 * s.b1 - s.b0 * s.b0) / (4 * s.len) * kappa * kappa;
  }
};

// Gliding segments of uneven lengths (1 to 2 and back, with jumps in between, which glide over
// the segment that follows them) through the resampler; the output and the law's sine, sample
// by sample.
std::vector<float> glide(bool vector, Law& law, double f, int& edge) {
  ResamplerRig rig(44100, 0, true, 50, 1200);
  rig.globals().mSseSimple = vector;
  rig.connect();
  int const lens[] = {300, 451, 377, 512, 299, 333, 418, 256};
  double const ends[][2] = {{1, 2}, {2, 1}, {1, 2}, {2, 1.25}, {1.75, 1}, {1, 2}, {2, 1.5}, {1.5, 1.5}};
  int total = 0;
  for (int len : lens) total += len;
  std::vector<float> const x = sine(f, 44100, 0, 3 * total);
  int at = 0;
  for (int rep = 0; rep < 3; ++rep)
    for (int i = 0; i < 8; ++i) {
      law.add(lens[i], ends[i][0], ends[i][1]);
      rig.feed(x.data() + at, lens[i], ends[i][0], ends[i][1]);
      at += lens[i];
    }
  rig.finish();
  edge = 4 * rig.rs().mHalfLength;
  return rig.out();
}

TEST_F(ResamplerSignal, GlidingSegmentsFollowTheLawAcrossBoundaries) {
  double const f = 2000, R = 44100;
  Law law;
  int edge = 0;
  std::vector<float> const y = glide(resample_dot::sseAvailable(), law, f, edge);
  ASSERT_GT(int(y.size()), 2 * edge + 1000);
  // A 2 kHz sine read at most twice as fast stays in the pass band of every table: the
  // output is the law's sine within the ripple of the 50 dB design (pass band plus what the
  // phase interpolation adds, both at 10^(-50/20)). A boundary misplaced by 0.02 samples
  // would already exceed it.
  double const ripple = std::pow(10.0, -50.0 / 20.0);
  double worst = 0;
  for (int k = edge; k < int(y.size()) - edge; ++k)
    worst = std::max(worst, std::fabs(y[k] - std::sin(2 * kPi * f * law.position(k) / R)));
  EXPECT_LT(worst, 2 * ripple);
}

TEST_F(ResamplerSignal, AStepEndingOnTheLastQueuedSegmentResumesOnTheLaw) {
  // Frames that bring more samples than their segment reads: every step finishes the only
  // queued segment, and the next step must start the new one where the law puts it.
  double const f = 2000, R = 44100, v = 1.5;
  ResamplerRig rig(R, 0, true, 50, 1200);
  rig.connect();
  int const n = 1000, len = 500, frames = 4;
  std::vector<float> const x = sine(f, R, 0, n * frames);
  Law law;
  double const lens[1] = {double(len)}, factors[2] = {v, v};
  for (int i = 0; i < frames; ++i) {
    law.add(len, v, v);
    rig.feed(x.data() + i * n, n, lens, 1, factors);
    ASSERT_EQ(rig.finishedSegments(), i + 1);
  }
  std::vector<float> const& y = rig.out();
  double const ripple = std::pow(10.0, -50.0 / 20.0);
  double worst = 0;
  for (int k = 4 * rig.rs().mHalfLength; k < int(y.size()); ++k)
    worst = std::max(worst, std::fabs(y[k] - std::sin(2 * kPi * f * law.position(k) / R)));
  EXPECT_LT(worst, 2 * ripple);  // as for the gliding segments
}

TEST_F(ResamplerSignal, VectorAndPlainSumsAgree) {
  if (!resample_dot::sseAvailable()) GTEST_SKIP() << "no vector form on this processor";
  Law l1, l2;
  int edge = 0;
  std::vector<float> const a = glide(true, l1, 2000, edge);
  std::vector<float> const b = glide(false, l2, 2000, edge);
  ASSERT_EQ(a.size(), b.size());
  // Both orders round 2N + 2 = 120 products whose magnitudes sum to about 1.3 times the
  // peak; the two sums differ by a few float epsilons of that, well inside 1e-6 of the peak.
  double worst = 0, peak = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, double(std::fabs(a[i] - b[i])));
    peak = std::max(peak, double(std::fabs(b[i])));
  }
  EXPECT_LT(worst, 1e-6 * peak);
}

}  // namespace
