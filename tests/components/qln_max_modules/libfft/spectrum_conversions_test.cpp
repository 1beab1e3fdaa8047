// The spectrum conversions on spectra of windowed sinusoids, and the scalar and vector forms
// side by side: equal values where the forms agree, and exactly the stated differences.

#include "libfft/spectrum_conversions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "libfft/fft_transforms.h"
#include "libfft/fft_window.h"
#include "libfft/polar_conversion.h"
#include "qln/foundations/QLNMessages.h"

using namespace qln_2_99_139;
using lorvek::false_tag;
using lorvek::true_tag;

namespace {

float const kPiF = 3.1415927f;
double const kPi = 3.14159265358979323846;
double const kSr = 44100;

float wrap(float p) { return std::remainder(p, 2 * kPiF); }

// Packed spectrum (N+2 values) of a Hann-windowed cosine of `bins` cycles per N samples,
// with phase phi at the window centre, starting `start` samples into the signal.
struct Frame {
  Frame(int N, int L, double bins, double phi, double start = 0) : spec(N + 2), deriv(N + 2) {
    std::vector<float> w(L), dw(L), x(N, 0.f), xd(N, 0.f);
    lf_WindowType const hann = lf_Hanning;
    libfft_window::window<float>(hann, L, w.data(), 0.f, nullptr, dw.data(), nullptr, nullptr);
    double const centre = (L - 1) / 2.0;
    for (int i = 0; i < L; ++i) {
      double const s = std::cos(2 * kPi * bins * (i + start - centre) / N + phi);
      x[i] = static_cast<float>(s * w[i]);
      xd[i] = static_cast<float>(s * dw[i]);
    }
    directRealDft(x, spec);
    directRealDft(xd, deriv);
  }
  // The packed forward spectrum by a direct DFT in double: a planned transform may choose a
  // different algorithm from run to run, and its rounding can leave a far bin exactly silent,
  // which the conversions rightly treat apart.
  static void directRealDft(std::vector<float> const& x, std::vector<float>& out) {
    int const N = static_cast<int>(x.size());
    for (int k = 0; k <= N / 2; ++k) {
      double re = 0, im = 0;
      for (int n = 0; n < N; ++n) {
        double const a = 2 * kPi * static_cast<double>((static_cast<long long>(k) * n) % N) / N;
        re += x[n] * std::cos(a);
        im -= x[n] * std::sin(a);
      }
      if (k == 0) out[0] = static_cast<float>(re);
      else if (k == N / 2) out[1] = static_cast<float>(re);
      else {
        out[2 * k] = static_cast<float>(re);
        out[2 * k + 1] = static_cast<float>(im);
      }
    }
  }
  // Im(conj(X_k) D_k) per bin
  std::vector<float> reassignment() const {
    std::vector<float> num(spec.size() / 2);
    for (size_t k = 1; k + 1 < num.size(); ++k) num[k] = spec[2 * k] * deriv[2 * k + 1] - spec[2 * k + 1] * deriv[2 * k];
    return num;
  }
  std::vector<float> spec, deriv;
};

int peakBin(std::vector<float> const& ampPh) {
  int best = 1;
  for (int k = 1; 2 * k + 1 < static_cast<int>(ampPh.size()) - 2; ++k)
    if (ampPh[2 * k] > ampPh[2 * best]) best = k;
  return best;
}

TEST(Conversions, ReassignedFrequencyAndCentredPhaseOfASinusoid) {
  int const N = 512, L = 401;
  for (double bins : {20.0, 40.3, 63.75}) {
    SCOPED_TRACE(bins);
    Frame f(N, L, bins, 0.7);
    std::vector<float> ampPh(N + 2), freq(N / 2 + 1);
    auto const num = f.reassignment();
    EXPECT_FALSE(cartofreqR(L, N, kSr, f.spec.data(), ampPh.data(), freq.data(), num.data()));
    int const k = peakBin(ampPh);
    // Within a few hundredths of a bin (86 Hz): the residue of the negative-frequency image.
    EXPECT_NEAR(freq[k], bins * kSr / N, 2.0) << "bin " << k;
    // On a bin the centred phase is the sinusoid's phase at the window centre.
    if (bins == 20.0) {
      EXPECT_NEAR(wrap(ampPh[2 * k + 1] - 0.7f), 0, 2e-3);
    }
    std::vector<float> detrended(N + 2);
    carToPolDetrend(L, N, f.spec.data(), detrended.data());
    for (int i = 0; i < N + 2; ++i) ASSERT_EQ(detrended[i], ampPh[i]) << i;
  }
}

TEST(Conversions, ReassignmentEdgeCases) {
  int const N = 64, L = 33;
  Frame f(N, L, 5.5, 0.2);
  std::vector<float> zeroNum(N / 2 + 1, 0.f), ampPh(N + 2), freq(N / 2 + 1);
  auto spec = f.spec;
  spec[6] = spec[7] = 0.f;  // bin 3 silent
  EXPECT_TRUE(cartofreqR(L, N, kSr, spec.data(), ampPh.data(), freq.data(), zeroNum.data()));
  float const binHz = static_cast<float>(kSr / N);
  for (int k = 1; k < N / 2; ++k) EXPECT_FLOAT_EQ(freq[k], k * binHz) << k;
  EXPECT_EQ(ampPh[6], 0.f);
  float const x = static_cast<float>(kPi * (L - 1) / N);
  EXPECT_NEAR(ampPh[7], wrap(3 * x), 1e-5) << "a silent bin gets the centring phase";
  EXPECT_EQ(freq[0], 0.f);

  // In place with a negative Nyquist: phase pi, and the Nyquist frequency is sr/2.
  spec = f.spec;
  spec[1] = -1.5f;
  EXPECT_FALSE(cartofreqR(L, N, kSr, spec.data(), spec.data(), freq.data(), zeroNum.data()));
  EXPECT_EQ(spec[N], 1.5f);
  EXPECT_EQ(spec[N + 1], kPiF);
  EXPECT_EQ(freq[N / 2], static_cast<float>(kSr / 2));

  std::vector<float> detrended(N + 2);
  spec = f.spec;
  spec[0] = 0.f;
  spec[6] = spec[7] = 0.f;
  carToPolDetrend(L, N, spec.data(), detrended.data());
  EXPECT_EQ(detrended[1], 0.f) << "DC of 0 has phase 0";
  EXPECT_EQ(detrended[7], 0.f) << "a silent bin has phase 0";
}

template <class Tag>
void phaseVocoderFollowsASinusoid(Tag tag) {
  int const N = 512, L = 401;
  double const hop = 100, bins = 30.4;
  std::vector<float> state(N / 2 + 1, 0.f), ampPh(N + 2), freq(N / 2 + 1);
  Frame first(N, L, bins, 0.3), second(N, L, bins, 0.3, hop);
  cartofreqVS(L, N, kSr, first.spec.data(), hop, ampPh.data(), freq.data(), state.data(), tag);
  cartofreqVS(L, N, kSr, second.spec.data(), hop, ampPh.data(), freq.data(), state.data(), tag);
  int const k = peakBin(ampPh);
  EXPECT_NEAR(freq[k], bins * kSr / N, 2.0);
  EXPECT_NEAR(freq[k + 1], bins * kSr / N, 5.0) << "the neighbours see the same sinusoid";
}

TEST(Conversions, PhaseVocoderFrequencyOfASinusoidInBothForms) {
  phaseVocoderFollowsASinusoid(false_tag());
  phaseVocoderFollowsASinusoid(true_tag());
}

// Bin k advancing by exactly k 2 pi hop/N between frames is bin k's own frequency; the
// Nyquist frequency is sr/2 while its phase stays, and sr/2 - 0.1 when it turns by pi.
template <class Tag>
void phaseVocoderOnSyntheticSpectra(Tag tag) {
  int const N = 64, L = 65;
  double const hop = 16;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> amp(0.5f, 2.f), ph(-3.f, 3.f);
  std::vector<float> a(N / 2), p(N / 2), s1(N + 2), s2(N + 2);
  for (int k = 1; k < N / 2; ++k) {
    a[k] = amp(gen);
    p[k] = ph(gen);
    s1[2 * k] = a[k] * std::cos(p[k]);
    s1[2 * k + 1] = a[k] * std::sin(p[k]);
    double const q = p[k] + k * 2 * kPi * hop / N;
    s2[2 * k] = static_cast<float>(a[k] * std::cos(q));
    s2[2 * k + 1] = static_cast<float>(a[k] * std::sin(q));
  }
  s1[0] = s2[0] = 1.f;
  s1[1] = s2[1] = 2.f;
  std::vector<float> state(N / 2 + 1, 0.f), ampPh(N + 2), freq(N / 2 + 1);
  cartofreqVS(L, N, kSr, s1.data(), hop, ampPh.data(), freq.data(), state.data(), tag);
  cartofreqVS(L, N, kSr, s2.data(), hop, ampPh.data(), freq.data(), state.data(), tag);
  for (int k = 1; k < N / 2; ++k) EXPECT_NEAR(freq[k], k * kSr / N, 0.05) << k;
  EXPECT_EQ(freq[N / 2], static_cast<float>(kSr / 2));
  s2[1] = -2.f;
  cartofreqVS(L, N, kSr, s2.data(), hop, ampPh.data(), freq.data(), state.data(), tag);
  EXPECT_EQ(freq[N / 2], static_cast<float>(kSr / 2 - 0.1));
}

TEST(Conversions, PhaseVocoderOnSyntheticSpectraInBothForms) {
  phaseVocoderOnSyntheticSpectra(false_tag());
  phaseVocoderOnSyntheticSpectra(true_tag());
}

std::string programDir() {
  char path[PATH_MAX] = {0};
  ssize_t const n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.find_last_of('/') + 1);
}

