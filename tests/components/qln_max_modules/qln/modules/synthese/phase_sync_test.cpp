// Phase locking with hand-made codes: dependants follow their peak, transients take their
// analysed phase, broken codes are ignored, and the bins tied to another channel wait for the
// joint pass that the last channel runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/phase_wrap.h"
#include "expect_fatal.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;
constexpr int kL = 64, kN = 64, kM = kN / 2 + 1;

struct ChannelSynth : Module_Synthese {
  ChannelSynth(Globals* g, int channel) : Module_Synthese(g, channel) {}
  int32_t run(bool) override { return ISZERO; }
};

// An analysed frame whose bin k has phase 0.1 k - 1 and amplitude 1.
std::unique_ptr<DataFrame> analysed() {
  auto f = std::make_unique<DataFrame>(kN + 2, eLinAmpFreqPS, true);
  f->fhead.mSampleRate = kRate;
  f->fhead.mWinLength = kL;
  f->fhead.mVUF = -1.0;
  for (int k = 0; k < kM; ++k) {
    f->mAmp[k] = 1.0f;
    f->mPha[k] = 0.1f * k - 1.0f;
  }
  return f;
}

LorvekVector<float> synthesisPhases(float base) {
  LorvekVector<float> p(kM);
  for (int k = 0; k < kM; ++k) p[k] = base + 0.37f * k;
  return p;
}


struct OneChannel {
  OneChannel() : conn(kN + 2, eComplex, true), grain(&fx.synth, kL, kL, kN, kRate) {
    conn.fhead.mSampleRate = kRate;
    fx.synth.connect(&conn);
  }
  SynthFixture fx{kL};
  DataFrame conn;
  SynthFrame grain;
};
}  // namespace

// Codes 2, -1 and -2 tie bins 3, 6 and 7 to the peak at bin 5; a code pointing outside the
// phases and one onto bin 40 of a 33-bin frame leave their bins alone; a transient bin ends
// with its analysed phase even when it is a dependant; a reversed frame flips the sign.
TEST(PhaseSync, DependantsFollowTheirPeakAndTransientsTheirAnalysedPhase) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forward");
    OneChannel c;
    auto in = analysed();
    in->fhead.mSmallBackStep = reversed;
    in->mPhaseSyncMarks.resize(12, 0);
    in->mPhaseSyncMarks[3] = 2;
    in->mPhaseSyncMarks[6] = -1;
    in->mPhaseSyncMarks[7] = -2;
    in->mPhaseSyncMarks[1] = -5;  // master -4
    in->mPhaseSyncMarks[11] = 30;  // master 41
    in->mTransientBins.resize(kM, false);
    in->mTransientBins[7] = true;
    LorvekVector<float> p = synthesisPhases(0.2f);
    LorvekVector<float> const before = synthesisPhases(0.2f);
    c.grain.syncPhasesInFrame(*in, p, true, false);
    float const s = reversed ? -1.0f : 1.0f;
    for (int i : {3, 6}) EXPECT_EQ(p[i], wrapPhase(before[5] + s * (in->mPha[i] - in->mPha[5]))) << "bin " << i;
    EXPECT_EQ(p[7], in->mPha[7]);
    for (int i : {0, 1, 2, 4, 5, 8, 11}) EXPECT_EQ(p[i], before[i]) << "bin " << i;
    // Without inter-channel codes the grain keeps no code copies.
    EXPECT_TRUE(c.grain.mInterChannelMarks.empty());
  }
}

// Codes anywhere in a whole frame's bins, in and across groups of sixteen, the last bin's
// included: each dependant in rising order takes its master's phase as it stands then (bin 18
// follows bin 17, itself a dependant) plus the analysed difference; every other bin is kept.
TEST(PhaseSync, DependantsAcrossTheWholeFrameFollowInRisingOrder) {
  struct Code {
    int bin, offset;
  };
  Code const codes[] = {{1, 1}, {15, 1}, {17, -1}, {18, -1}, {30, -14}, {31, 1}, {32, -16}, {14, 40}};
  OneChannel c;
  auto in = analysed();
  in->mPhaseSyncMarks.resize(kM, 0);
  for (Code const& k : codes) in->mPhaseSyncMarks[k.bin] = static_cast<signed char>(k.offset);
  LorvekVector<float> p = synthesisPhases(0.4f);
  LorvekVector<float> want = synthesisPhases(0.4f);
  for (int i = 0; i < kM; ++i) {
    int const m = i + in->mPhaseSyncMarks[i];
    if (m != i && m >= 0 && m < kM) want[i] = wrapPhase(want[m] + (in->mPha[i] - in->mPha[m]));
  }
  c.grain.syncPhasesInFrame(*in, p, true, false);
  for (int i = 0; i < kM; ++i) EXPECT_EQ(want[i], p[i]) << "bin " << i;
  EXPECT_NE(want[18], synthesisPhases(0.4f)[18]);
  EXPECT_EQ(want[14], synthesisPhases(0.4f)[14]);
}

