// Shape-invariant preparation: the delay record (the master's for this frame only), the
// transient bins moved by the delay, the running and shape phases per delay candidate and
// their mixing, and the two-candidate decoding of an inserted frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/synthese/move_transients.h"
#include "qln/modules/frames/phase_wrap.h"
#include "insertion_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kTwoPi = 2 * M_PI;

// A connected module (N = 1024) with shape invariance and an analysed frame of code 2048
// whose sinusoidal part ends at bin 20.
struct ShapeFixture {
  ShapeFixture() : f(1024, 1024), N(1024), M(N / 2 + 1) {
    Module_Synthese& s = synth();
    s.mShapeInv = 1;
    s.mPhases.resize(M);
    DataFrameAna& in = f.in;
    in.mIsZero = false;
    in.mCode = eLinAmpFreqPS;
    f.plain(0.5, 256);
    FrameHeader& h = in.fhead;
    h.mVUF = 19.9 * kRate / N;  // last sinusoidal bin rint(19.9 + 0.5) = 20
    h.mPeakCplxValid = 1;
    h.mPeakCplx.resize(M, cplx<float>());
    h.mSavedPha.resize(M);
    h.mSavedFre.resize(M);
    in.mFre.resize(M);
    for (int k = 0; k < M; ++k) {
      in.mAmp[k] = 1.0f / (1 + k % 7);
      in.mPha[k] = std::sin(0.7f * k) * 3.0f;
      in.mFre[k] = static_cast<float>((k + 0.25) * kRate / N);
      h.mSavedPha[k] = std::cos(0.3f * k) * 3.0f;
      h.mSavedFre[k] = static_cast<float>((k + 0.1) * kRate / N);
      h.mPeakCplx[k] = cplx<float>(1.0f + k, -0.5f * k);
      s.mPhases[k] = std::sin(1.3f * k) * 2.0f;
    }
  }
  Module_Synthese& synth() { return f.synth(); }

  // The master channel's record, as its delay step publishes it, for input time `time`.
  void publish(double time, bool noEstimate, bool found, bool twoPeaks, double delay, double delay2 = 0.0,
               double weight2 = 0.0) {
    ShapeDelayShared& r = f.fx.globals.mShapeDelayShared;
    double const w[3] = {delay, delay2, weight2};
    for (int i = 0; i < 3; ++i) std::memcpy(&r.mWords[i], &w[i], sizeof w[i]);
    r.mSwitches[0] = noEstimate;
    r.mSwitches[1] = true;
    r.mSwitches[2] = found;
    r.mSwitches[3] = twoPeaks;
    r.mInTime = time;
  }
  double prepare(bool transient, double delay = 256.0) {
    return synth().prepareShapeInvariant(0, delay, transient, 0, 1.0, 1.0);
  }
  // `from` advanced by the saved frequencies over `hop` samples, wrapped (inner bins).
  float advanced(float from, int k, double hop) const {
    return wrapPhase(from + f.in.fhead.mSavedFre[k] * static_cast<float>(kTwoPi * hop / kRate));
  }

  InsertFixture f;
  int N, M;
};

std::vector<float> values(LorvekVector<float> const& v) { return std::vector<float>(v.begin(), v.end()); }
std::vector<float> slice(VectorSlice<float> const& v) {
  std::vector<float> r(v.size());
  for (int k = 0; k < v.size(); ++k) r[k] = v[k];
  return r;
}
}  // namespace

