// The true-envelope analyses through whole instances: on a synthetic vowel each frame leaves
// as its envelope (or inverse envelope), and its header record, cepstrum or line spectral
// frequencies with gain, equals the direct computation from the frame's amplitudes; the two
// LSF methods agree; without whole frames the records are the frames' amplitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_levinson.h"
#include "lorvek/lorvek_lsf.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/RecordReaders.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kSr = 44100.0, kPi = 3.14159265358979323846;
constexpr int kN = 512;
constexpr int kInput = 16384;

// A 150 Hz pulse train through formants near 700, 1220, 2600, 3300 Hz over a faint noise.
std::vector<float> vowel() {
  struct F {
    double f, bw;
  } const formants[] = {{700, 80}, {1220, 90}, {2600, 120}, {3300, 150}};
  std::vector<double> x(kInput, 0.0);
  std::mt19937 rng(36);
  std::normal_distribution<double> noise(0.0, 1e-4);
  for (int n = 0; n < kInput; n += 294) x[n] = 1.0;  // 44100 / 150
  for (F const& fm : formants) {
    double const r = std::exp(-kPi * fm.bw / kSr), w = 2 * kPi * fm.f / kSr;
    double const a1 = -2 * r * std::cos(w), a2 = r * r;
    double y1 = 0, y2 = 0;
    for (double& v : x) {
      double const y = v - a1 * y1 - a2 * y2;
      y2 = y1, y1 = y, v = y;
    }
  }
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<float> out(kInput);
  for (int n = 0; n < kInput; ++n) out[n] = static_cast<float>(0.3 * x[n] / peak + noise(rng));
  return out;
}

P_handle* run(Args const& options, char const* output, std::vector<float> const& x) {
  Args args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-N512", "-M512"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(output);
  P_handle* h = nullptr;
  EXPECT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &h, 256, 0, nullptr)) << qln_test::errorText();
  if (h) {
    EXPECT_GE((process<float const, float const>(h, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();
  }
  return h;
}

std::vector<std::unique_ptr<DataFrameAna>> wholeFrames(P_handle* h) {
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = getOBufLevel(h); k > 0; --k) {
    frames.push_back(std::make_unique<DataFrameAna>(kN + 2, 0));
    slots.push_back(frames.back().get());
  }
  EXPECT_EQ(getOutput(h, slots.data(), static_cast<int>(slots.size()), nullptr), static_cast<int>(frames.size()));
  return frames;
}

// The LSFs and gain (last) of the all-pole fit of order p to the powers P (N/2 + 1 bins), in
// double: the packed half spectrum normalised by its largest magnitude, its autocorrelation
// by direct cosine sums, Levinson, companion-matrix roots.
std::vector<double> directLsf(std::vector<double> const& P, int p) {
  int const h = static_cast<int>(P.size()) - 1, N = 2 * h;
  double m = std::hypot(P[0], P[h]);
  for (int k = 1; k < h; ++k) m = std::max(m, P[k]);
  LorvekVector<double> r(p + 1), a(p + 1), lsf;
  for (int n = 0; n <= p; ++n) {
    double s = P[0] + (n % 2 ? -P[h] : P[h]);
    for (int k = 1; k < h; ++k) s += 2 * P[k] * std::cos(2 * kPi * k * n / N);
    r[n] = s / N / m;
  }
  double const e = lorvek::sig_proc::levinson(r, a);
  lorvek::sig_proc::poly2lsf_cm(a, lsf);
  std::vector<double> out(lsf.begin(), lsf.end());
  out.push_back(std::sqrt(m * std::fabs(e)));
  return out;
}

}  // namespace

