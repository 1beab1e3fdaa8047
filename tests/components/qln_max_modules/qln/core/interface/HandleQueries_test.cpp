// The handle queries and single-slot setters through the C interface and their namespace
// forms: FFT sizes by input, the noise error clamped, the glottal Rd slot, the real-time
// array copied by length, the envelope-keeping transposition with its f0 maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/HandleQueries.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

// Size of the real-time array in these tests: indices 0 to 5 are valid, and kSlots itself serves
// as the first index out of range.
constexpr int kSlots = 6;

// Wraps a hand-made Globals in a handle without going through qlninit. The slots start as NaN, so
// a slot no setter has touched can be told from one holding any ordinary value. The destructor
// releases only through qln_deinit, so a test must not delete g or info itself.
struct Handle {
  Handle() {
    g = new Globals;
    g->mNumChannels = 1;
    g->mRtParams.resize(kSlots, std::numeric_limits<double>::quiet_NaN());
    info = new QLNConfigInfo(g, 1);
  }
  ~Handle() { qln_deinit(info); }
  Globals* g;
  QLNConfigInfo* info;
};

TEST(HandleQueries, FftSizeOfEachInputAndNothingBeyond) {
  Handle t;
  t.g->mTrackFftSize[0] = 2048;
  t.g->mTrackFftSize[1] = 512;
  struct Case {
    int input;
    int expected;
  } const cases[] = {{0, 2048}, {1, 512}, {2, -1}, {-1, -1}, {1000000, -1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(qln_getFFTSize(t.info, c.input), c.expected);
  }
  EXPECT_EQ(qln_getFFTSize(nullptr, 0), -1);
  // The handle exists but has no instance, a different case from the null handle before it.
  QLNConfigInfo bare(nullptr, 2);
  EXPECT_EQ(qln_getFFTSize(&bare, 0), -1);
}

TEST(HandleQueries, UnderflowIsFalseOnAFreshHandle) {
  Handle t;
  EXPECT_EQ(qln_isUnderflow(t.info), 0);
  t.info->mUnderflow = true;
  EXPECT_EQ(qln_isUnderflow(t.info), 1);
  EXPECT_EQ(qln_isUnderflow(nullptr), 0);
}

TEST(HandleQueries, NoiseErrorIsClampedIntoItsSlot) {
  struct Case {
    double in;
    double stored;
  } const cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.35, 0.35}, {1.0, 1.0}, {0.0, 0.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    // A new handle for each case, so the slot holds NaN until the setter writes and no earlier
    // result can satisfy the check.
    Handle t;
    t.info->mVuErrLevIdx = 2;
    qln_set_noise_err(t.info, c.in);
    EXPECT_EQ(t.g->mRtParams[2], c.stored);
  }
  qln_set_noise_err(nullptr, 0.5);  // nothing
}

TEST(HandleQueries, SlotSettersSkipMissingSlots) {
  Handle t;
  qln_set_glottis_Rd(t.info, 1.2);  // no slot: nothing
  qln_set_noise_err(t.info, 0.5);
  // NaN compares unequal even to itself, hence isnan instead of an equality check.
  for (int i = 0; i < kSlots; ++i) EXPECT_TRUE(std::isnan(t.g->mRtParams[i])) << i;
  t.info->mEnvRdIdx = 4;
  qln_set_glottis_Rd(t.info, 1.2);
  EXPECT_EQ(t.g->mRtParams[4], 1.2);
  t.info->mEnvRdIdx = kSlots;  // beyond the array
  qln_set_glottis_Rd(t.info, 2.5);
  // Slot 4 still holds the 1.2 of the earlier call, so the 2.5 did not land there.
  EXPECT_EQ(t.g->mRtParams[4], 1.2);
  qln_set_glottis_Rd(nullptr, 1.0);
  QLNConfigInfo bare(nullptr, 1);
  bare.mEnvRdIdx = 0;
  qln_set_glottis_Rd(&bare, 1.0);
}

TEST(HandleQueries, TransposeKeepEnvWithF0MaxIsPendingAndSetsTheSlot) {
  Handle t;
  // Cleared first, so that a true value afterwards can only come from the call.
  t.info->mRtPending = false;
  t.info->mF0MaxIdx = 1;
  set_transpose_ke(t.info, -700.0, 450.0);
  EXPECT_TRUE(t.info->mRtPending);
  EXPECT_EQ(t.info->mPendingKeepEnvTranspose, -700.0);
  // The -700 waits in the envelope-keeping field alone, while the 450 is already in slot 1 when
  // the call returns.
  EXPECT_EQ(t.info->mPendingTranspose, 0.0);
  EXPECT_EQ(t.g->mRtParams[1], 450.0);
  set_transpose_ke(nullptr, 1.0, 1.0);
}

TEST(HandleQueries, RtParamsAreCopiedUpToTheShorterLength) {
  struct Case {
    char const* name;
    std::vector<double> v;
    std::vector<double> expected;
  } const cases[] = {
      {"longer", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
      {"shorter", {7, 8}, {7, 8, -1, -1, -1, -1}},
      {"empty", {}, {-1, -1, -1, -1, -1, -1}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Handle t;
    // NaN would fail the vector comparison below, so -1 marks the slots left alone: two values
    // given leave four of them.
    for (int i = 0; i < kSlots; ++i) t.g->mRtParams[i] = -1;
    setRtParams(t.g, c.v);
    EXPECT_EQ(getRtParamsSize(t.g), kSlots);
    EXPECT_EQ(std::vector<double>(t.g->mRtParams.begin(), t.g->mRtParams.end()), c.expected);
  }
}

TEST(HandleQueries, ProgressAndStatusOfTheInstance) {
  Handle t;
  t.g->mPosition = 0.25;
  t.g->mStatus = "Quillon analysing";
  EXPECT_EQ(getMaxPosition(t.g), 1.0);
  EXPECT_EQ(getPosition(t.g), 0.25);
  EXPECT_EQ(getStatusMessage(t.g), "Quillon analysing");
}

TEST(HandleQueries, QuietIsProcessWide) {
  int const before = qln_internal::l_quiet;
  qln_setquiet(1);
  EXPECT_EQ(qln_internal::l_quiet, 1);
  qln_setquiet(0);
  EXPECT_EQ(qln_internal::l_quiet, 0);
  // The flag outlives this test, so it is put back for those that follow; EXPECT, unlike ASSERT,
  // lets a failing check still reach this line.
  qln_internal::l_quiet = before;
}

}  // namespace