// With weight 0 a is only wrapped; a difference at exactly half a turn flips to the other
// side (halves away from zero); weight 1 gives b; in between the shorter arc is taken.
TEST(InterpolPhaseVectors, MovesAlongTheShorterArc) {
  ShapeFixture sf;
  // A difference d whose product with 1/2pi is exactly 0.5 in single precision.
  float d = 3.1415f;
  while (d * kInvTwoPiF < 0.5f) d = std::nextafter(d, 4.0f);
  ASSERT_EQ(d * kInvTwoPiF, 0.5f);
  struct Case { char const* name; float a, b; double weight; float want; };
  Case const cases[] = {
      {"weight 0 wraps", 4.0f, 0.0f, 0.0, 4.0f - kTwoPiF},
      {"weight 1", 0.5f, 2.5f, 1.0, 2.5f},
      {"across pi", 3.0f, -3.0f, 0.25, static_cast<float>(3.0 + 0.25 * (kTwoPi - 6.0))},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    LorvekVector<float> a(1), b(1);
    a[0] = c.a;
    b[0] = c.b;
    VectorRange<float> ra = a.all();
    sf.synth().interpolPhaseVectors(ra, b.all(), c.weight);
    EXPECT_NEAR(a[0], c.want, 2e-6f);
  }
  // At exactly +-0.5 the wrapped difference is d - 2 pi (d + 2 pi below).
  LorvekVector<float> a(2), b(2);
  a[0] = a[1] = 0.0f;
  b[0] = d;
  b[1] = -d;
  VectorRange<float> ra = a.all();
  sf.synth().interpolPhaseVectors(ra, b.all(), 0.5);
  EXPECT_FLOAT_EQ(a[0], static_cast<float>(0.5 * (d - kTwoPiF)));
  EXPECT_FLOAT_EQ(a[1], static_cast<float>(0.5 * (kTwoPiF - d)));
}

// The four-lane move is the element loop's bit for bit: differences at exact half turns, far
// beyond 2^23 turns, NaN, every remainder length and a start off the vector alignment.
TEST(InterpolPhaseVectors, LanesAreTheElementSteps) {
  ShapeFixture sf;
  int const n = 41;
  LorvekVector<float> a(n + 1), b(n + 1);
  for (int i = 0; i <= n; ++i) {
    a[i] = std::sin(1.7f * i) * 9.0f;
    b[i] = std::cos(0.9f * i) * 40.0f;
  }
  float d = 3.1415f;
  while (d * kInvTwoPiF < 0.5f) d = std::nextafter(d, 4.0f);
  a[3] = 0.0f, b[3] = d;
  a[4] = 0.0f, b[4] = -d;
  b[6] = 3e9f;
  b[7] = std::nanf("");
  for (int len : {1, 3, 4, 5, 8, n}) {
    for (int first : {0, 1}) {
      SCOPED_TRACE("length " + std::to_string(len) + ", first " + std::to_string(first));
      LorvekVector<float> x(n + 1);  // its own storage, not a sharer of a's
      for (int i = 0; i <= n; ++i) x[i] = a[i];
      VectorRange<float> r = x.range(first, first + len - 1);
      double const w = 0.37;
      sf.synth().interpolPhaseVectors(r, b.range(first, first + len - 1), w);
      for (int i = first; i < first + len; ++i) {
        float const t = roundAway((b[i] - a[i]) * kInvTwoPiF);
        float const want = wrapPhaseAway(static_cast<float>(a[i] + ((b[i] - t * kTwoPiF) - a[i]) * w));
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(x[i])) << "bin " << i;
        else
          EXPECT_EQ(want, x[i]) << "bin " << i;
      }
    }
  }
}

// A transient bin k is delayed by its mapped bin: phase - (k + map[k]) 2 pi delay / N.
// The strided view and the plain vector compute alike; bins beyond the mask or the map are
// not transient or not mapped.
TEST(MoveTransients, DelaysTheMarkedBinsByTheirMappedIndex) {
  int const n = 12;
  float const binStep = static_cast<float>(kTwoPi / 1024), delay = 37.5f;
  LorvekVector<BoolEl> mask(n - 2, BoolEl(false));
  for (int k : {1, 4, 9}) mask[k] = true;
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "bin map" : "no map");
    LorvekVectorDC<int> map;
    if (mapped) {
      map.resize(6, 0);
      map[4] = 3;
    }
    LorvekVector<float> plain(n);
    DataFrame packed(2 * n, eLinAmpPhase, false);
    VectorSlice<float>& slice = packed.mPha;
    ASSERT_EQ(slice.size(), n);
    for (int k = 0; k < n; ++k) plain[k] = slice[k] = 0.25f * k;
    moveTransients(plain, mask, map, binStep, delay);
    moveTransients(slice, mask, map, binStep, delay);
    for (int k = 0; k < n; ++k) {
      double const shift = (k == 1 || k == 4 || k == 9) ? (k + (mapped && k == 4 ? 3 : 0)) * kTwoPi * 37.5 / 1024 : 0.0;
      double const want = std::remainder(0.25 * k - shift, kTwoPi);
      EXPECT_NEAR(plain[k], want, 1e-5) << k;
      EXPECT_EQ(slice[k], plain[k]) << k;
    }
  }
}

