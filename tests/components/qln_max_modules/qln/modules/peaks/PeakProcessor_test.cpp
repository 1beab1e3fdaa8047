// The peak processor's settings, sizing and reset: which relaxation settings are read and
// when the per-bin relaxation state exists, what a reconnection keeps and what a reset clears.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/peaks/PeakProcessor.h"

using namespace QLN_NAMESPACE;

namespace {

// A breakpoint file in the test's temporary directory, removed at scope end.
struct BpfFile {
  BpfFile(char const* name, char const* content) : path(::testing::TempDir() + name) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(content, f);
    std::fclose(f);
  }
  ~BpfFile() { std::remove(path.c_str()); }
  std::string path;
};

TEST(PeakProcessor, RelaxationSettings) {
  BpfFile rising("pp_relax_rising.txt", "0 -1\n1 2\n");
  BpfFile single("pp_relax_single.txt", "0 -1\n");
  struct Case {
    char const* name;
    std::string relax;
    bool peakMode;
    bool relaxOn;   // mRelaxParam active after construction
    bool sized;     // setSize gives the per-bin relaxation state
  } const cases[] = {
      {"absent", "", true, false, false},
      {"negative constant", "-0.5", true, false, false},
      {"zero", "0", true, true, true},
      {"positive, peak mode", "0.2", true, true, true},
      {"positive, no peak mode", "0.2", false, true, false},
      {"real-time slot", "@3@", true, true, true},
      {"file starting negative", rising.path, true, true, true},
      {"file of one negative point", single.path, true, false, false},
  };
  int const N = 1024;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g;
    ParametresAnalyseur a;
    a.mPhaseModeOn = c.peakMode;
    a.mTdRelax = c.relax;
    a.mTdRelaxTo = "0.25";
    PeakProcessor p(&g, a, 0, 0);
    EXPECT_EQ(p.mRelaxParam.isInitialised(), c.relaxOn);
    // The target is read only with relaxation on.
    EXPECT_EQ(p.mRelaxToParam.isInitialised(), c.relaxOn);
    if (c.relaxOn) {
      EXPECT_EQ(p.mRelaxToParam(0.0, g.mRtParams), 0.25f);
    } else {
      EXPECT_EQ(p.mRelaxParam(0.0, g.mRtParams), 0.0f) << "a disabled handler holds no value";
    }
    EXPECT_EQ(p.mRelaxTime, -1.0f);
    EXPECT_EQ(p.mRelaxTo, 1.0f);
    p.setSize(N, 44100.0);
    int const bins = c.sized ? N / 2 + 1 : 0;
    EXPECT_EQ(p.mRelaxFactor.size(), bins);
    EXPECT_EQ(p.mRelaxGain.size(), bins);
    for (int k = 0; k < p.mRelaxGain.size(); ++k) ASSERT_EQ(p.mRelaxGain[k] + p.mRelaxFactor[k], 0.0f);
  }
}

TEST(PeakProcessor, DefaultsWithoutOptions) {
  Globals g;
  ParametresAnalyseur a;
  a.mTdForceRelax = true;
  a.mVuRepVal = 3.5f;
  for (float n : {1.0f, 2.0f, 5.0f}) a.mVuRepSet.push_back(n);
  a.mVuRepSet.set_column(true);
  PeakProcessor p(&g, a, 0, 1);
  EXPECT_EQ(p.mInputIndex, 1);
  EXPECT_FALSE(p.mPeakMode);
  EXPECT_TRUE(p.mForceRelax);
  // No "-td_ampfac": active with the constant 1.
  ASSERT_TRUE(p.mAmpFacParam.isInitialised());
  EXPECT_TRUE(p.mAmpFacParam.isConstant());
  EXPECT_EQ(p.mAmpFacParam(0.0, g.mRtParams), 1.0f);
  EXPECT_EQ(p.mRestartAmpFac, 1.0f);
  EXPECT_EQ(p.mPeakReplaceLimit, 3.5f);
  // The partial list is a copy of its own, with its orientation.
  ASSERT_EQ(p.mRepPartials.size(), 3);
  EXPECT_EQ(p.mRepPartials[2], 5.0f);
  EXPECT_TRUE(p.mRepPartials.is_column());
  EXPECT_FALSE(p.mRepPartials.shares_storage_with(a.mVuRepSet));
  EXPECT_TRUE(p.mFirstFrame);
  EXPECT_EQ(p.mFftSize, 0);
  EXPECT_TRUE(p.mWorkBuf.empty() && p.mPartialState.empty() && p.mShiftedCplx.empty());
}

