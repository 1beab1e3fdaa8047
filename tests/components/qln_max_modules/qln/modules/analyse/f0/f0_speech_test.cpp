// The f0 analysis on speech: a phrase espeak-ng speaks into a file at set-up, against an
// independent time-domain autocorrelation reference on the frames both find clearly voiced,
// and the same phrase resampled a semitone up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "../../../../../../platform/sound_fixture.h"
#include "F0Engine.h"

using namespace f0test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kWindow = 1024;

// The phrase as espeak-ng speaks it, empty when it is not installed.
qlntest::Sound const& speech() {
  static qlntest::Sound const s = [] {
    std::string const path = qlntest::temp_dir() + "/phrase.wav";
    std::string const cmd = "espeak-ng -v en -s 140 -w '" + path +
                            "' 'A rainbow is a meteorological phenomenon that is caused by reflection of light.' "
                            "> /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return qlntest::Sound{};
    return qlntest::read_sound(path);
  }();
  return s;
}

std::vector<F0Info> track(std::vector<float> const& x, double sr) {
  Settings s;
  s.sr = sr;
  s.window = kWindow;
  s.fft = 2 * kWindow;
  s.options = "fm=60,fM=400,C";
  return analyseSound(s, x);
}

struct Reference {
  double f0;
  double peak;  // normalised autocorrelation at the period
};

// Normalised autocorrelation over the window centred at t, periods of 400 down to 60 Hz; the
// lag of the highest value refined by a parabola.
Reference autocorrelation(std::vector<float> const& x, double sr, double t) {
  long const c = std::lrint(t * sr);
  long const a = c - kWindow / 2;
  if (a < 0 || a + kWindow >= long(x.size())) return {0, 0};
  int const lo = int(sr / 400), hi = int(sr / 60);
  int const n = kWindow - hi;
  std::vector<double> r(size_t(hi + 2), 0.0);
  for (int L = lo - 1; L <= hi + 1; ++L) {
    double xy = 0, xx = 0, yy = 0;
    for (int k = 0; k < n; ++k) {
      double const u = x[size_t(a + k)], v = x[size_t(a + k + L)];
      xy += u * v;
      xx += u * u;
      yy += v * v;
    }
    r[size_t(L)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  }
  int best = lo;
  for (int L = lo; L <= hi; ++L)
    if (r[size_t(L)] > r[size_t(best)]) best = L;
  double const ym = r[size_t(best - 1)], y0 = r[size_t(best)], yp = r[size_t(best + 1)];
  double const den = ym - 2 * y0 + yp;
  double const off = den != 0 ? 0.5 * (ym - yp) / den : 0;
  return {sr / (best + off), y0};
}

double median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

TEST(F0Speech, ConfidentFramesAgreeWithTheAutocorrelation) {
  qlntest::Sound const& s = speech();
  if (s.samples.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  ASSERT_EQ(s.channels, 1);
  auto const r = track(s.samples, s.samplerate);
  std::vector<double> diffs;
  for (F0Info const& i : r) {
    if (i.values[3] < 0.8 || i.values[0] <= 0) continue;
    Reference const ref = autocorrelation(s.samples, s.samplerate, i.time);
    if (ref.peak < 0.9) continue;
    diffs.push_back(std::fabs(cents(i.values[0], ref.f0)));
  }
  ASSERT_GT(diffs.size(), 30u) << "voiced frames both find";
  size_t const within = size_t(std::count_if(diffs.begin(), diffs.end(), [](double d) { return d <= 50; }));
  EXPECT_LE(median(diffs), 5.0);
  EXPECT_GE(double(within) / double(diffs.size()), 0.95) << within << " of " << diffs.size();
}

TEST(F0Speech, ASemitoneUpGivesATrackHundredCentsHigher) {
  qlntest::Sound const& s = speech();
  if (s.samples.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  double const ratio = std::pow(2.0, 1.0 / 12);
  // Read faster by the ratio, with 4-point Lagrange interpolation.
  std::vector<float> const& x = s.samples;
  std::vector<float> y(size_t(double(x.size() - 3) / ratio));
  for (size_t n = 0; n < y.size(); ++n) {
    double const p = n * ratio;
    long const i = long(p);
    double const f = p - double(i);
    auto at = [&](long k) { return k < 0 || k >= long(x.size()) ? 0.0 : double(x[size_t(k)]); };
    double const a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
    y[n] = float(b + f * (c - a + f * (2 * a - 5 * b + 4 * c - d + f * (3 * (b - c) + d - a))) / 2);
  }
  auto const orig = track(x, s.samplerate);
  auto const up = track(y, s.samplerate);
  ASSERT_GT(orig.size(), 10u);
  std::vector<double> shifts;
  for (F0Info const& u : up) {
    if (u.values[3] < 0.8 || u.values[0] <= 0) continue;
    double const t = u.time * ratio;  // the same instant of the phrase
    auto it = std::lower_bound(orig.begin(), orig.end(), t, [](F0Info const& a, double v) { return a.time < v; });
    if (it == orig.begin() || it == orig.end()) continue;
    F0Info const& b = *it;
    F0Info const& a = *(it - 1);
    if (a.values[3] < 0.8 || b.values[3] < 0.8 || a.values[0] <= 0 || b.values[0] <= 0) continue;
    double const w = (t - a.time) / (b.time - a.time);
    double const f = a.values[0] * std::pow(double(b.values[0]) / a.values[0], w);
    shifts.push_back(cents(u.values[0], f));
  }
  ASSERT_GT(shifts.size(), 30u);
  EXPECT_NEAR(median(shifts), 100.0, 5.0);
}
