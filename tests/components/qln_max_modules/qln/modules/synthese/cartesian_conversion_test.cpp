// Amplitudes and phases to the packed spectrum of a grain: the scalar and four-lane forms
// against the defining formula, the sign of DC, and the move of bins to their output bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/synthese/sincos8.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;

struct ConvFixture {
  explicit ConvFixture(int L = 400, int N = 1024)
      : fx(L), L(L), N(N), M(N / 2 + 1), conn(N + 2, eComplex, true), grain(&fx.synth, L, L, N, kRate) {
    conn.fhead.mSampleRate = kRate;
    fx.synth.connect(&conn);
    grain.fhead.mWinLength = L;
    std::mt19937 gen(23);
    std::uniform_real_distribution<float> a(-0.2f, 1.0f), p(-3.1f, 3.1f);
    amps.resize(M);
    phases.resize(M);
    for (int k = 0; k < M; ++k) {
      amps[k] = a(gen);  // some at or below 0
      phases[k] = p(gen);
    }
  }
  void load() {
    for (int k = 0; k < M; ++k) grain.mAmp[k] = amps[k];
  }
  SynthFixture fx;
  int L, N, M;
  DataFrame conn;
  SynthFrame grain;
  std::vector<float> amps;
  LorvekVector<float> phases;
};
}  // namespace

// Both forms against A_k e^(i (P_k - k d)) in double. The running angle is a float sum of k
// steps d, each rounded by at most half an ulp of 2 pi (2^-22), and d itself by 2^-24 d, so
// bin k may be off by A_k (k 2^-22 + k d 2^-24 + 2^-22) for sine, cosine and product: both
// forms stay within that of the formula, and so within twice it of each other.
TEST(CartesianConversion, ScalarAndFourLaneFormsFollowTheFormula) {
  for (bool centred : {true, false}) {
    SCOPED_TRACE(centred ? "centred" : "plain");
    ConvFixture f;
    double const d = centred ? (f.L - 1) * M_PI / f.N : 0.0;
    std::vector<std::vector<float>> out;
    for (bool simd : {false, true}) {
      f.load();
      if (centred) {
        if (simd) f.grain.vec_amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::true_tag());
        else f.grain.amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::true_tag());
      } else {
        if (simd) f.grain.vec_amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::false_tag());
        else f.grain.amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::false_tag());
      }
      out.emplace_back(f.grain.mBD.begin(), f.grain.mBD.end());
    }
    for (std::vector<float> const& o : out) {
      EXPECT_FLOAT_EQ(o[0], f.amps[0] * std::cos(f.phases[0]));
      float const ny = std::max(f.amps[f.M - 1], 0.0f);
      EXPECT_FLOAT_EQ(o[1], std::fabs(f.phases[f.M - 1]) > M_PI / 2 ? -ny : ny);
      for (int k = 1; k < f.M - 1; ++k) {
        double const A = f.amps[k] > 0 ? f.amps[k] : 0.0;
        double const tol = A * (k * std::ldexp(1.0, -22) + k * d * std::ldexp(1.0, -24) + std::ldexp(1.0, -22));
        ASSERT_NEAR(o[2 * k], A * std::cos(f.phases[k] - k * d), tol) << "bin " << k;
        ASSERT_NEAR(o[2 * k + 1], A * std::sin(f.phases[k] - k * d), tol) << "bin " << k;
      }
    }
    // The forms against each other. Without the centring angle both take sine and cosine of
    // the same float phase, the library's within half an ulp and the polynomial within about
    // two, so they agree within 1e-6 of the amplitude. With it, the running angles are float
    // sums of d (one bin a step) and of 4 d (four lanes), which part by up to half an ulp of
    // 2 pi (2^-22) per addition, k + k / 4 additions at bin k: that, not the sine, bounds them.
    for (int k = 1; k < f.M - 1; ++k) {
      double const A = std::max(f.amps[k], 0.0f);
      double const tol = A * (centred ? 1e-6 + 1.25 * k * std::ldexp(1.0, -22) : 1e-6);
      ASSERT_NEAR(out[0][2 * k], out[1][2 * k], tol) << "bin " << k;
      ASSERT_NEAR(out[0][2 * k + 1], out[1][2 * k + 1], tol) << "bin " << k;
    }
    EXPECT_EQ(out[0][0], out[1][0]);
    EXPECT_EQ(out[0][1], out[1][1]);
  }
}

