// Frame accessors for outside callers: header and extended-header queries with their
// refusals, the frame's transpositions (an empty map included), and the host's user values
// carried into the frames of a spectrum analysis, envelope scaling on an envelope analysis
// (in place, allocating nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/FrameAccessors.h"
#include "qln/core/Globals.h"
#include "qln/core/MultiAnalysisInterface.h"
#include "qln/core/MultiAnalysisSetup.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvScalingBase.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (QLNError const& e) {
    return e.what();
  }
  return "no error";
}

void timeMap(DataFrame& f, std::vector<double> const& times, std::vector<double> const& factors, double overall) {
  f.fhead.origTimes.resize(static_cast<int>(times.size()));
  f.fhead.mTransposition.resize(static_cast<int>(factors.size()));
  for (size_t i = 0; i < times.size(); ++i) f.fhead.origTimes[i] = times[i];
  for (size_t i = 0; i < factors.size(); ++i) f.fhead.mTransposition[i] = factors[i];
  f.fhead.mEnvTransFactor = overall;
}

}  // namespace

TEST(FrameAccessors, HeaderQueriesAndTheirRefusals) {
  DataFrame ext(true), plain(false);
  ext.fhead.mInTime = 1.5;
  ext.fhead.mFrameStep = 256;
  ext.fhead.mInFrameStep = -128;
  ext.fhead.mWindowSize = 1024;
  ext.fhead.mVUF = 3000.0;
  ext.fhead.mRd = 1.2;
  ext.fhead.mGCI = 0.01;
  ext.mIsZero = true;
  EXPECT_EQ(getInTime(&ext), 1.5);
  EXPECT_EQ(getFrameStep(&ext), 256);
  EXPECT_EQ(getInFrameStep(&ext), -128);
  EXPECT_EQ(getWindowSize(&ext), 1024);
  EXPECT_EQ(getWindowSize(&plain), 0);
  EXPECT_TRUE(isZeroFrame(&ext));
  EXPECT_FALSE(isTransientFrame(&ext));
  EXPECT_EQ(getVUFreq(&ext), 3000.0);
  EXPECT_EQ(getRd(&ext), 1.2);
  EXPECT_EQ(getGCI(&ext), 0.01);
  struct Case {
    std::string text, where;
  } const cases[] = {
      {refusal([&] { getVUFreq(&plain); }), "getVUFreq:: DataFrame does not contain a vuf analysis\n"},
      {refusal([&] { getRd(&plain); }), "getRd:: DataFrame does not contain a Rd analysis\n"},
      {refusal([&] { getGCI(&plain); }), "getGCI:: DataFrame does not contain a GCI analysis\n"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.text.find(c.where), 0u) << c.text;
    EXPECT_NE(c.text.find("cannot retrieve extended header info"), std::string::npos) << c.text;
  }
  EXPECT_NE(refusal([] { getInTime(nullptr); }), "no error");
}

TEST(FrameAccessors, TranspositionsOfTheTimeMap) {
  DataFrame f(true);
  f.fhead.mSampleRate = 44100.0;
  struct Case {
    std::vector<double> times, factors;
    double overall, env, pitch, start;
  } const cases[] = {
      {{0.0, 0.01}, {1.0, 1.0}, 1.0, 0.0, 0.0, 0.0},
      {{0.0}, {2.0}, 1.0, -1200.0, 1200.0, 1200.0},       // one point: its factor
      {{}, {}, 1.0, 0.0, 0.0, 0.0},                       // empty map: no transposition
      {{0.0, 0.01}, {2.0, 2.0}, 2.0, 0.0, 1200.0, 1200.0},  // equal factors 2: mean 1/2, overall 2
      {{0.0, 0.01}, {1.0, 0.5}, 1.0, -1200.0 * std::log2(4.0 / 3.0), -1200.0, 0.0},  // mean of 2/(1+0.5)
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factors.size() << " points, env " << c.env);
    timeMap(f, c.times, c.factors, c.overall);
    EXPECT_NEAR(getEnvTransposition(&f), c.env, 1e-9);
    double start = -99.0;
    EXPECT_NEAR(getPitchTransposition(&f, &start), c.pitch, 1e-9);
    EXPECT_NEAR(start, c.start, 1e-9);
  }
  double s = 0.0;
  EXPECT_EQ(refusal([&] { getEnvTransposition(&f, &s); }), "getEnvTranspositionstartval argument no longer supported");
  EXPECT_NEAR(getEnvTransposition(&f, nullptr), getEnvTransposition(&f), 0.0);
}

