// Transposition through the resampler: a harmonic tone (f0 220 Hz, ten partials) comes out
// at 220 * 2^(c/1200) within 5 cents in both channels, at stretch 1 and 1.5, and a change
// mid-stream is heard one window after what the engine holds.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "qln/core/CfTransformSetup.h"
#include "qln/core/QLNConfigInfo.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;

// |DTFT| at frequency f of the Hann-windowed stretch x[from .. from + n) of channel c.
double magnitude(std::vector<float> const& y, int c, int from, int n, double f) {
  std::complex<double> s = 0.0;
  std::complex<double> const step = std::polar(1.0, -2.0 * M_PI * f / kRate);
  std::complex<double> w = 1.0;
  for (int i = 0; i < n; ++i, w *= step) {
    double const hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n);
    s += hann * static_cast<double>(y[(from + i) * kChannels + c]) * w;
  }
  return std::abs(s);
}

// f0 by a least-squares fit f_k = k f0 of the ten harmonic peaks, each found on a 1 Hz grid
// around k * guess, then on a 0.05 Hz grid around that, and refined by a parabola through
// the log magnitudes. Over 16384
// samples (main lobe 10.8 Hz wide) the peak error is far below 0.01 Hz, a hundredth of the
// 0.64 Hz that 5 cents are at 220 Hz.
double fundamental(std::vector<float> const& y, int c, int from, int n, double guess) {
  double num = 0.0, den = 0.0;
  for (int k = 1; k <= 10; ++k) {
    double const centre = k * guess, df = 0.05;
    double best = -1.0, bf = centre;
    auto search = [&](double mid, double span, double step) {
      double const lo = mid - span;
      best = -1.0;
      for (double f = lo; f <= mid + span; f += step) {
        double const m = magnitude(y, c, from, n, f);
        if (m > best) {
          best = m;
          bf = f;
        }
      }
    };
    search(centre, 0.02 * centre + 2.0, 1.0);
    search(bf, 1.0, df);
    double const a = std::log(magnitude(y, c, from, n, bf - df)), b = std::log(best),
                 g = std::log(magnitude(y, c, from, n, bf + df));
    double const fk = bf + 0.5 * df * (a - g) / (a - 2.0 * b + g);
    num += k * fk;
    den += k * k;
  }
  return num / den;
}

TEST(TransformPitch, HarmonicToneComesOutAtItsTransposedF0) {
  int const frames = 2 * 44100;
  std::vector<float> const x = harmonicTone(frames);
  for (double stretch : {1.0, 1.5}) {
    for (double cents : {700.0, -1200.0}) {
      SCOPED_TRACE(std::to_string(stretch) + " " + std::to_string(cents));
      QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
      ASSERT_NE(h, nullptr) << qln_test::errorText();
      qln_set_stretch(h, stretch);
      qln_set_transpose(h, cents);
      HostResult const r = hostRun(h, x, static_cast<int>(stretch * frames) / kVector);
      qln_deinit(h);
      ASSERT_EQ(r.error, "");
      double const want = 220.0 * std::pow(2.0, cents / 1200.0);
      int const n = 16384, from = static_cast<int>(stretch * frames / 2) - n / 2;  // the steady middle
      for (int c = 0; c < kChannels; ++c) {
        double const f0 = fundamental(r.out, c, from, n, want);
        EXPECT_NEAR(1200.0 * std::log2(f0 / want), 0.0, 5.0) << c << " f0 " << f0;
      }
    }
  }
}
TEST(TransformPitch, ATranspositionChangeMidStreamTakesEffectWithinAWindowAfterTheDelay) {
  int const frames = 2 * 44100;
  std::vector<float> const x = harmonicTone(frames);
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  qln_set_transpose(h, 0.0);
  int const before = 44100 / kVector;  // one second
  HostResult first = hostRun(h, x, before);
  ASSERT_EQ(first.error, "");
  int const delay = qln_getDelay(h);
  // the input goes on from what the first run fed: the output taken, the output waiting and
  // what the engine holds
  int const fed = before * kVector + qln_getOBufSize(h) + delay;
  qln_set_transpose(h, 700.0);
  std::vector<float> rest(x.begin() + static_cast<size_t>(fed) * kChannels, x.end());
  HostResult const second = hostRun(h, rest, (frames - fed) / kVector);
  qln_deinit(h);
  ASSERT_EQ(second.error, "");
  int const n = 8192;
  double const was = fundamental(first.out, 0, before * kVector - n, n, 220.0);
  // The change reaches the output after what the engine holds and one analysis window.
  double const now = fundamental(second.out, 0, delay + 1024, n, 220.0 * std::pow(2.0, 700.0 / 1200.0));
  EXPECT_NEAR(1200.0 * std::log2(was / 220.0), 0.0, 5.0) << was;
  EXPECT_NEAR(1200.0 * std::log2(now / 220.0), 700.0, 5.0) << now;
}
// The phase-synchronised transformation set-up with its transposition row: a stereo tone comes
// out 300 cents up in both channels, and every frame fed comes out after the reported delay.
TEST(TransformPitch, CfTransformHandleTransposesThroughTheCInterface) {
  namespace qln = QLN_NAMESPACE;
  int const frames = 2 * 44100;
  std::vector<float> const x = harmonicTone(frames);
  qln::ICPSParams icps;
  icps.mNumChannels = kChannels;
  QLN_handleS* h = qln::init_cf_transform(icps, 1024, 0, 44100, 0, 1200.0, {4.0, 4.0, 4.0 / 0.75}, kVector, 0x2,
                                          qln::eTransTime);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  qln_set_transpose(h, 300.0);
  long fed = 0, taken = 0;
  std::vector<float> in, block(kVector * kChannels), out;
  while (taken < frames) {
    while (qln_getOBufSize(h) < kVector) {
      int n = qln_getRequiredSampleFrames(h, 0);
      if (n == 0) n = kVector;
      in.assign(static_cast<size_t>(n) * kChannels, 0.0f);
      for (long i = 0; i < n && fed + i < frames; ++i)
        for (int c = 0; c < kChannels; ++c) in[i * kChannels + c] = x[(fed + i) * kChannels + c];
      ASSERT_GE(qln_process_f(h, in.data(), n), 0) << qln_test::errorText();
      fed += n;
    }
    ASSERT_EQ(qln_getOutput_f(h, block.data(), kVector), kVector);
    taken += kVector;
    out.insert(out.end(), block.begin(), block.end());
  }
  long const delay = qln_getDelay(h);
  EXPECT_EQ(taken + qln_getOBufSize(h), fed - delay);
  qln_deinit(h);
  double const want = 220.0 * std::pow(2.0, 300.0 / 1200.0);
  int const n = 16384, from = static_cast<int>(delay) + frames / 2 - n;  // the steady middle of the tone
  for (int c = 0; c < kChannels; ++c) {
    double const f0 = fundamental(out, c, from, n, want);
    std::printf("channel %d: %+.3f cents off, delay %ld\n", c, 1200.0 * std::log2(f0 / want), delay);
    EXPECT_NEAR(1200.0 * std::log2(f0 / want), 0.0, 5.0) << c << " f0 " << f0;
  }
}
}  // namespace