// A negative DC amplitude keeps its sign; the Nyquist value is the amplitude, negated when
// its phase is more than pi/2 from 0. Both forms, the grain's slice and contiguous amplitudes.
TEST(CartesianConversion, NegativeDcKeepsItsSignAndNyquistFollowsItsPhase) {
  for (bool contiguous : {false, true}) {
    for (bool simd : {false, true}) {
      for (float nyPhase : {0.3f, 2.0f, -2.0f, -1.5f}) {
        SCOPED_TRACE(testing::Message() << (contiguous ? "contiguous" : "slice") << (simd ? " four-lane " : " scalar ")
                                        << nyPhase);
        ConvFixture f;
        f.amps[0] = -2.0f;
        f.phases[0] = 0.0f;
        f.amps[f.M - 1] = 0.75f;
        f.phases[f.M - 1] = nyPhase;
        f.load();
        LorvekVector<float> amps(f.M);
        for (int k = 0; k < f.M; ++k) amps[k] = f.amps[k];
        if (contiguous) {
          if (simd) f.grain.vec_amppha_to_carpac(amps, f.phases, f.L, lorvek::true_tag());
          else f.grain.amppha_to_carpac(amps, f.phases, f.L, lorvek::true_tag());
        } else {
          if (simd) f.grain.vec_amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::true_tag());
          else f.grain.amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::true_tag());
        }
        EXPECT_EQ(f.grain.mBD[0], -2.0f);
        EXPECT_EQ(f.grain.mBD[1], std::fabs(nyPhase) > M_PI / 2 ? -0.75f : 0.75f);
      }
    }
  }
}

// An empty map applies the centring in the converter, an all-zero one after the move: the
// spectra agree to the rounding of the two rotations (a few 1e-6 of the amplitudes, see
// above), except the Nyquist value, which the move clears.
TEST(CartesianConversion, EmptyAndZeroMapGiveTheSameSpectrum) {
  ConvFixture f;
  f.amps[f.M - 1] = 0.5f;
  DataFrame in(f.N + 2, eLinAmpPhase, true);
  for (int k = 0; k < f.M; ++k) {
    in.mAmp[k] = f.amps[k];
    in.mPha[k] = f.phases[k];
  }
  std::vector<std::vector<float>> out;
  for (bool mapped : {false, true}) {
    if (mapped) f.grain.mSrcBinOffsets.resize(f.M, 0);
    LorvekVector<float> ph(f.M);
    for (int k = 0; k < f.M; ++k) ph[k] = f.phases[k];
    f.grain.mapAndPolToCarPac(in, ph, f.fx.synth.mShapePhases);
    out.emplace_back(f.grain.mBD.begin(), f.grain.mBD.begin() + f.N);
  }
  EXPECT_EQ(out[1][1], 0.0f);
  EXPECT_NE(out[0][1], 0.0f);
  out[0][1] = 0.0f;
  for (int i = 0; i < f.N; ++i) ASSERT_NEAR(out[0][i], out[1][i], 2e-4f * std::fabs(f.amps[i / 2]) + 1e-7f) << i;
}

// Bins move by their offsets and add up where they meet; offsets that would leave the
// spectrum drop the bin instead of writing past it.
TEST(CartesianConversion, BinMovesAddUpAndSkipTargetsOutside) {
  ConvFixture f(400, 16);
  for (int i = 0; i < f.N + 2; ++i) f.grain.mBD[i] = static_cast<float>(i + 1);
  LorvekVectorDC<int> map(f.M, 0);
  map[1] = 2;    // bin 1 onto bin 3
  map[2] = -9;   // outside below
  map[5] = 10;   // outside above
  map[7] = 1;    // onto bin 8 = N/2, dropped with it
  f.grain.mapBins(map, f.fx.synth.mMapSpec);
  auto re = [&](int k) { return f.grain.mBD[2 * k]; };
  auto im = [&](int k) { return f.grain.mBD[2 * k + 1]; };
  EXPECT_EQ(re(0), 1.0f);
  EXPECT_EQ(im(0), 0.0f);  // the Nyquist value
  EXPECT_EQ(re(1), 0.0f);
  EXPECT_EQ(re(2), 0.0f);
  EXPECT_EQ(re(3), 3.0f + 7.0f);
  EXPECT_EQ(im(3), 4.0f + 8.0f);
  EXPECT_EQ(re(4), 9.0f);
  EXPECT_EQ(re(5), 0.0f);
  EXPECT_EQ(re(6), 13.0f);
  EXPECT_EQ(re(7), 0.0f);
  // A map shorter than the spectrum leaves the rest in place.
  LorvekVectorDC<int> shortMap(2, 0);
  f.grain.mapBins(shortMap, f.fx.synth.mMapSpec);
  EXPECT_EQ(re(3), 10.0f);
}