// No estimate: no transient move, no analysed phases taken, no restart information needed;
// the shape phases still start from the running phases over the nominal delay.
TEST(ShapeInvariantPreparation, NoEstimateKeepsTheRunningPhases) {
  ShapeFixture sf;
  Module_Synthese& s = sf.synth();
  sf.f.in.mTransientBins.resize(sf.M, BoolEl(false));
  sf.f.in.mTransientBins[2] = true;
  sf.publish(0.5, true, false, false, 256.0);
  std::vector<float> const running = values(s.mPhases);
  std::vector<float> const pha = slice(sf.f.in.mPha);
  EXPECT_EQ(sf.prepare(true), 256.0);
  EXPECT_EQ(values(s.mPhases), running);
  for (int k = 0; k < sf.M; ++k) ASSERT_EQ(sf.f.in.mPha[k], pha[k]);
  ASSERT_EQ(s.mShapePhases.size(), sf.M);
  // The phase locking gives transient bins their analysed phase.
  EXPECT_EQ(s.mShapePhases[2], pha[2]);
  for (int k = 3; k < sf.M - 1; ++k) ASSERT_EQ(s.mShapePhases[k], sf.advanced(running[k], k, 256.0)) << k;
  EXPECT_EQ(s.mLastSinBin, 20);
  ASSERT_EQ(s.mLastSinCplx.size(), 21);
  EXPECT_EQ(s.mLastSinCplx[20].re, 21.0f);
}

// A found delay: the analysed phases (transient bins moved by the delay) become the running
// phases, and the shape phases continue the saved ones over the delay.
TEST(ShapeInvariantPreparation, FoundDelayTakesTheAnalysedPhases) {
  struct Case { char const* name; bool transient; bool mask; };
  Case const cases[] = {{"steady frame", false, true}, {"transient, empty mask", true, false},
                        {"transient", true, true}};
  double const delay = 100.5;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeFixture sf;
    Module_Synthese& s = sf.synth();
    if (c.mask) {
      sf.f.in.mTransientBins.resize(sf.M, BoolEl(false));
      sf.f.in.mTransientBins[3] = true;
    }
    sf.publish(0.5, false, true, false, delay);
    std::vector<float> const pha = slice(sf.f.in.mPha);
    std::vector<float> const saved(sf.f.in.fhead.mSavedPha.begin(), sf.f.in.fhead.mSavedPha.end());
    EXPECT_EQ(sf.prepare(c.transient), delay);
    bool const moved = c.transient && c.mask;
    double const shift = 3 * kTwoPi * delay / sf.N;
    EXPECT_NEAR(sf.f.in.mPha[3], moved ? std::remainder(pha[3] - shift, kTwoPi) : pha[3], 1e-5);
    EXPECT_NEAR(sf.f.in.fhead.mSavedPha[3], moved ? std::remainder(saved[3] - shift, kTwoPi) : saved[3], 1e-5);
    EXPECT_EQ(sf.f.in.mPha[4], pha[4]);
    for (int k = 0; k < sf.M; ++k) ASSERT_EQ(s.mPhases[k], sf.f.in.mPha[k]) << k;
    for (int k = 1; k < sf.M - 1; ++k)
      ASSERT_EQ(s.mShapePhases[k], k == 3 && c.mask ? sf.f.in.mPha[3] : sf.advanced(sf.f.in.fhead.mSavedPha[k], k, delay))
          << k;
    EXPECT_TRUE(s.mShapeFramePhases.empty());
  }
}

