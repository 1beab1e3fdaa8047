// Log of the distortion of a stretched steady sine (THD+N: everything but the sine, against
// the sine) between bin centres and at a bin centre, at stretch 1.5: a figure to compare
// once phase locking between bins lands. Logged, not gated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr int kRate = 44100;
constexpr int kFrames = 2 * kRate;

struct SineFit {
  double amplitude, thdNdB;
};

// Channel c of y over [from, from + n): the sine of frequency f fitted by least squares
// (amplitude and phase), and THD+N in dB, the rest against it.
SineFit fitSine(std::vector<float> const& y, int c, int from, int n, double f) {
  double cc = 0.0, ss = 0.0, cs = 0.0, yc = 0.0, ys = 0.0;
  for (int i = from; i < from + n; ++i) {
    double const w = 2.0 * M_PI * f * i / kRate, co = std::cos(w), si = std::sin(w), v = y[i * kChannels + c];
    cc += co * co, ss += si * si, cs += co * si, yc += v * co, ys += v * si;
  }
  double const det = cc * ss - cs * cs, a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  double sine = 0.0, rest = 0.0;
  for (int i = from; i < from + n; ++i) {
    double const w = 2.0 * M_PI * f * i / kRate, fit = a * std::cos(w) + b * std::sin(w);
    double const d = y[i * kChannels + c] - fit;
    sine += fit * fit;
    rest += d * d;
  }
  return {std::hypot(a, b), 10.0 * std::log10(rest / sine)};
}

TEST(TransformSineDistortion, StretchedSineIsLogged) {
  struct Case {
    char const* name;
    double freq;
  } const cases[] = {{"between bins", 1000.0}, {"bin centre", 23.0 * kRate / 1024}};
  double const stretch = 1.5;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> x(static_cast<size_t>(kFrames) * kChannels);
    for (int i = 0; i < kFrames; ++i)
      x[i * kChannels] = x[i * kChannels + 1] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * c.freq * i / kRate));
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, kRate, kRate, 1200.0, 4.0, kVector, 0x2, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_stretch(h, stretch);
    qln_set_transpose(h, 0.0);
    HostResult const r = hostRun(h, x, static_cast<int>(stretch * kFrames) / kVector);
    qln_deinit(h);
    ASSERT_EQ(r.error, "");
    int const n = 32768, from = static_cast<int>(stretch * kFrames / 2) - n / 2;  // the steady middle
    SineFit const s = fitSine(r.out, 0, from, n, c.freq);
    std::printf("%.2f Hz sine (%s) at stretch %.1f: THD+N %.1f dB, level %+.2f dB\n", c.freq, c.name, stretch,
                s.thdNdB, 20.0 * std::log10(s.amplitude / 0.5));
    std::string const key = c.freq == 1000.0 ? "between_bins" : "bin_centre";
    RecordProperty("thdn_db_" + key, std::to_string(s.thdNdB));
  }
}
}  // namespace