// An octave up over a map of factors 1 in resampling mode: every factor 2, the overall factor
// doubled (old mean 1, new 1/2) and the second factor list doubled.
TEST(FrameAccessors, SetPitchTranspositionRewritesTheTimeMap) {
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-M512", "-transmo", "0", "--"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 512, 0, nullptr)) << qln_test::errorText();
  QLNConfigInfo* h = QLNConfigInfo::adopt(instance, 1).release();
  DataFrame f(true);
  f.fhead.mSampleRate = 44100.0;
  timeMap(f, {0.0, 0.005, 0.01}, {1.0, 1.0, 1.0}, 1.0);
  f.fhead.mDilation.resize(3, 1.5);
  setPitchTransposition(h, &f, 1200.0, 1200.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(f.fhead.mTransposition[i], 2.0);
    EXPECT_DOUBLE_EQ(f.fhead.mDilation[i], 3.0);
  }
  EXPECT_DOUBLE_EQ(f.fhead.mEnvTransFactor, 2.0);
  EXPECT_NEAR(getPitchTransposition(&f, nullptr), 1200.0, 1e-9);
  // A glide: the factors follow the line between the end points.
  setPitchTransposition(h, &f, 0.0, 1200.0);
  EXPECT_DOUBLE_EQ(f.fhead.mTransposition[1], 1.5);
  EXPECT_EQ(refusal([&] { setPitchTransposition(nullptr, &f, 0.0, 0.0); }),
            "qln::setPitchTransposition::called with uninitialized qln handle");
  qln_deinit(h);
}

TEST(FrameAccessors, UserValuesAndPhaseEnvelopeScaling) {
  EXPECT_EQ(getUserDataCapacity(), 5);
  DataFrame f(true), plain(false);
  f.fhead.mUserData.resize(3);
  for (int i = 0; i < 3; ++i) f.fhead.mUserData[i] = 10.0 + i;
  double out[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(getUserData(&f, out, 6), 3);  // only what the frame holds
  EXPECT_EQ(out[2], 12.0);
  EXPECT_EQ(out[3], -1.0);
  EXPECT_EQ(getUserData(&f, out, 2), 2);
  EXPECT_EQ(refusal([&] { getUserData(nullptr, out, 1); }), "qln::getUserData::called with uninitialized frame handle");
  EXPECT_EQ(refusal([&] { getUserData(&plain, out, 1); }), "qln::getUserData::called with incompatible frame type");
  EXPECT_NE(refusal([&] { getUserData(&f, out, -1); }), "no error");
  double const v[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(refusal([&] { setUserData(nullptr, v, 1); }), "qln::setUserData::called with uninitialized qln handle");

  float env[3] = {1.0f, -2.0f, 0.5f};
  EXPECT_EQ(scalePhaEnv(env, 3, 0.5), env);
  EXPECT_EQ(env[1], -1.0f);
}

TEST(FrameAccessors, CreationCopyAndZeroFrames) {
  DataFrame* f = createDataFrame(nullptr);
  allocateFrameContent(f, 66);
  EXPECT_EQ(f->size(), 66);
  EXPECT_EQ(f->mCode, 0);
  DataFrameAna& a = *static_cast<DataFrameAna*>(f);
  f->mBD.fill(0.5f);
  a.mOriCplxRefPos = 1;
  a.mOriCplx.resize(4, cplx<float>(1.0f, 2.0f));
  a.mEnv.mData.resize(5, 3.0f);
  a.mEnv.mIsLog = false;
  a.mEnvPha.mData.resize(5, 3.0f);
  DataFrame* copy = copyDataFrame(f, createDataFrame());
  setToZero(f);
  EXPECT_TRUE(f->mIsZero);
  for (float v : f->mBD) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(a.mOriCplxRefPos, -1);
  EXPECT_EQ(a.mOriCplx[3], cplx<float>(0.0f, 0.0f));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.mEnv.mData[i], 1.0f);  // linear amplitudes: 1
    EXPECT_EQ(a.mEnvPha.mData[i], 0.0f);
  }
  // Already zero: nothing changes, not even the envelopes.
  a.mEnv.mData.fill(7.0f);
  setToZero(f);
  EXPECT_EQ(a.mEnv.mData[0], 7.0f);
  // The copy kept the values of before; in logarithms a zero envelope is 0.
  EXPECT_EQ(copy->mBD[10], 0.5f);
  DataFrameAna& b = *static_cast<DataFrameAna*>(copy);
  ASSERT_EQ(b.mEnv.mData.size(), 5);
  b.mEnv.mIsLog = true;
  setToZero(copy);
  EXPECT_EQ(b.mEnv.mData[2], 0.0f);
  destroyDataFrame(f);
  destroyDataFrame(copy);
  destroyDataFrame(nullptr);
}