TEST(TEnvRecordsEngine, LsfRecordsAreTheAllPoleFitOfTheFramesEnvelope) {
  std::vector<float> const x = vowel();
  int const p = 20;
  struct Case {
    char const* type;
    char const* record;
  };
  std::vector<std::vector<std::vector<float>>> records;
  for (Case c : {Case{"-Atenv", "-OL20"}, Case{"-Atenv", "-OL20n"}, Case{"-Atenv_inv", "-OL20"}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.record);
    P_handle* h = run({c.type, c.record}, "--data_frame", x);
    ASSERT_NE(h, nullptr);
    std::vector<std::unique_ptr<DataFrameAna>> const frames = wholeFrames(h);
    ASSERT_GT(frames.size(), 20u);
    records.emplace_back();
    std::mt19937 rng(1);
    for (size_t k = 0; k < frames.size(); ++k) {
      DataFrameAna const& f = *frames[k];
      SCOPED_TRACE(k);
      ASSERT_EQ(f.fhead.mTransDetState, 4);
      ASSERT_EQ(f.fhead.mSpecInfo.size(), p + 1);
      records.back().emplace_back(f.fhead.mSpecInfo.begin(), f.fhead.mSpecInfo.end());
      if (f.mIsZero) continue;
      // The record's powers are exp(+-2 x) of the log envelope x, the frame's amplitudes
      // exp(+-x): both amp^2, each exponential within 1e-6. The fit's sensitivity to that is
      // measured on the direct computation itself: powers moved by 2e-6 at random.
      std::vector<double> P(kN / 2 + 1), Q(kN / 2 + 1);
      std::uniform_real_distribution<double> jitter(-2e-6, 2e-6);
      for (int b = 0; b <= kN / 2; ++b) {
        P[b] = double(f.mAmp[b]) * f.mAmp[b];
        Q[b] = P[b] * (1 + jitter(rng));
      }
      std::vector<double> const want = directLsf(P, p), moved = directLsf(Q, p);
      for (int i = 0; i <= p; ++i) {
        double const scale = i == p ? want[p] : 1.0;
        double const tol = 8 * std::fabs(moved[i] - want[i]) + 1e-6 * scale;
        ASSERT_NEAR(f.fhead.mSpecInfo[i], want[i], tol) << i;
      }
    }
    shutdown(h);
  }
  // The root iteration warm-started from frame to frame and the companion matrix.
  ASSERT_EQ(records[0].size(), records[1].size());
  for (size_t k = 0; k < records[0].size(); ++k)
    for (int i = 0; i < p; ++i) ASSERT_NEAR(records[1][k][i], records[0][k][i], 1e-5) << k << " " << i;
}

TEST(TEnvRecordsEngine, CepstrumRecordsGiveTheFramesEnvelope) {
  std::vector<float> const x = vowel();
  for (char const* type : {"-Atenv", "-Atenv_inv"}) {
    SCOPED_TRACE(type);
    bool const inverse = std::string(type) == "-Atenv_inv";
    P_handle* whole = run({type, "-OE"}, "--data_frame", x);
    P_handle* records = run({type, "-OE"}, "--", x);
    ASSERT_TRUE(whole && records);
    std::vector<std::unique_ptr<DataFrameAna>> const frames = wholeFrames(whole);
    std::vector<AmPhFrSpecInfo> r(getOBufLevel(records) + 1);
    r.resize(getOutput(records, r.data(), static_cast<int>(r.size()), nullptr));
    ASSERT_GT(frames.size(), 20u);
    ASSERT_EQ(r.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      DataFrameAna const& f = *frames[k];
      SCOPED_TRACE(k);
      // Without whole frames the records are the frames' amplitudes.
      ASSERT_EQ(static_cast<int>(r[k].amp.size()), f.mAmp.size());
      for (int b = 0; b < f.mAmp.size(); ++b) ASSERT_EQ(r[k].amp[b], f.mAmp[b]) << b;
      ASSERT_EQ(f.fhead.mTransDetState, 3);
      LorvekVectorDC<float> const& c = f.fhead.mSpecInfo;
      ASSERT_GE(c.size(), 2);
      if (f.mIsZero) continue;
      // At N 512 with a window of 512 and order 30 the estimator works on a grid of 256
      // points, every second bin: there the log envelope is the cepstrum's cosine sum, to the
      // float rounding of the sum and of the exponential.
      double sumAbs = 0;
      for (float v : c) sumAbs += std::fabs(v);
      for (int b = 0; b <= kN / 2; b += 2) {
        double s = c[0];
        for (int q = 1; q < c.size(); ++q) s += 2 * c[q] * std::cos(kPi * q * b / (kN / 2));
        double const x = std::log(double(f.mAmp[b])) * (inverse ? -1 : 1);
        ASSERT_NEAR(x, s, 2e-6 + 64 * 1.1920929e-7 * sumAbs) << b;
      }
    }
    shutdown(whole);
    shutdown(records);
  }
}