// The master's record counts only for the frame it was estimated for: a record of an earlier
// frame is stale, and the channel estimates for itself (here without a reference: the
// nominal delay).
TEST(ShapeInvariantPreparation, StaleSharedRecordIsIgnored) {
  for (double recordTime : {0.5, 0.25}) {
    SCOPED_TRACE(recordTime);
    ShapeFixture sf;
    sf.publish(recordTime, false, true, false, 77.0);
    EXPECT_EQ(sf.prepare(false, 256.0), recordTime == 0.5 ? 77.0 : 256.0);
    EXPECT_EQ(sf.synth().mShapeDelayInfo.found, recordTime == 0.5);
  }
}

// A transient frame without a found delay is a whole attack when its restart value (index 2)
// is above 0.9: 0.9 as a float lies below 0.9 and does not mark it, the next float does.
TEST(ShapeInvariantPreparation, WholeAttackMarksEveryBinTransient) {
  struct Case { char const* name; int size; float value; bool marked; };
  Case const cases[] = {{"0.9f", 4, 0.9f, false}, {"next float", 4, std::nextafter(0.9f, 1.0f), true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeFixture sf;
    sf.f.in.mTransientBins.resize(sf.M, BoolEl(false));
    sf.f.in.mTransientBins[2] = true;
    sf.f.in.fhead.mSpecInfo.resize(c.size, 0.0f);
    sf.f.in.fhead.mSpecInfo[2] = c.value;
    sf.publish(0.5, false, false, false, 256.0);
    sf.prepare(true);
    int marked = 0;
    for (int k = 0; k < sf.M; ++k) marked += sf.f.in.mTransientBins[k] ? 1 : 0;
    EXPECT_EQ(marked, c.marked ? sf.M : 1);
  }
  ShapeFixture sf;
  sf.f.in.mTransientBins.resize(sf.M, BoolEl(false));
  sf.f.in.fhead.mSpecInfo.resize(3, 1.0f);
  sf.publish(0.5, false, false, false, 256.0);
  try {
    sf.prepare(true);
    FAIL() << "no error";
  } catch (QLNError const& e) {
    EXPECT_NE(std::string(e.what()).find("mSpecInfo not present for transient frame"), std::string::npos) << e.what();
  }
}

// Without a sinusoidal part the sinusoidal reference of the next delay estimation is gone;
// without saved frequencies the shape phases are.
TEST(ShapeInvariantPreparation, NoSinusoidsOrFrequenciesEmptyTheReferences) {
  ShapeFixture sf;
  Module_Synthese& s = sf.synth();
  s.mShapeOverlapMethod = 1;
  sf.f.in.fhead.mVUF = -1.0;
  sf.f.in.fhead.mSavedFre.resize(0);
  s.mLastSinCplx.resize(5, cplx<float>(1.0f, 0.0f));
  s.mShapePrevAmps.resize(5, 1.0f);
  s.mShapePhases.resize(sf.M, 1.0f);
  sf.publish(0.5, true, false, false, 256.0);
  sf.prepare(false);
  EXPECT_TRUE(s.mLastSinCplx.empty());
  EXPECT_TRUE(s.mShapePrevAmps.empty());
  EXPECT_TRUE(s.mShapePhases.empty());
  EXPECT_TRUE(s.mShapePhases2.empty());
}

// Two delay candidates: the analysed phases are kept for the second; each candidate's shape
// phases continue the saved ones over its delay, and up to the last sinusoidal bin the
// first moves towards the second by weight2 along the shorter arc.
TEST(ShapeInvariantPreparation, TwoCandidatesAreMixedUpToTheLastSinusoidalBin) {
  ShapeFixture sf;
  Module_Synthese& s = sf.synth();
  double const d1 = 100.0, d2 = 130.0, w = 0.25;
  sf.publish(0.5, false, true, true, d1, d2, w);
  EXPECT_EQ(sf.prepare(false), d1);
  ASSERT_EQ(s.mShapeFramePhases.size(), sf.M);
  for (int k = 0; k < sf.M; ++k) ASSERT_EQ(s.mShapeFramePhases[k], sf.f.in.mPha[k]);
  for (int k = 1; k < sf.M - 1; ++k) {
    float const saved = sf.f.in.fhead.mSavedPha[k];
    double const a = sf.advanced(saved, k, d1), b = sf.advanced(saved, k, d2);
    double const want = k <= 20 ? std::remainder(a + w * std::remainder(b - a, kTwoPi), kTwoPi) : a;
    ASSERT_NEAR(std::remainder(s.mShapePhases[k] - want, kTwoPi), 0.0, 1e-5) << k;
    ASSERT_EQ(s.mShapePhases2[k], b) << k;
  }
}

// An inserted frame with two candidates: each running phase set is decoded over its own
// delay, the first moves towards the second by weight2 up to the last sinusoidal bin, and
// the grain is made from the mixed phases; the frame keeps its code.
TEST(ShapeInvariantInsertion, TwoCandidatesDecodeTheMixedPhases) {
  ShapeFixture sf;
  Module_Synthese& s = sf.synth();
  s.mFirstRun = false;
  double const d1 = 250.0, d2 = 262.0, w = 0.5;
  sf.f.plain(0.5, 256);
  sf.publish(0.5, false, true, true, d1, d2, w);
  std::vector<float> const pha = slice(sf.f.in.mPha);
  EXPECT_EQ(s.insert(false, true), ISZERO);
  ASSERT_EQ(s.mFrameQueue.size(), 1);
  EXPECT_EQ(s.mFrameQueue.back()->mCode, eTimeSignal);
  EXPECT_EQ(sf.f.in.mCode, eLinAmpFreqPS);
  for (int k = 1; k < sf.M - 1; ++k) {
    float const c1 = static_cast<float>(kTwoPi * d1 / kRate), c2 = static_cast<float>(kTwoPi * d2 / kRate);
    double const a = wrapPhase(pha[k] + sf.f.in.mFre[k] * c1), b = wrapPhase(pha[k] + sf.f.in.mFre[k] * c2);
    double const want = k <= 20 ? std::remainder(a + w * std::remainder(b - a, kTwoPi), kTwoPi) : a;
    ASSERT_NEAR(std::remainder(s.mPhases[k] - want, kTwoPi), 0.0, 1e-5) << k;
    ASSERT_NEAR(std::remainder(sf.f.in.mPha[k] - want, kTwoPi), 0.0, 1e-5) << k;
  }
}

// Under inter-channel locking the mixed phases are kept, wrapped, for the run step's joint
// decoding: the grain stays in amplitude/phase form.
TEST(ShapeInvariantInsertion, TwoCandidatesUnderInterChannelLockingWaitForTheJointPass) {
  ShapeFixture sf;
  Module_Synthese& s = sf.synth();
  s.mFirstRun = false;
  s.mICPSNumBins = 4;
  sf.f.in.mPhaseSyncMarks.resize(sf.M, 0);
  sf.f.in.mInterChannelMarks.resize(4, 0);
  sf.f.plain(0.5, 256);
  sf.publish(0.5, false, true, true, 250.0, 262.0, 0.5);
  EXPECT_EQ(s.insert(false, false), ISZERO);  // the completing call; the delay is the master's
  ASSERT_EQ(s.mFrameQueue.size(), 1);
  EXPECT_EQ(s.mFrameQueue.back()->mCode, eLinAmpPhase);
  EXPECT_EQ(s.mFrameQueue.back()->mIcpsData.size(), 4);
  for (int k = 0; k < sf.M; ++k) {
    ASSERT_LE(std::fabs(s.mPhases[k]), kPiF) << k;
    ASSERT_EQ(s.mPhases[k], wrapPhaseAway(s.mPhases[k])) << k;
  }
}