TEST(PeakProcessor, SizesAndReconnection) {
  Globals g;
  ParametresAnalyseur a;
  a.mPhaseModeOn = true;
  a.mTdRelax = "0.1";
  PeakProcessor p(&g, a, 0, 0);
  int const N = 512;
  p.setSize(N, 48000.0);
  EXPECT_EQ(p.mFftSize, N);
  EXPECT_DOUBLE_EQ(p.mInvSampleRate, 1.0 / 48000.0);
  EXPECT_EQ(p.mBinWidth, 93.75f);
  // Lists are reserved, not sized.
  int const bins = N / 2 + 1;
  for (auto const* v : {&p.mShiftedCplx, &p.mShiftedCplx2, &p.mPeakCplx, &p.mPeakCplx2, &p.mPeakCplx3}) {
    EXPECT_EQ(v->size(), 0);
    EXPECT_GE(v->capacity(), bins);
  }
  EXPECT_GE(p.mBinMask.capacity(), bins);
  EXPECT_GE(p.mWorkBuf.capacity(), N + 2);
  for (auto const* v : {&p.mPartialWeights, &p.mPartialFreqs, &p.mPulsWork, &p.mPulsWork2, &p.mWorkBuf4}) {
    EXPECT_EQ(v->size(), 0);
    EXPECT_GE(v->capacity(), N);
  }
  ASSERT_EQ(p.mPartialState.size(), N);
  ASSERT_EQ(p.mPartialPha.size(), N);

  // State of a few frames; the same size again keeps the relaxation and partial phases and
  // zeroes the partial states.
  p.mRelaxGain[3] = 0.5f;
  p.mRelaxFactor[4] = 0.25f;
  p.mPartialPha[2] = 1.5f;
  p.mPartialState[7] = 63;
  float const* storage = p.mPartialPha.data();
  p.setSize(N, 48000.0);
  EXPECT_EQ(p.mRelaxGain[3], 0.5f);
  EXPECT_EQ(p.mRelaxFactor[4], 0.25f);
  EXPECT_EQ(p.mPartialPha[2], 1.5f);
  EXPECT_EQ(p.mPartialPha.data(), storage);
  EXPECT_EQ(p.mPartialState[7], 0);

  // Another size re-derives every size, with fresh zeros.
  p.setSize(2 * N, 48000.0);
  EXPECT_EQ(p.mRelaxGain.size(), N + 1);
  EXPECT_EQ(p.mRelaxGain[3], 0.0f);
  EXPECT_EQ(p.mPartialPha.size(), 2 * N);
  EXPECT_EQ(p.mPartialPha[2], 0.0f);
  EXPECT_GE(p.mShiftedCplx.capacity(), N + 1);
  EXPECT_GE(p.mWorkBuf.capacity(), 2 * N + 2);
}

TEST(PeakProcessor, ResetClearsTheCarriedStateOnly) {
  Globals g;
  ParametresAnalyseur a;
  a.mPhaseModeOn = true;
  a.mTdRelax = "0.1";
  PeakProcessor p(&g, a, 0, 0);
  int const N = 256;
  p.setSize(N, 44100.0);
  p.mRelaxGain.fill(0.7f);
  p.mRelaxFactor.fill(0.3f);
  p.mFirstFrame = false;
  p.mLastPha.resize(N / 2 + 1, 0.5f);
  p.mShiftedCplx.resize(N / 2 + 1, cplx<float>(1.0f, 2.0f));
  p.mShiftedCplx.set_column(true);
  p.mPartialPha[1] = 2.0f;
  cplx<float> const* storage = p.mShiftedCplx.data();
  p.reset();
  ASSERT_EQ(p.mRelaxGain.size(), N / 2 + 1);
  ASSERT_EQ(p.mRelaxFactor.size(), N / 2 + 1);
  for (int k = 0; k < N / 2 + 1; ++k) ASSERT_EQ(p.mRelaxGain[k] + p.mRelaxFactor[k], 0.0f) << k;
  EXPECT_TRUE(p.mFirstFrame);
  ASSERT_EQ(p.mLastPha.size(), N / 2 + 1);
  EXPECT_EQ(p.mLastPha[3], 0.0f);
  EXPECT_TRUE(p.mShiftedCplx.empty());
  EXPECT_FALSE(p.mShiftedCplx.is_column());
  // Storage kept: the next frame's shifting allocates nothing.
  p.mShiftedCplx.resize(N / 2 + 1);
  EXPECT_EQ(p.mShiftedCplx.data(), storage);
  EXPECT_EQ(p.mPartialPha[1], 2.0f) << "the replacement's memory is not relaxation state";
}

}  // namespace
