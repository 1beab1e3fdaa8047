// The chain driver in one thread: a chain VoidModule -> scripted module -> VoidModule run
// pass by pass through every run status, resume lists per input, and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ChainModules.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/modules/module/VoidModule.h"
#include "qln/modules/module/run_part_patch_v2.h"

using namespace QLN_NAMESPACE;
using qln_test::ScriptedModule;

namespace {
struct Chain {
  explicit Chain(std::vector<int32_t> script, int32_t canal = 0) {
    head = new VoidModule(nullptr, Module::male, 0, 8);
    test = new ScriptedModule(std::move(script), canal);
    tail = new VoidModule(nullptr, Module::female);
    push_module(&patch, head);
    push_module(&patch, test);
    push_module(&patch, tail);
    part.addBranch(patch.mModules);
  }
  Module_Patch patch;
  VoidModule* head;
  ScriptedModule* test;
  VoidModule* tail;
  PartPatch part{nullptr, 0};
};
}  // namespace

TEST(PartPatch, ChainConnectsEachModuleToThePreviousOutput) {
  Chain c({});
  EXPECT_EQ(c.head->mInput, nullptr);
  EXPECT_EQ(c.test->mInput, c.head->mOutput);
  EXPECT_EQ(c.tail->mInput, c.test->mOutput);
  ASSERT_EQ(c.test->mOutput->mReaders.size(), 1u);
  EXPECT_EQ(c.test->mOutput->mReaders[0], c.tail);
}

TEST(PartPatch, StepsThroughEveryRunStatus) {
  Chain c({ISACTIV, ISZERO, ISSKIP, ISZERO, ISSYNC, ISZERO, ISLOOP, ISEOF});
  struct Step {
    uint32_t status;   // of the part after the pass
    int headRuns;      // totals after the pass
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
      {static_cast<uint32_t>(ISEOF), 6, 6, true},  // the tail sees the end
  };
  for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.part.run(1), steps[i].status);
    EXPECT_EQ(c.head->runCount(), steps[i].headRuns);
    EXPECT_EQ(c.tail->runCount(), steps[i].tailRuns);
    ASSERT_EQ(c.test->mCalls.size(), i + 1);
    EXPECT_EQ(c.test->mCalls.back(), steps[i].lastNewInput);
  }
  EXPECT_EQ(c.part.mStatus, ISEOF);
  EXPECT_EQ(c.part.run(1), static_cast<uint32_t>(ISEOF));
  EXPECT_EQ(c.test->mCalls.size(), 8u);
}

TEST(PartPatch, RunsToTheEndInOneCall) {
  Chain c({ISZERO, ISSKIP, ISZERO, ISZERO, ISEOF});
  EXPECT_EQ(c.part.run(-1), static_cast<uint32_t>(ISEOF));
  EXPECT_EQ(c.tail->runCount(), 5);
  EXPECT_EQ(c.test->mProduced, 5);
}

TEST(PartPatch, SecondInputModulesUseTheirOwnResumeList) {
  Chain c({ISSKIP, ISZERO}, 1);
  EXPECT_EQ(c.part.run(1), static_cast<uint32_t>(ISACTIV));
  ASSERT_EQ(c.part.mBranches.size(), 1u);
  EXPECT_TRUE(c.part.mBranches[0].mResume.empty());
  ASSERT_EQ(c.part.mBranches[0].mResume2.size(), 1u);
  EXPECT_EQ(c.part.mBranches[0].mResume2[0], 1u);
  EXPECT_EQ(c.part.run(1), static_cast<uint32_t>(ISZERO));
  EXPECT_FALSE(c.test->mCalls.back());
  EXPECT_TRUE(c.part.mBranches[0].mResume2.empty());
}

TEST(PartPatch, AFailureEndsThePartAndReachesTheCaller) {
  for (bool engineError : {true, false}) {
    SCOPED_TRACE(engineError);
    Chain c({});
    c.test->mThrowAt = 3;
    c.test->mThrowEngineError = engineError;
    std::atomic<bool> stop{false};
    PartPatch part(nullptr, 0, &stop);
    part.addBranch(c.patch.mModules);
    std::string const expected = engineError ? "scripted module failed\n" : "scripted module: foreign failure";
    try {
      part.run(-1);
      FAIL() << "no error";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), expected);
      EXPECT_EQ(e.getType(), engineError ? eInternalError : eQLNError);
      EXPECT_EQ(e.getCode(), engineError ? 7 : -1);
    }
    EXPECT_TRUE(stop.load());
    EXPECT_EQ(c.tail->runCount(), 2);
    // The error stays with the part.
    EXPECT_THROW(part.run(1), QLNError);
    EXPECT_EQ(c.test->mCalls.size(), 3u);
  }
}

TEST(PartPatch, AStopRequestEndsTheRun) {
  Chain c({});
  std::atomic<bool> stop{true};
  PartPatch part(nullptr, 0, &stop);
  part.addBranch(c.patch.mModules);
  EXPECT_EQ(part.run(-1), static_cast<uint32_t>(ISSKIP));
  EXPECT_TRUE(c.test->mCalls.empty());
}

TEST(PartPatch, WorkerEntryRecordsItsThreadOnlyWhenNoneWasRecorded) {
  for (bool recorded : {false, true}) {
    SCOPED_TRACE(recorded);
    Chain c({ISEOF});
    c.part.mThreadId = 12345u;
    c.part.mThreadIdRecorded = recorded;
    EXPECT_EQ(run_part_patch_v2(&c.part), static_cast<uint32_t>(ISEOF));
    EXPECT_EQ(c.part.mThreadId, recorded ? 12345u : PartPatch::currentThreadId());
    EXPECT_EQ(c.tail->runCount(), 1);
  }
}