TEST(PhaseSync, InterChannelCodesNeedIntraFrameCodes) {
  OneChannel c;
  auto in = analysed();
  in->mPhaseSyncMarks.resize(0);
  in->mInterChannelMarks.resize(4, 0);
  LorvekVector<float> p = synthesisPhases(0.0f);
  expectFatal([&] { c.grain.syncPhasesInFrame(*in, p, true, false); },
              "InterChannel sync without intra channel sync is not supported\n");
  // Ignored altogether when only the frame's own locking is asked for.
  c.grain.syncPhasesInFrame(*in, p, true, true);
}

// Two channels, channel 1 tied to channel 0 at bins 2 and 4. Bin 3 (code -1) depends on bin
// 2 and bin 5 (code -1, beyond the inter-channel codes) on bin 4: both wait for the joint
// pass, then take their master's final phase plus the analysed difference, as does bin 1
// (code 1) of channel 1; in channel 0, whose bin 2 has no inter-channel code, bin 1 is
// locked at once.
struct TwoChannels {
  TwoChannels() : conn(kN + 2, eComplex, true) {
    conn.fhead.mSampleRate = kRate;
    for (auto& m : mods) {
      m->connect(&conn);
      m->mPhases = synthesisPhases(0.0f);
      m->mFirstRun = true;
    }
    mods[1]->mPhases = synthesisPhases(1.0f);
    mods[1]->mICPSChannels.resize(2);
    mods[1]->mICPSChannels[0] = 0;
    mods[1]->mICPSChannels[1] = 1;
    for (int ch = 0; ch < 2; ++ch) {
      in[ch] = analysed();
      in[ch]->mPhaseSyncMarks.resize(8, 0);
      in[ch]->mPhaseSyncMarks[3] = -1;
      in[ch]->mPhaseSyncMarks[5] = -1;
      in[ch]->mPhaseSyncMarks[1] = 1;
      in[ch]->mInterChannelMarks.resize(5, 0);
      for (int k = 0; k < kM; ++k) in[ch]->mPha[k] += 0.5f * ch;
    }
    in[1]->mInterChannelMarks[2] = 0xFF;  // -1: follow channel 0
    in[1]->mInterChannelMarks[4] = 0xFF;
  }
  // The fixture's own module is channel 0 of the set's list: the joint pass runs over the
  // two channel modules only.
  void joined() {
    auto& list = fx.globals.mSynthModules;
    list.erase(list.begin());
    insert();
  }
  void insert() {
    for (int ch = 0; ch < 2; ++ch) {
      auto* g = new SynthFrame(mods[ch].get(), kL, kL, kN, kRate);
      g->mCode = eLinAmpPhase;
      for (int i = 0; i < kN + 2; ++i) g->mBD[i] = in[ch]->mBD[i];
      g->syncPhasesInFrame(*in[ch], mods[ch]->mPhases, true, false);
      mods[ch]->mFrameQueue.push_back(g);
    }
  }
  SynthFixture fx{kL};
  std::unique_ptr<ChannelSynth> mods[2] = {std::make_unique<ChannelSynth>(&fx.globals, 0),
                                           std::make_unique<ChannelSynth>(&fx.globals, 1)};
  DataFrame conn;
  std::unique_ptr<DataFrame> in[2];
};