TEST(FrameAccessors, ViewsAndTheirRefusals) {
  DataFrameAna a(66, 0);
  DataFrame plain(66, 0, true);
  EXPECT_EQ(&getEnvAmp<float>(&a), &a.mEnv);
  EXPECT_EQ(&getEnvPha<float>(&a), &a.mEnvPha);
  EXPECT_EQ(&getAmp<float>(&plain), &plain.mAmp);
  EXPECT_EQ(&getPha<float>(&plain), &plain.mPha);
  EXPECT_EQ(&getFre<float>(&plain), &plain.mFre);
  EXPECT_EQ(refusal([] { getEnvAmp<float>(nullptr); }), "getEnvAmp:: called with uninitialized DataFrame\n");
  EXPECT_EQ(refusal([&] { getEnvAmp<float>(&plain); }), "getEnvAmp:: DataFrame does not contain an Envelope\n");
  EXPECT_EQ(refusal([&] { getEnvPha<float>(&plain); }), "getEnvPha:: DataFrame does not contain an Envelope\n");
  EXPECT_EQ(refusal([] { getAmp<float>(nullptr); }), "getAmp:: called with uninitialized DataFrame\n");
  EXPECT_NE(refusal([] { getPha<float>(nullptr); }), "no error");
  EXPECT_NE(refusal([] { getFre<float>(nullptr); }), "no error");
}

// Envelope scaling needs a handle whose instance (or a post-processor) has its scaling state
// ready and an envelope of FFT size / 2 + 1 values.
TEST(FrameAccessors, EnvelopeScalingChecksTheHandleAndTheSize) {
  std::string const notConfigured =
      "scaleAmpEnvqln_handle supplied is not configured for envelope scaling, you need to add envelope parameters "
      "when calling  initMultiAnalyses";
  float env[513] = {};
  EXPECT_EQ(refusal([&] { scaleAmpEnv<float>(nullptr, env, 513, true, 1.0, 1.0); }), notConfigured);
  EXPECT_EQ(refusal([] { getEnvScalingBase(nullptr); }), "getEnvScalingBaseqln_handle supplied is not configured");
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-M1024", "-N1024", "--"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 512, 0, nullptr)) << qln_test::errorText();
  QLNConfigInfo* h = QLNConfigInfo::adopt(instance, 1).release();
  instance->mTrackFftSize[0] = 1024;
  EXPECT_EQ(getEnvScalingBase(h), nullptr);  // no envelope processor: not ready
  EXPECT_EQ(refusal([&] { scaleAmpEnv<float>(h, env, 514, true, 1.0, 1.0); }),
            "scaleAmpEnv::qln_handle internal size of spectral data 513 does not fit size of envelope to be scaled 514\n");
  EXPECT_EQ(refusal([&] { scaleAmpEnv<float>(h, env, 513, true, 1.0, 1.0); }), notConfigured);
  // Ready once its weights are made and its mode fixed: the size check passes and the
  // static scaling with factors 1 and 1 leaves log values as they are.
  Globals& g = *static_cast<Globals*>(instance);
  std::mutex m;
  g.mEqualLoudness.initMeanMode(m, EnvScalingBase::MeanEnv_MeanLog);
  g.mEqualLoudness.prepareWeights(m, 513, 44100.0f / 1024);
  EXPECT_EQ(getEnvScalingBase(h), &g.mEqualLoudness);
  for (int i = 0; i < 513; ++i) env[i] = 0.5f;
  EXPECT_EQ(scaleAmpEnv<float>(h, env, 513, false, 1.0, 1.0), env);
  EXPECT_NEAR(env[7], std::log(0.5f), 1e-6);  // linear values turned into logarithms
  qln_deinit(h);
}

