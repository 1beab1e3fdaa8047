// The true-envelope analysis behind the FFT front module: what its connection writes and
// reserves, statuses that pass through with the frame untouched (a stereo channel waiting for
// the other among them), and steady frames with their records that allocate nothing and take
// no plan from the global lists, a diverging root iteration included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "../fft/fft_test_support.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/analyse/tenv/TEnv.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;

enum Record { eNone, eCepstrum, eLsfCm, eLsfNewton };

// Front module and true-envelope analysis of channel 0 of input 0, connected as the chain
// connects them.
struct TEnvChain : ::testing::Test {
  void SetUp() override { loadCatalogue(); }

  void build(int N, Record record, bool lookAhead = false) {
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    installWindows(*g, 0, {N});
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = N;
    pa.mAnaType = "tenv";
    pa.mTrueEnv = true;
    pa.mAnaOn = true;
    pa.mDataOutFlagGiven = record != eNone;
    pa.mOutLsf = record == eLsfCm || record == eLsfNewton;
    pa.mLsfOrder = 20;
    pa.mLsfMethod = record == eLsfNewton ? 2 : 1;
    front.reset(new_raw_fft(g.get(), 0, 0, pa, false));
    time = std::make_unique<DataFrame>(N, eTimeSignal, true);
    time->fhead.mSampleRate = kRate;
    reservePoints(time->fhead);
    time->fhead.mRtParamIndex.reserve(3);
    front->connect(time.get());
    shell.reset(static_cast<Module_Analyseur*>(new_tenv(&pa, g.get(), 0, 0)));
    tenv().mRandomForce = lookAhead;
    shell->connect(front->mOutput);
    g->mChannelAnalyses[0].assign(1, nullptr);
  }
  TEnv& tenv() { return *static_cast<TEnv*>(shell->mMethod); }
  AnaFrame& out() { return static_cast<AnaFrame&>(*shell->mOutput); }
  // One step of the chain; the shell's status (its method's ISSKIP comes back as ISACTIV,
  // a handed-out frame as ISZERO, one with more pending as ISSKIP).
  int step(std::vector<double> const& x, int start, int L, double hop) {
    cutFrame(*time, x, start, L, kRate, hop);
    fillHeader(time->fhead, start / 64);
    front->run(true);
    return shell->run(true);
  }

  std::unique_ptr<Globals> g;
  std::unique_ptr<Fft_Module> front;
  std::unique_ptr<DataFrame> time;
  std::unique_ptr<Module_Analyseur> shell;
};

}  // namespace

TEST_F(TEnvChain, ConnectionSetsTheRecordKindAndReservesItsRoom) {
  int const N = 1024;
  struct Case {
    Record record;
    int kind;
  };
  for (Case c : {Case{eNone, 0}, Case{eCepstrum, 3}, Case{eLsfCm, 4}, Case{eLsfNewton, 4}}) {
    SCOPED_TRACE(c.record);
    build(N, c.record);
    EXPECT_EQ(out().fhead.mTransDetState, c.kind);
    if (c.record == eCepstrum) {
      EXPECT_GE(out().fhead.mSpecInfo.capacity(), N / 2 + 1);
    }
    if (c.kind == 4) {
      TEnv& t = tenv();
      EXPECT_GE(t.mvPowSpec.capacity(), N / 2 + 1);
      EXPECT_GE(t.mvCplxSpec.capacity(), N / 2);
      EXPECT_GE(t.mvAutoCorr.capacity(), N);
      EXPECT_GE(out().fhead.mSpecInfo.capacity(), 21);
      EXPECT_EQ(t.mvPowSpec.size(), 0) << "lengths stay";
    }
  }
}

TEST_F(TEnvChain, OnlyARecordNeedsAnExtendedHeader) {
  for (Record r : {eNone, eCepstrum, eLsfCm}) {
    SCOPED_TRACE(r);
    build(256, r);
    delete shell->mOutput;
    shell->mOutput = new DataFrame(258, 512, false);
    if (r == eNone) {
      EXPECT_NO_THROW(tenv().connectRecords(shell.get()));
      continue;
    }
    try {
      tenv().connectRecords(shell.get());
      ADD_FAILURE() << "accepted";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), "TEnv::fct_connectcannot retrieve extended header info\n");
    }
  }
}