// Contiguous amplitudes run the same bodies as the grain's slice: both forms and both tags
// give the slice instances' spectra bit for bit, the four-lane form loading them four at a
// time from their own storage (the slice form reads them in place).
TEST(CartesianConversion, ContiguousAmplitudesEqualTheSliceInstances) {
  for (bool centred : {true, false}) {
    for (bool simd : {false, true}) {
      SCOPED_TRACE(std::string(centred ? "centred" : "plain") + (simd ? " four-lane" : " scalar"));
      ConvFixture f;
      LorvekVector<float> amps(f.M, 0.0f);
      for (int k = 0; k < f.M; ++k) amps[k] = f.amps[k];
      amps[0] = -0.7f;  // a negative DC amplitude keeps its sign
      auto convert = [&](auto const& a) {
        if (centred) {
          if (simd) f.grain.vec_amppha_to_carpac(a, f.phases, f.L, lorvek::true_tag());
          else f.grain.amppha_to_carpac(a, f.phases, f.L, lorvek::true_tag());
        } else {
          if (simd) f.grain.vec_amppha_to_carpac(a, f.phases, f.L, lorvek::false_tag());
          else f.grain.amppha_to_carpac(a, f.phases, f.L, lorvek::false_tag());
        }
        return std::vector<float>(f.grain.mBD.begin(), f.grain.mBD.end());
      };
      f.load();
      f.grain.mAmp[0] = -0.7f;
      std::vector<float> const slice = convert(f.grain.mAmp);
      f.grain.mBD.fill(9.0f);  // nothing of the slice's data is left to read
      std::vector<float> const contiguous = convert(amps);
      ASSERT_EQ(slice.size(), contiguous.size());
      for (int i = 0; i < f.N; ++i) ASSERT_EQ(contiguous[i], slice[i]) << "float " << i;  // the packed N
      EXPECT_FLOAT_EQ(contiguous[0], -0.7f * std::cos(f.phases[0]));
    }
  }
}

// Where the processor has eight lanes a register, the wide form gives the four-lane spectra bit
// for bit: both tags, the grain's slice and contiguous amplitudes, sizes with no group of eight,
// one with a group of four left over, and a full grain; phases far outside [-pi, pi] included.
TEST(CartesianConversion, EightLaneFormGivesTheFourLaneValues) {
  if (!sincos8Available()) GTEST_SKIP() << "no eight-lane registers here";
  for (int N : {8, 24, 1024})
    for (bool centred : {true, false})
      for (bool contiguous : {false, true}) {
        SCOPED_TRACE("N " + std::to_string(N) + (centred ? ", centred" : ", plain") +
                     (contiguous ? ", contiguous" : ", slice"));
        ConvFixture f(std::min(400, N), N);
        for (int k = 0; k < f.M; k += 5) f.phases[k] *= 13.0f;
        LorvekVector<float> amps(f.M, 0.0f);
        for (int k = 0; k < f.M; ++k) amps[k] = f.amps[k];
        std::vector<std::vector<float>> out;
        for (bool wide : {false, true}) {
          f.fx.synth.mWideSimd = wide;
          f.grain.mBD.fill(9.0f);
          f.load();
          if (contiguous) {
            if (centred) f.grain.vec_amppha_to_carpac(amps, f.phases, f.L, lorvek::true_tag());
            else f.grain.vec_amppha_to_carpac(amps, f.phases, f.L, lorvek::false_tag());
          } else {
            if (centred) f.grain.vec_amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::true_tag());
            else f.grain.vec_amppha_to_carpac(f.grain.mAmp, f.phases, f.L, lorvek::false_tag());
          }
          out.emplace_back(f.grain.mBD.begin(), f.grain.mBD.end());
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        auto bits = [](float v) {
          std::uint32_t b;
          std::memcpy(&b, &v, sizeof b);
          return b;
        };
        for (std::size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(bits(out[0][i]), bits(out[1][i])) << "float " << i;
        EXPECT_NE(out[0][2], 9.0f);  // converted, not left as filled
      }
}