// The host's values reach the frames a spectrum analysis reads after them.
TEST(FrameAccessors, UserValuesComeBackFromASpectrumAnalysisFrames) {
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-Afft", "-M256", "-ON",
                                         "--data_frame"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 0, 0, nullptr)) << qln_test::errorText();
  QLNConfigInfo* h = QLNConfigInfo::adopt(instance, 2).release();
  double const v[6] = {5, 6, 7, 8, 9, 10};
  setUserData(h, v, 5);
  EXPECT_EQ(refusal([&] { setUserData(h, v, 6); }), "qln::setUserData::size exceeds internal UserData capacity");
  setUserData(h, v, 2);
  std::vector<float> x(2 * 4096);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.05f * i);
  ASSERT_GE(qln_process_f(h, x.data(), 4096), 0) << qln_test::errorText();
  int const queued = getOBufLevel(instance);
  ASSERT_GE(queued, 2);
  int const N = static_cast<Globals*>(instance)->mAnalyse[0].mFftSize;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = 0; k < queued; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
    slots.push_back(frames.back().get());
  }
  ASSERT_EQ(getOutput(instance, slots.data(), queued, nullptr), queued);
  // Values given before the first block reach every frame, the first step's included.
  double got[5] = {};
  for (DataFrame* f : slots) {
    SCOPED_TRACE(getInTime(f));
    ASSERT_EQ(getUserData(f, got, 5), 2);
    EXPECT_EQ(got[0], 5.0);
    EXPECT_EQ(got[1], 6.0);
  }
  EXPECT_EQ(getInTime(slots[0]), getInTime(slots[1])) << "both channels of the first step";
  // Values changed between blocks reach the later frames.
  setUserData(h, v + 4, 1);
  ASSERT_GE(qln_process_f(h, x.data(), 4096), 0) << qln_test::errorText();
  int const later = getOBufLevel(instance);
  ASSERT_GE(later, 4);
  ASSERT_EQ(getOutput(instance, slots.data(), std::min(later, queued), nullptr), std::min(later, queued));
  DataFrame const* last = slots[std::min(later, queued) - 1];
  ASSERT_EQ(getUserData(last, got, 5), 1);
  EXPECT_EQ(got[0], 9.0);
  setUserData(h, v, 0);
  EXPECT_EQ(static_cast<Globals*>(instance)->mUserData.size(), 0);
  qln_deinit(h);
}

// On a real envelope analysis the scaling state is its instance's: equal factors scale the
// log envelope, unequal ones its deviation from a mean level lying within the envelope.
TEST(FrameAccessors, EnvelopeScalingOnTheFramesOfAnEnvelopeAnalysis) {
  AnaSyntCommonParams c;
  c.mWindowSize = 1024;
  c.mSoundRate = 44100;
  c.mIcps.mNumChannels = 1;
  MA_EnvelopeParams ep;
  ep.mEnvScale = true;
  QLNConfigInfo* h = initMultiAnalyses(c, 4.0, nullptr, nullptr, nullptr, nullptr, &ep, 0);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  ASSERT_EQ(h->mMode, 4);
  ASSERT_NE(getEnvScalingBase(h), nullptr);
  // A 150 Hz tone with a formant near 700 Hz.
  std::vector<float> x(16384);
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 0;
    for (int k = 1; k <= 30; ++k) {
      double const f = 150.0 * k;
      v += 0.05 / (1.0 + std::pow((f - 700.0) / 300.0, 2)) * std::sin(2 * M_PI * f * i / 44100.0 + k);
    }
    x[i] = static_cast<float>(v);
  }
  ASSERT_GE(qln_process_f(h, x.data(), static_cast<int>(x.size())), 0) << qln_test::errorText();
  int const N = static_cast<Globals*>(h->mInstance)->mAnalyse[0].mFftSize;
  DataFrameAna frame(N + 2, 0);
  DataFrame* slot = &frame;
  for (int k = 0; k < 8; ++k) ASSERT_EQ(getEnvelopeOutput(h, &slot, 1), 1);  // past the start
  VectorSlice<float> const& amp = getAmp<float>(&frame);
  int const n = amp.size();
  ASSERT_EQ(n, N / 2 + 1);
  std::vector<double> logs(n);
  for (int i = 0; i < n; ++i) logs[i] = std::log(std::max(amp[i], 1.17549435e-36f));
  double const lo = *std::min_element(logs.begin(), logs.end()), hi = *std::max_element(logs.begin(), logs.end());
  ASSERT_GT(hi - lo, 1.0) << "an envelope with a shape";
  // A host may scale in its audio thread: the envelope is scaled where it lies.
  auto scaled = [&](double a, double b) {
    std::vector<float> env(n);
    for (int i = 0; i < n; ++i) env[i] = amp[i];
    qln_test::AllocationCounter const counter;
    float* const r = scaleAmpEnv<float>(h, env.data(), n, false, a, b);
    EXPECT_EQ(counter.count(), 0) << a << " " << b;
    EXPECT_EQ(r, env.data());
    return env;
  };
  // Float logarithms of values in [lo, hi]: within a few ulps of |log|.
  double const tol = 8 * FLT_EPSILON * std::max(std::fabs(lo), std::fabs(hi));
  std::vector<float> const same = scaled(1, 1), doubled = scaled(2, 2), deviation = scaled(2, 1);
  double const offset = deviation[0] - 2 * logs[0];
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(same[i], logs[i], tol) << i;
    EXPECT_NEAR(doubled[i], 2 * logs[i], 2 * tol) << i;
    EXPECT_NEAR(deviation[i] - 2 * logs[i], offset, 4 * tol) << i;
  }
  // (env - m) 2 + m = 2 env - m: the offset is minus the mean level.
  EXPECT_GT(-offset, lo);
  EXPECT_LT(-offset, hi);
  qln_deinit(h);
}