TEST_F(TEnvChain, WithoutEnvelopeProcessorTheConnectionFailsAfterTheHeaderWork) {
  build(1024, eLsfCm);
  out().fhead.mTransDetState = 0;
  tenv().mEnvProc.reset();
  try {
    tenv().connectRecords(shell.get());
    ADD_FAILURE() << "accepted";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("TEnv::fct_connect::"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Fft envelope processor is not initialized!"), std::string::npos);
  }
  EXPECT_EQ(out().fhead.mTransDetState, 4);
}

TEST_F(TEnvChain, StatusesWithoutAFrameLeaveTheOutputUntouched) {
  // Look-ahead: the cut-off's median waits for later frames, so the first steps hand out
  // nothing (ISSKIP), and the end of the stream comes back as ISEOF.
  int const N = 256;
  build(N, eLsfNewton, true);
  tenv().mEnvProc->mEnvPreservation = true;
  ASSERT_TRUE(tenv().mLookAhead);
  std::vector<double> const x = sine(1000, kRate, 64 * 40 + N, 1e-3);
  int skipped = 0, handed = 0;
  for (int i = 0; i < 30; ++i) {
    for (int k = 0; k < out().mAmp.size(); ++k) out().mAmp[k] = 7.0f, out().mPha[k] = 9.0f;
    out().mIsZero = true;
    out().fhead.mTransDetState = 0;
    int const s = step(x, 64 * i, N, 64);
    if (s == ISACTIV) {  // the method's ISSKIP
      ++skipped;
      EXPECT_TRUE(out().mIsZero) << i;
      EXPECT_EQ(out().fhead.mTransDetState, 0) << i;
      for (int k = 0; k < out().mAmp.size(); ++k) {
        ASSERT_EQ(out().mAmp[k], 7.0f) << i;
        ASSERT_EQ(out().mPha[k], 9.0f) << i;
      }
    } else if (s == ISZERO || s == ISSKIP) {
      ++handed;
      EXPECT_FALSE(out().mIsZero) << i;
      EXPECT_EQ(out().fhead.mTransDetState, 4) << i;
      EXPECT_EQ(out().fhead.mSpecInfo.size(), 21) << i;
      EXPECT_EQ(out().mPha[out().mPha.size() - 1], 0.0f);
    }
  }
  EXPECT_GT(skipped, 0);
  EXPECT_GT(handed, 0);
  for (int k = 0; k < out().mAmp.size(); ++k) out().mAmp[k] = 7.0f;
  tenv().mEOFReached = true;
  EXPECT_EQ(shell->mMethod->run_analysis(nullptr, &out()), ISEOF);
  EXPECT_EQ(out().mAmp[3], 7.0f);
}

TEST_F(TEnvChain, SteadyFramesWithTheirRecordsAllocateNothingAndTakeNoSharedPlan) {
  int const N = 1024, steps = 48;
  std::vector<double> const x = sine(1000, kRate, 64 * steps + N, 1e-3);
  struct Row {
    Record record;
    bool diverging;  // NaN start points: the root iteration diverges in every frame
  };
  // The LSF records of every step, by method; sized ahead, so keeping them allocates nothing.
  std::vector<std::vector<float>> cm(steps, std::vector<float>(21)), fallback = cm;
  for (Row row : {Row{eNone, false}, Row{eCepstrum, false}, Row{eLsfCm, false}, Row{eLsfNewton, false},
                  Row{eLsfNewton, true}}) {
    SCOPED_TRACE(testing::Message() << row.record << (row.diverging ? " diverging" : ""));
    build(N, row.record);
    tenv().mTrueEnv->mCepstrum.reserve(N);  // what the envelope estimation leaves
    tenv().mTrueEnv->mCepstrum.resize(31, 0.01f);
    if (row.diverging) tenv().mvStartP[0] = std::nan("");
    ASSERT_NE(step(x, 0, N, 64), ISEOF);
    long const takes = libfft::globalPlanTakes<double>();
    AllocationCounter counter;
    for (int i = 1; i < steps; ++i) {
      ASSERT_NE(step(x, 64 * i, N, 64), ISEOF);
      LorvekVectorDC<float> const& info = out().fhead.mSpecInfo;
      std::vector<float>* keep = row.record == eLsfCm ? &cm[i] : row.diverging ? &fallback[i] : nullptr;
      if (keep && info.size() == 21) std::copy(info.begin(), info.end(), keep->begin());
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(libfft::globalPlanTakes<double>(), takes) << "the LSF transform runs through the analysis's cache";
    if (row.record == eLsfCm || row.record == eLsfNewton) {
      EXPECT_EQ(out().fhead.mSpecInfo.size(), 21);
    }
  }
  // The diverging iteration's frames carry the companion matrix's record.
  for (int i = 1; i < steps; ++i) EXPECT_EQ(fallback[i], cm[i]) << i;
  EXPECT_NE(cm[steps - 1][20], 0.0f) << "a gain";
}

namespace {

// Both channels of a stereo input with inter-channel phase codes ("-icps") or synchronised
// transients, each with its front module and true-envelope analysis: a channel given a frame
// waits for the other (ISSYNC) and hands out its frames when resumed.
struct TEnvPair : ::testing::Test {
  void SetUp() override { loadCatalogue(); }

  enum Sync { eIcps, eTransients };
  void build(int N, Sync sync) {
    g = std::make_unique<Globals>();
    g->mNumChannels = 2;
    if (sync == eIcps) g->mParams.mIcpsArg = 1500.0;
    installWindows(*g, 0, {N});
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = N;
    pa.mAnaType = "tenv";
    pa.mTrueEnv = true;
    pa.mAnaOn = true;
    pa.mDataOutFlagGiven = true;
    pa.mOutLsf = true;
    pa.mLsfOrder = 20;
    pa.mLsfMethod = 2;
    pa.mTransDetForOutput = sync == eTransients;  // synchronised across the channels
    g->mChannelAnalyses[0].assign(2, nullptr);
    for (int c = 0; c < 2; ++c) {
      fronts[c].reset(new_raw_fft(g.get(), c, 0, pa, false));
      times[c] = std::make_unique<DataFrame>(N, eTimeSignal, true);
      times[c]->fhead.mSampleRate = kRate;
      reservePoints(times[c]->fhead);
      times[c]->fhead.mRtParamIndex.reserve(3);
      fronts[c]->connect(times[c].get());
      shells[c].reset(static_cast<Module_Analyseur*>(new_tenv(&pa, g.get(), c, 0)));
      shells[c]->connect(fronts[c]->mOutput);
    }
  }
  TEnv& tenv(int c) { return *static_cast<TEnv*>(shells[c]->mMethod); }
  AnaFrame& out(int c) { return static_cast<AnaFrame&>(*shells[c]->mOutput); }
  void mark(int c) {
    for (int k = 0; k < out(c).mAmp.size(); ++k) out(c).mAmp[k] = 7.0f, out(c).mPha[k] = 9.0f;
    out(c).mIsZero = true;
    out(c).fhead.mTransDetState = 0;
  }
  bool untouched(int c) {
    for (int k = 0; k < out(c).mAmp.size(); ++k)
      if (out(c).mAmp[k] != 7.0f || out(c).mPha[k] != 9.0f) return false;
    return out(c).mIsZero && out(c).fhead.mTransDetState == 0;
  }
  // A new input frame for channel c, at its own time (the transient stages order frames by
  // it): the shell's status.
  int feed(int c, std::vector<double> const& x, int start, int L, double hop) {
    cutFrame(*times[c], x, start, L, kRate, hop);
    fillHeader(times[c]->fhead, start / 64);
    times[c]->fhead.mInTime = times[c]->fhead.mOriTime = start / kRate;
    fronts[c]->run(true);
    return shells[c]->run(true);
  }

  std::unique_ptr<Globals> g;
  std::unique_ptr<Fft_Module> fronts[2];
  std::unique_ptr<DataFrame> times[2];
  std::unique_ptr<Module_Analyseur> shells[2];
};

}  // namespace

TEST_F(TEnvPair, AChannelWaitingForTheOtherLeavesItsOutputUntouchedAndHandsOutWhenResumed) {
  int const N = 512, steps = 40;
  std::vector<double> const x[2] = {sine(1000, kRate, 64 * steps + N, 0.3), sine(1000, kRate, 64 * steps + N, 0.2, 1.1)};
  for (Sync sync : {eIcps, eTransients}) {
    SCOPED_TRACE(sync == eIcps ? "icps" : "transients");
    build(N, sync);
    ASSERT_TRUE(tenv(0).mLookAhead);
    if (sync == eIcps) {
      ASSERT_GT(tenv(0).mIcpsBins, 0);
    }
    int handed = 0;
    for (int i = 0; i < steps; ++i) {
      for (int c = 0; c < 2; ++c) {
        mark(c);
        // Each channel waits with the frame it was given; the second synchronises both.
        ASSERT_EQ(feed(c, x[c], 64 * i, N, 64), ISSYNC) << i << " channel " << c;
        EXPECT_TRUE(untouched(c)) << i << " channel " << c;
      }
      for (int c = 0; c < 2; ++c) {
        int const st = shells[c]->run(false);
        ASSERT_TRUE(st == ISZERO || st == ISACTIV) << i << " channel " << c << ": " << st;
        if (st != ISZERO) continue;
        ++handed;
        EXPECT_FALSE(out(c).mIsZero) << i;
        EXPECT_EQ(out(c).fhead.mTransDetState, 4) << i;
        EXPECT_EQ(out(c).fhead.mSpecInfo.size(), 21) << i;
        EXPECT_EQ(out(c).mPha[out(c).mPha.size() - 1], 0.0f) << i;
      }
    }
    // One frame per channel and step once the look-ahead is full.
    EXPECT_GT(handed, 40);
  }
}