TEST(Conversions, ZeroHopIsFatalAndWritesNothing) {
  std::string dir = programDir();
  LoadMessages(dir, "english");
  std::vector<float> spec(66, 1.f), ampPh(66, -9.f), freq(33, -9.f), state(33, -9.f);
  for (bool vec : {false, true}) {
    try {
      cartofreqVS(33, 64, kSr, spec.data(), 0.0, ampPh.data(), freq.data(), state.data(), vec);
      ADD_FAILURE() << "hop 0 returned";
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(LookupMessage("analyse-fft:inputstep0")), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ampPh, std::vector<float>(66, -9.f));
  EXPECT_EQ(freq, std::vector<float>(33, -9.f));
  EXPECT_EQ(state, std::vector<float>(33, -9.f));
}

std::vector<float> noiseSpectrum(int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(N), s(N + 2, 0.f);
  for (auto& v : x) v = d(gen);
  EXPECT_TRUE(libfft::realfft(x.data(), s.data(), N, 1, nullptr));
  return s;
}

// The polynomial atan2 is within 2.2e-8 of atan before rounding; a few float ulps of pi.
float const kPhaseTol = 1e-6f;

TEST(Conversions, VectorAndScalarFormsAgreeOnOrdinarySpectra) {
  int const N = 256, L = 201;
  auto spec = noiseSpectrum(N, 9);
  spec[10] = spec[11] = 0.f;  // a silent bin
  std::vector<float> ps(N + 2), pv(N + 2);
  carToPol(N, spec.data(), ps.data(), false_tag());
  carToPol(N, spec.data(), pv.data(), true_tag());
  for (int i = 0; i < N + 2; i += 2) {
    ASSERT_EQ(ps[i], pv[i]) << "amplitude " << i / 2;
    ASSERT_NEAR(wrap(ps[i + 1] - pv[i + 1]), 0, kPhaseTol) << "phase " << i / 2;
  }
  EXPECT_EQ(pv[11], 0.f);

  carToAmpP0(N, spec.data(), ps.data(), false_tag());
  carToAmpP0(N, spec.data(), pv.data(), true_tag());
  EXPECT_EQ(ps, pv);

  // The expected advance grows to pi hop (201 rad, float ulp 1.5e-5) and the two forms sum
  // it in different orders: allow 8 ulps there.
  float const tol = 8 * 1.5e-5f;
  std::vector<float> stateS(N / 2 + 1, 0.f), stateV(N / 2 + 1, 0.f), fs(N / 2 + 1), fv(N / 2 + 1);
  for (unsigned frame = 0; frame < 3; ++frame) {
    auto const sp = noiseSpectrum(N, 20 + frame);
    bool const zs = cartofreqVS(L, N, kSr, sp.data(), 64.0, ps.data(), fs.data(), stateS.data(), false_tag());
    bool const zv = cartofreqVS(L, N, kSr, sp.data(), 64.0, pv.data(), fv.data(), stateV.data(), true_tag());
    EXPECT_EQ(zs, zv);
    for (int k = 0; k <= N / 2; ++k) {
      ASSERT_EQ(ps[2 * k], pv[2 * k]) << k;
      ASSERT_NEAR(wrap(ps[2 * k + 1] - pv[2 * k + 1]), 0, tol) << k;
      // frequencies carry the phase error times sr / (2 pi hop)
      ASSERT_NEAR(fs[k], fv[k], tol * kSr / (2 * kPi * 64) + 1e-6 * std::fabs(fs[k])) << k;
      if (k > 0) {
        ASSERT_NEAR(wrap(stateS[k] - stateV[k]), 0, tol) << k;
      }
    }
  }
}

TEST(Conversions, StatedDifferencesBetweenTheForms) {
  int const N = 16;
  auto spec = noiseSpectrum(N, 4);
  std::vector<float> ps(N + 2), pv(N + 2);
  // carToPol, DC exactly 0: scalar phase pi, vector phase 0 (through atan2).
  spec[0] = 0.f;
  carToPol(N, spec.data(), ps.data(), false_tag());
  carToPol(N, spec.data(), pv.data(), true_tag());
  EXPECT_EQ(ps[0], 0.f);
  EXPECT_EQ(ps[1], kPiF);
  EXPECT_EQ(pv[0], 0.f);
  EXPECT_EQ(pv[1], 0.f);
  spec[0] = -3.f;  // negative DC: pi in both
  carToPol(N, spec.data(), ps.data(), false_tag());
  carToPol(N, spec.data(), pv.data(), true_tag());
  EXPECT_EQ(ps[1], kPiF);
  EXPECT_NEAR(pv[1], kPiF, kPhaseTol);
  spec[1] = 0.f;  // Nyquist 0: pi in both forms
  carToPol(N, spec.data(), pv.data(), true_tag());
  EXPECT_EQ(pv[N + 1], kPiF);

  // cartofreqVS: a NaN DC takes pi in the scalar form, 0 in the vector form; only the vector
  // form writes state[0].
  float const nan = std::numeric_limits<float>::quiet_NaN();
  spec[0] = nan;
  std::vector<float> ss(N / 2 + 1, 5.f), sv(N / 2 + 1, 5.f), freq(N / 2 + 1);
  cartofreqVS(N + 1, N, kSr, spec.data(), 4.0, ps.data(), freq.data(), ss.data(), false_tag());
  cartofreqVS(N + 1, N, kSr, spec.data(), 4.0, pv.data(), freq.data(), sv.data(), true_tag());
  EXPECT_EQ(ps[1], kPiF);
  EXPECT_EQ(pv[1], 0.f);
  EXPECT_EQ(ss[0], 5.f);
  EXPECT_EQ(sv[0], 0.f);

  // carToAmpNP: after the last group of four the vector form takes squares below 2^-126 as 0.
  std::vector<float> pairs = {3, 9, 3, 4, 0, 1, 6, 8, 1e-20f, 0, 5, 12};
  std::vector<float> as(6), av(6);
  carToAmpNP(6, pairs.data(), as.data(), false_tag());
  carToAmpNP(6, pairs.data(), av.data(), true_tag());
  EXPECT_EQ(as, (std::vector<float>{3, 5, 1, 10, std::sqrt(1e-20f * 1e-20f), 13}));
  EXPECT_GT(as[4], 0.f);
  EXPECT_EQ(av[4], 0.f);
  EXPECT_NEAR(av[5], 13.f, 13.f * 2e-7f) << "refined reciprocal square root";
  for (int k = 0; k < 4; ++k) EXPECT_EQ(av[k], as[k]) << k;
}

// A phase deviation of exactly -pi is a rounding tie of the wrap: the scalar form rounds it
// to even and keeps -pi, the vector form rounds away from zero and gives +pi, so the two
// report the same bin at opposite frequencies. With L = 1 (no centring) and a tiny hop the
// expected advance stays below half an ulp of pi, so every deviation is exactly 0 - pi.
TEST(Conversions, WrapTiesGoToEvenInTheScalarFormAndAwayInTheVectorForm) {
  int const N = 16;
  double const hop = 1e-8;
  std::vector<float> spec(N + 2, 0.f);
  spec[0] = spec[1] = 1.f;
  for (int k = 1; k < N / 2; ++k) spec[2 * k] = 1.f;  // phase 0 in every bin
  std::vector<float> ss(N / 2 + 1, kPiF), sv(N / 2 + 1, kPiF), ps(N + 2), pv(N + 2), fs(N / 2 + 1),
      fv(N / 2 + 1);
  cartofreqVS(1, N, kSr, spec.data(), hop, ps.data(), fs.data(), ss.data(), false_tag());
  cartofreqVS(1, N, kSr, spec.data(), hop, pv.data(), fv.data(), sv.data(), true_tag());
  float const pvFreq = static_cast<float>(kSr / (2 * kPi * hop) * kPi);  // pi in Hz at this hop
  for (int k = 1; k < N / 2; ++k) {
    SCOPED_TRACE(k);
    // the expected advance adds under 1e-7 relative; the constants are float-rounded
    EXPECT_NEAR(fs[k], -pvFreq, 1e-6 * pvFreq);
    EXPECT_NEAR(fv[k], pvFreq, 1e-6 * pvFreq);
    // either way the new phase is pi -+ pi, within float rounding of pi (a few 1e-7)
    EXPECT_NEAR(wrap(ps[2 * k + 1]), 0.f, 1e-6f);
    EXPECT_NEAR(wrap(pv[2 * k + 1]), 0.f, 1e-6f);
  }
}

// What a NaN does: the reassignment keeps a NaN bin out of its silent-bin rule (phase NaN,
// result unaffected), the phase vocoder counts it as silent (centring phase, result true),
// and DC/Nyquist NaN take pi in the scalar rule but not in the polar conversion's.
TEST(Conversions, NaNRules) {
  int const N = 16, L = 17;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  auto spec = noiseSpectrum(N, 12);
  spec[4] = nan;  // bin 2
  std::vector<float> num(N / 2 + 1, 0.f), ampPh(N + 2), freq(N / 2 + 1);
  EXPECT_FALSE(cartofreqR(L, N, kSr, spec.data(), ampPh.data(), freq.data(), num.data()));
  EXPECT_TRUE(std::isnan(ampPh[4]));
  EXPECT_TRUE(std::isnan(ampPh[5]));

  for (bool vec : {false, true}) {
    std::vector<float> state(N / 2 + 1, 0.f);
    EXPECT_TRUE(cartofreqVS(L, N, kSr, spec.data(), 4.0, ampPh.data(), freq.data(), state.data(), vec)) << vec;
    EXPECT_TRUE(std::isnan(ampPh[4])) << vec;
    EXPECT_FALSE(std::isnan(ampPh[5])) << vec;
    EXPECT_FALSE(std::isnan(freq[2])) << vec;
  }

  spec = noiseSpectrum(N, 13);
  spec[0] = nan;
  spec[1] = nan;
  std::vector<float> polar(N + 2);
  libfft::carpactopol(spec.data(), spec.data() + N, polar.data());
  EXPECT_TRUE(std::isnan(polar[0]));
  EXPECT_EQ(polar[1], 0.f);
  EXPECT_EQ(polar[N + 1], 0.f);
  carToPolDetrend(L, N, spec.data(), polar.data());
  EXPECT_EQ(polar[1], kPiF);
  EXPECT_EQ(polar[N + 1], kPiF);
  carToPol(N, spec.data(), polar.data(), false_tag());
  EXPECT_EQ(polar[1], kPiF);
  carToPol(N, spec.data(), polar.data(), true_tag());
  EXPECT_TRUE(std::isnan(polar[1])) << "the vector atan2 of a NaN DC";
  EXPECT_EQ(polar[N + 1], kPiF);
}

// The eight-bin groups against the four-bin groups, bit for bit, over several frames of a
// carried state: sizes whose half is a multiple of 8 or leaves a four-bin tail, buffers
// starting one float off their alignment, and bins of the kinds the polynomial atan2 and
// the wrapping treat apart (silent, subnormal real part, |im| = |re|, NaN, infinite, huge).
TEST(Conversions, EightBinGroupsGiveTheFourBinGroupsBits) {
  if (!eightBinGroupsAvailable()) GTEST_SKIP() << "no AVX on this processor";
  float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    int N, L;
    double hop;
  };
  for (Case const c : {Case{16, 15, 4.0}, Case{24, 21, 6.0}, Case{40, 33, -10.0}, Case{1024, 1001, 256.0},
                       Case{1032, 777, 0.37}, Case{4096, 4096, 1365.5}}) {
    int const N = c.N, M = N / 2 + 1;
    // One float in front of each buffer puts every group load and store off its alignment.
    std::vector<float> st4(M + 1, 0.f), st8(M + 1, 0.f), fr4(M + 1), fr8(M + 1), ap4(N + 3), ap8(N + 3);
    for (unsigned frame = 0; frame < 4; ++frame) {
      std::vector<float> spec(N + 3, 0.f);
      auto const noise = noiseSpectrum(N, 100 + frame + static_cast<unsigned>(N));
      std::copy(noise.begin(), noise.end(), spec.begin() + 1);
      float* sp = spec.data() + 1;
      if (frame == 1) {
        float const odd[][2] = {{0.f, 0.f},  {1e-39f, 0.5f}, {-1e-40f, -1e-39f}, {0.25f, 0.25f}, {-0.5f, 0.5f},
                                {nan, 1.f},  {1.f, nan},     {inf, 1.f},         {-inf, inf},    {3e38f, -3e38f},
                                {0.f, -0.f}, {-0.f, 2.f},    {1e-30f, 1e30f}};
        int b = 1;
        for (auto const& v : odd) {
          if (2 * b + 1 >= N) break;
          sp[2 * b] = v[0];
          sp[2 * b + 1] = v[1];
          b += 3;
        }
      }
      bool const z4 = cartofreqVSGroups(c.L, N, kSr, sp, c.hop, ap4.data() + 1, fr4.data() + 1, st4.data() + 1, false);
      bool const z8 = cartofreqVSGroups(c.L, N, kSr, sp, c.hop, ap8.data() + 1, fr8.data() + 1, st8.data() + 1, true);
      EXPECT_EQ(z4, z8) << N << " frame " << frame;
      ASSERT_EQ(std::memcmp(ap4.data(), ap8.data(), ap4.size() * sizeof(float)), 0) << N << " frame " << frame;
      ASSERT_EQ(std::memcmp(fr4.data(), fr8.data(), fr4.size() * sizeof(float)), 0) << N << " frame " << frame;
      ASSERT_EQ(std::memcmp(st4.data(), st8.data(), st4.size() * sizeof(float)), 0) << N << " frame " << frame;
      if (frame == 1) {
        EXPECT_TRUE(z8) << "a silent bin";
      }
    }
  }
}

