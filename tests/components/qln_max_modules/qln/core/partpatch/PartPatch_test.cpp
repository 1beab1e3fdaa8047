// The scheduler of a part in one thread: chains VoidModule -> scripted module -> VoidModule
// stepped pass by pass through every run status, the second input's chain resumed where it
// holds output, several channels, failures and stops, and the cutting into parts.
#include <gtest/gtest.h>

#include <string>

#include "ChainModules.h"
#include "qln/core/ThreadConnect.h"
#include "qln/modules/module/VoidModule.h"
#include "qln/modules/module/run_part_patch_v2.h"

using namespace QLN_NAMESPACE;
using qln_test::makePatch;
using qln_test::PatchSet;
using qln_test::ScriptedModule;

namespace {
struct Chain {
  explicit Chain(std::vector<int32_t> script, int channels = 1) {
    for (int j = 0; j < channels; ++j) {
      heads.push_back(new VoidModule(nullptr, Module::male, 0, 8));
      tests.push_back(new ScriptedModule(script));
      tails.push_back(new VoidModule(nullptr, Module::female));
      set.patches.push_back(makePatch({heads[j], tests[j], tails[j]}));
    }
    set.cut();
    part = &set.parts[0];
  }
  PartPatch& p() { return *part; }
  PatchSet set;
  std::vector<VoidModule*> heads;
  std::vector<ScriptedModule*> tests;
  std::vector<VoidModule*> tails;
  PartPatch* part;
};
}  // namespace

TEST(PartPatch, StepsThroughEveryRunStatus) {
  Chain c({ISACTIV, ISZERO, ISSKIP, ISZERO, ISSYNC, ISZERO, ISLOOP, ISEOF});
  ASSERT_EQ(c.set.parts.size(), 1u) << "no connector: one part";
  struct Step {
    int32_t status;  // of the part after the cycle
    int headRuns;    // totals after the cycle
    int tailRuns;
    bool lastNewInput;  // what the scripted module was told
  } const steps[] = {
      {ISZERO, 1, 0, true},   // ISACTIV: the pass ends before the tail
      {ISZERO, 2, 1, true},   // ISZERO: the frame goes on
      {ISACTIV, 3, 2, true},  // ISSKIP: passed on, and the next pass resumes here
      {ISZERO, 3, 3, false},  // resumed without new input; the head does not run
      {ISACTIV, 4, 3, true},  // ISSYNC: the pass ends and resumes here
      {ISZERO, 4, 4, false},
      {ISZERO, 5, 5, true},   // ISLOOP: like ISZERO
      {ISEOF, 6, 6, true},    // the tail sees the end
  };
  for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.p().run(1), steps[i].status);
    EXPECT_EQ(c.p().mStatus, steps[i].status);
    EXPECT_EQ(c.heads[0]->runCount(), steps[i].headRuns);
    EXPECT_EQ(c.tails[0]->runCount(), steps[i].tailRuns);
    ASSERT_EQ(c.tests[0]->mCalls.size(), i + 1);
    EXPECT_EQ(c.tests[0]->mCalls.back(), steps[i].lastNewInput);
  }
}

TEST(PartPatch, RunsToTheEndInOneCall) {
  Chain c({ISZERO, ISSKIP, ISZERO, ISZERO, ISEOF});
  EXPECT_EQ(c.p().run(-1), ISEOF);
  EXPECT_EQ(c.tails[0]->runCount(), 5);
  EXPECT_EQ(c.tests[0]->mProduced, 5);
}

TEST(PartPatch, AChannelAtItsEndDoesNotEndThePartAlone) {
  Chain c({ISEOF, ISEOF, ISEOF}, 2);
  c.tests[1]->mScript = {ISZERO, ISZERO, ISEOF};
  EXPECT_EQ(c.p().run(1), ISZERO) << "channel 0 ended, channel 1 did not";
  EXPECT_EQ(c.p().run(1), ISZERO);
  EXPECT_EQ(c.p().run(1), ISEOF);
}