TEST(PhaseSync, DeferredDependantsAreFinishedAfterTheInterChannelPass) {
  TwoChannels t;
  t.joined();
  ASSERT_EQ(t.fx.globals.mSynthModules.size(), 2u);
  Module_Synthese& m1 = *t.mods[1];
  SynthFrame& g1 = *m1.mFrameQueue.back();
  LorvekVector<float> const p0 = synthesisPhases(0.0f);
  DataFrame const& a1 = *t.in[1];
  // Kept for the joint pass: the analysed phases below b, the differences of bin 3 and 5.
  EXPECT_EQ(g1.mIcpsData.size(), 6);
  EXPECT_EQ(g1.mIcpsData[2], a1.mPha[2]);
  EXPECT_EQ(g1.mIcpsData[3], a1.mPha[3] - a1.mPha[2]);
  EXPECT_EQ(g1.mIcpsData[5], a1.mPha[5] - a1.mPha[4]);
  EXPECT_EQ(m1.mPhases[5], a1.mPha[5]);
  EXPECT_EQ(g1.mIcpsData[1], a1.mPha[1] - a1.mPha[2]);
  EXPECT_EQ(g1.mPhaseSyncMarks.size(), 6);
  DataFrame const& a0 = *t.in[0];
  EXPECT_EQ(t.mods[0]->mPhases[1], wrapPhase(p0[2] + (a0.mPha[1] - a0.mPha[2])));

  m1.newsyncMCPhaseDecode();
  LorvekVector<float> const& ph1 = m1.mPhases;
  for (int k : {2, 4}) EXPECT_EQ(ph1[k], wrapPhase(p0[k] + (a1.mPha[k] - a0.mPha[k]))) << "bin " << k;
  EXPECT_EQ(ph1[1], wrapPhase((a1.mPha[1] - a1.mPha[2]) + ph1[2]));
  EXPECT_EQ(ph1[3], wrapPhase((a1.mPha[3] - a1.mPha[2]) + ph1[2]));
  EXPECT_EQ(ph1[5], wrapPhase((a1.mPha[5] - a1.mPha[4]) + ph1[4]));
  for (auto& m : t.mods) EXPECT_EQ(m->mFrameQueue.back()->mCode, eTimeSignal);
}

// Codes that point outside what exists change nothing in the joint pass: inter-channel codes
// naming channels not in the list (+5 and -3), intra codes whose master lies below bin 0 or
// beyond the phases, on bins below b (kept for the joint pass) and above it. Every phase and
// every grain comes out as without them, bit for bit.
TEST(PhaseSync, BrokenCodesInTheJointPassAreIgnored) {
  TwoChannels clean, broken;
  broken.in[1]->mInterChannelMarks[0] = 0x05;
  broken.in[0]->mInterChannelMarks[4] = 0xFD;
  broken.in[1]->mPhaseSyncMarks[2] = -50;
  broken.in[1]->mPhaseSyncMarks[6] = -100;
  broken.in[0]->mPhaseSyncMarks[7] = 100;
  for (TwoChannels* t : {&clean, &broken}) {
    t->joined();
    t->mods[1]->newsyncMCPhaseDecode();
  }
  for (int ch = 0; ch < 2; ++ch) {
    for (int k = 0; k < kM; ++k)
      ASSERT_EQ(broken.mods[ch]->mPhases[k], clean.mods[ch]->mPhases[k]) << "channel " << ch << " bin " << k;
    SynthFrame const& gb = *broken.mods[ch]->mFrameQueue.back();
    SynthFrame const& gc = *clean.mods[ch]->mFrameQueue.back();
    EXPECT_EQ(gb.mCode, eTimeSignal);
    for (int i = 0; i < kN + 2; ++i) ASSERT_EQ(gb.mBD[i], gc.mBD[i]) << "channel " << ch << " float " << i;
  }
}

// Two modules fed the same frames give the same grains, bit for bit.
TEST(PhaseSync, IdenticalInputGivesIdenticalGrains) {
  TwoChannels a, b;
  for (TwoChannels* t : {&a, &b}) {
    t->joined();
    t->mods[1]->newsyncMCPhaseDecode();
  }
  for (int ch = 0; ch < 2; ++ch) {
    SynthFrame const& ga = *a.mods[ch]->mFrameQueue.back();
    SynthFrame const& gb = *b.mods[ch]->mFrameQueue.back();
    for (int i = 0; i < kN + 2; ++i) ASSERT_EQ(ga.mBD[i], gb.mBD[i]) << "channel " << ch << " float " << i;
  }
}

TEST(PhaseSync, JointPassRefusesGrainsNotInAmplitudePhaseForm) {
  TwoChannels t;
  t.joined();
  t.mods[0]->mFrameQueue.back()->mCode = eComplex;
  expectFatal([&] { t.mods[1]->newsyncMCPhaseDecode(); },
              "syncMCPhaseDecode:: this is a bug, wrong coding for inter channel phase syncing\n");
}

// A grain that is not overlap-added leaves the joint pass as a cartesian spectrum (code
// 256), not in amplitude/phase form, so the run step does not wait for it again.
TEST(PhaseSync, GrainNotAddedLeavesTheJointPassCartesian) {
  TwoChannels t;
  t.joined();
  t.mods[0]->mFrameQueue.back()->mAddsToOutput = false;
  t.mods[1]->newsyncMCPhaseDecode();
  EXPECT_EQ(t.mods[0]->mFrameQueue.back()->mCode, eComplex);
  EXPECT_EQ(t.mods[1]->mFrameQueue.back()->mCode, eTimeSignal);
}