// Which last arguments a conversion accepts: the two tags and bool, not a byte flag (the
// kind the engine keeps its vector switch in), which would otherwise bind to a form that
// does not exist and fail only at link time.
template <class Flag, class = void>
struct PolarTakes : std::false_type {};
template <class Flag>
struct PolarTakes<Flag, std::void_t<decltype(carToPol(0, nullptr, nullptr, std::declval<Flag>()))>>
    : std::true_type {};
template <class Flag, class = void>
struct VocoderTakes : std::false_type {};
template <class Flag>
struct VocoderTakes<Flag, std::void_t<decltype(cartofreqVS(0, 0, 0., nullptr, 0., nullptr, nullptr, nullptr,
                                                           std::declval<Flag>()))>> : std::true_type {};

TEST(Conversions, OnlyTagsAndBoolSelectAForm) {
  static_assert(PolarTakes<true_tag>::value && PolarTakes<false_tag>::value && PolarTakes<bool>::value, "");
  static_assert(!PolarTakes<unsigned char>::value && !PolarTakes<int>::value, "");
  static_assert(VocoderTakes<true_tag>::value && VocoderTakes<bool>::value, "");
  static_assert(!VocoderTakes<unsigned char>::value, "");
  unsigned char const vectorSwitch = 1;
  std::vector<float> spec = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, ampPh(10);
  carToAmpP0(8, spec.data(), ampPh.data(), vectorSwitch != 0);
  EXPECT_EQ(ampPh[2], 5.f);
}