TEST(PartPatch, OnlyTheDeepestResumeStacksTakePartInACycle) {
  Chain c({ISSKIP, ISZERO, ISEOF}, 2);
  c.tests[1]->mScript = {ISZERO, ISEOF};
  EXPECT_EQ(c.p().run(1), ISACTIV);  // channel 0 holds more, channel 1 passed its frame
  EXPECT_EQ(c.p().run(1), ISZERO);   // only channel 0 resumes
  EXPECT_EQ(c.tests[1]->mCalls.size(), 1u);
  EXPECT_FALSE(c.tests[0]->mCalls.back());
  EXPECT_EQ(c.p().run(-1), ISEOF);
  EXPECT_EQ(c.tests[1]->mCalls.size(), 2u);
}

// in0 -> a -> in1 -> b -> mixer stand-in -> tail; in1 and b belong to the second input.
TEST(PartPatch, TheSecondChainResumesWhereItHoldsOutput) {
  PatchSet set;
  auto* in0 = new VoidModule(nullptr, Module::male, 0, 8);
  auto* a = new ScriptedModule({});
  auto* in1 = new ScriptedModule({}, 1);
  auto* b = new ScriptedModule({ISSKIP, ISZERO, ISACTIV}, 1);
  auto* mix = new ScriptedModule({});
  auto* tail = new VoidModule(nullptr, Module::female);
  set.patches.push_back(makePatch({in0, a, in1, b, mix, tail}));
  set.cut();
  PartPatch& part = set.parts[0];
  ASSERT_EQ(part.mStates[0].mMixResume.size(), 1u) << "seeded with the second chain's first module";
  EXPECT_EQ(part.mStates[0].mMixResume[0].mIndex, 2u);

  EXPECT_EQ(part.run(1), ISZERO);  // b passed a frame and holds more
  EXPECT_EQ(part.mStates[0].mMixResume.size(), 2u);
  EXPECT_EQ(part.run(1), ISZERO);  // the first chain runs, then b resumes without new input
  EXPECT_EQ(in1->mCalls.size(), 1u);
  EXPECT_EQ(b->mCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(a->mCalls.size(), 2u);
  EXPECT_EQ(mix->mCalls.size(), 2u);
  // b waits for input: the next pass starts in the second chain, at its head.
  EXPECT_EQ(part.run(1), ISZERO);
  ASSERT_EQ(part.mStates[0].mResume.size(), 1u);
  EXPECT_EQ(part.mStates[0].mResume[0].mIndex, 2u);
  EXPECT_EQ(part.run(1), ISZERO);
  EXPECT_EQ(a->mCalls.size(), 3u) << "the first chain is not stepped again";
  EXPECT_EQ(in1->mCalls.size(), 3u);
  EXPECT_TRUE(part.mStates[0].mResume.empty());
}

TEST(PartPatch, AFailureEndsThePartAndReachesTheCaller) {
  for (bool engineError : {true, false}) {
    SCOPED_TRACE(engineError);
    Chain c({});
    c.tests[0]->mThrowAt = 3;
    c.tests[0]->mThrowEngineError = engineError;
    std::string const expected = engineError ? "scripted module failed\n" : "scripted module: foreign failure";
    try {
      c.p().run(-1);
      FAIL() << "no error";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), expected);
      EXPECT_EQ(e.getType(), engineError ? eInternalError : eQLNError);
      EXPECT_EQ(e.getCode(), engineError ? 7 : -1);
    }
    EXPECT_TRUE(c.set.stop.load());
    EXPECT_EQ(c.tails[0]->runCount(), 2);
    // The error stays with the part, and the stopped part steps nothing more.
    EXPECT_THROW(c.p().run(1), QLNError);
    EXPECT_EQ(c.tests[0]->mCalls.size(), 3u);
  }
}