TEST(Conversions, VectorFormsFallBackToScalarForOtherSizes) {
  for (int N : {2, 4, 6, 12, 20, 36}) {
    SCOPED_TRACE(N);
    auto spec = noiseSpectrum(N, 7 + N);
    spec[0] = 0.f;  // where the forms would differ
    std::vector<float> ps(N + 2), pv(N + 2);
    carToPol(N, spec.data(), ps.data(), false_tag());
    carToPol(N, spec.data(), pv.data(), true_tag());
    EXPECT_EQ(ps, pv);
    carToAmpP0(N, spec.data(), ps.data(), false_tag());
    carToAmpP0(N, spec.data(), pv.data(), true_tag());
    EXPECT_EQ(ps, pv);
    std::vector<float> ss(N / 2 + 1, 0.f), sv(N / 2 + 1, 0.f), fs(N / 2 + 1), fv(N / 2 + 1);
    cartofreqVS(N, N, kSr, spec.data(), 3.0, ps.data(), fs.data(), ss.data(), false_tag());
    cartofreqVS(N, N, kSr, spec.data(), 3.0, pv.data(), fv.data(), sv.data(), true_tag());
    EXPECT_EQ(ps, pv);
    EXPECT_EQ(fs, fv);
    EXPECT_EQ(ss, sv);
  }
  std::vector<float> pairs = {-2, 7, 3, 4, 1e-20f, 0};
  for (int n : {1, 2, 3}) {
    std::vector<float> as(3, -1.f), av(3, -1.f);
    carToAmpNP(n, pairs.data(), as.data(), false_tag());
    carToAmpNP(n, pairs.data(), av.data(), true_tag());
    EXPECT_EQ(as, av) << n;
    EXPECT_EQ(as[0], 2.f);
  }
}

TEST(Conversions, AmplitudesOnlyLayouts) {
  std::vector<float> buf = {-2, 3, 3, 4, 0, -1, 6, 8, 0, 0};
  for (bool vec : {false, true}) {
    auto b = buf;
    b.resize(18, 0.f);
    carToAmpP0(8, b.data(), b.data(), vec);
    EXPECT_EQ(b[0], 2.f);
    EXPECT_EQ(b[1], 0.f);
    EXPECT_EQ(b[2], 5.f);
    EXPECT_EQ(b[3], 0.f);
    EXPECT_EQ(b[4], 1.f);
    EXPECT_EQ(b[8], 3.f);
    EXPECT_EQ(b[9], 0.f);
  }
  // n = N/2 + 1 over a complex-pair spectrum of N+2 values: every bin, the last from [N], [N+1].
  int const N = 16;
  std::vector<float> pairs(N + 2);
  for (int i = 0; i < N + 2; ++i) pairs[i] = static_cast<float>(i % 5) - 2.f;
  for (bool vec : {false, true}) {
    std::vector<float> amp(N / 2 + 1);
    carToAmpNP(N / 2 + 1, pairs.data(), amp.data(), vec);
    EXPECT_EQ(amp[0], std::fabs(pairs[0]));
    for (int k = 1; k <= N / 2; ++k)
      EXPECT_NEAR(amp[k], std::hypot(pairs[2 * k], pairs[2 * k + 1]), 3e-7f * (1 + amp[k])) << k;
  }
}

}  // namespace