TEST(PartPatch, AStopRequestEndsTheRun) {
  Chain c({});
  c.set.stop = true;
  EXPECT_EQ(c.p().run(-1), ISSKIP);
  EXPECT_TRUE(c.tests[0]->mCalls.empty());
}

TEST(PartPatch, WorkerEntryRecordsItsThreadOnlyWhenNotMarkedRunning) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    Chain c({ISEOF});
    c.p().mThreadId = 12345u;
    c.p().mRunning = running;
    EXPECT_EQ(run_part_patch_v2(&c.p()), static_cast<uint32_t>(ISEOF));
    EXPECT_EQ(c.p().mThreadId.load(), running ? 12345u : PartPatch::currentThreadId());
    EXPECT_EQ(c.tails[0]->runCount(), 1);
  }
}

// Channel 0: head, connector, a, connector, tail; channel 1: head, connector, tail.
TEST(ThreadParts, PatchesAreCutAtTheirConnectors) {
  PatchSet set;
  auto* c00 = new_threadconnector(nullptr, 0, 0);
  auto* c01 = new_threadconnector(nullptr, 0, 0);
  auto* c10 = new_threadconnector(nullptr, 1, 0);
  set.patches.push_back(makePatch({new VoidModule(nullptr, Module::male, 0, 8), c00, new ScriptedModule({}), c01,
                                   new VoidModule(nullptr, Module::female)}));
  set.patches.push_back(makePatch({new VoidModule(nullptr, Module::male, 0, 8), c10, new VoidModule(nullptr, Module::female)}));
  EXPECT_FALSE(c00->useBlocking());
  set.cut();
  ASSERT_EQ(set.parts.size(), 3u) << "one more part than the most connectors of a channel";
  struct Range {
    int part, channel;
    std::size_t begin, end;
  } const ranges[] = {
      {0, 0, 0, 2}, {0, 1, 0, 2},  // the closing connector belongs to the range
      {1, 0, 1, 4}, {1, 1, 1, 3},  // the opening one too
      {2, 0, 3, 5}, {2, 1, 3, 3},  // channel 1 has nothing left: an empty range at its end
  };
  for (Range const& r : ranges) {
    SCOPED_TRACE(testing::Message() << "part " << r.part << " channel " << r.channel);
    PartPatch const& p = set.parts[r.part];
    EXPECT_EQ(p.mIndex, r.part);
    EXPECT_EQ(p.mBegins[r.channel].mIndex, r.begin);
    EXPECT_EQ(p.mEnds[r.channel].mIndex, r.end);
  }
  EXPECT_EQ(set.parts[0].mLastConnector, c10);
  EXPECT_EQ(set.parts[1].mLastConnector, c01);
  EXPECT_EQ(set.parts[2].mLastConnector, nullptr);
  EXPECT_TRUE(set.parts[0].mStopArmed.load());
  EXPECT_FALSE(set.parts[1].mStopArmed.load());
  for (ThreadConnect* c : {c00, c01, c10}) EXPECT_TRUE(c->useBlocking());
  EXPECT_EQ(set.parts[1].mPrev, &set.parts[0]);
  EXPECT_EQ(set.parts[1].mNext, &set.parts[2]);
}

TEST(ThreadParts, RefusesMissingChannelsAndPatches) {
  std::atomic<bool> stop{false};
  std::deque<PartPatch> parts;
  try {
    makeThreadParts({}, 0, nullptr, &stop, parts);
    FAIL();
  } catch (InternalError const& e) {
    EXPECT_EQ(std::string(e.what()), "Quillon::InternalError::<<P_handle::prepareThreads>>\nnumber of channels equal 0");
  }
  std::vector<Module_Patch*> const missing{nullptr};
  EXPECT_THROW(makeThreadParts(missing, 1, nullptr, &stop, parts), InternalError);
  PatchSet set;
  set.patches.push_back(makePatch({new VoidModule(nullptr, Module::male, 0, 8)}));
  set.patches[0]->mRunnable = false;
  EXPECT_THROW(set.cut(), InternalError);
}
