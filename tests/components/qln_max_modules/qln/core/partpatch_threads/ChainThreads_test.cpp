// The chain split across a worker thread at a thread connector: frames arrive complete and
// in order, the worker records its thread, and a failure in either part stops both and
// reaches the thread that joins them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../partpatch/ChainModules.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/core/ThreadConnect.h"
#include "qln/modules/module/VoidModule.h"

using namespace QLN_NAMESPACE;
using qln_test::Recorder;
using qln_test::ScriptedModule;

namespace {
// VoidModule -> scripted module -> connector | connector -> recorder -> VoidModule
struct SplitChain {
  explicit SplitChain(std::vector<int32_t> script) {
    head = new VoidModule(nullptr, Module::male, 0, 8);
    test = new ScriptedModule(std::move(script));
    connector = new_threadconnector(nullptr, 0);
    recorder = new Recorder();
    tail = new VoidModule(nullptr, Module::female);
    for (Module* m : {static_cast<Module*>(head), static_cast<Module*>(test), static_cast<Module*>(connector),
                      static_cast<Module*>(recorder), static_cast<Module*>(tail)})
      push_module(&patch, m);
    connector->setBlocking(true);
    first.addBranch({head, test, connector});
    second.addBranch({connector, recorder, tail});
    first.setNext(&second);
    first.mThreadIdRecorded = true;
    first.mThreadId = PartPatch::currentThreadId();
  }
  Module_Patch patch;
  VoidModule* head;
  ScriptedModule* test;
  ThreadConnect* connector;
  Recorder* recorder;
  VoidModule* tail;
  std::atomic<bool> stop{false};
  PartPatch first{nullptr, 0, &stop};
  PartPatch second{nullptr, 1, &stop};
};
}  // namespace

TEST(ChainThreads, FramesCrossTheConnectorInOrder) {
  std::vector<int32_t> script;
  for (int i = 0; i < 200; ++i) script.push_back(i % 7 == 3 ? ISACTIV : i % 11 == 5 ? ISSKIP : ISZERO);
  script.push_back(ISEOF);
  int expectedFrames = 0;
  for (int32_t s : script)
    if (s != ISACTIV) ++expectedFrames;

  SplitChain c(script);
  c.second.startThread();
  EXPECT_EQ(c.first.run(-1), static_cast<uint32_t>(ISEOF));
  // run returns once the worker has ended and been joined.
  std::vector<double> const& seen = c.recorder->mSeen;
  ASSERT_EQ(static_cast<int>(seen.size()), expectedFrames);
  for (int i = 0; i + 1 < expectedFrames; ++i) {
    EXPECT_EQ(seen[i], i + 1.0) << i;
    EXPECT_EQ(c.recorder->mData[i], i + 1.0f) << i;
  }
  EXPECT_EQ(seen.back(), -1.0);
  EXPECT_EQ(c.tail->runCount(), expectedFrames);
  EXPECT_EQ(c.second.mStatus, ISEOF);
  EXPECT_EQ(c.second.mThreadId, c.recorder->mThreadId);
  EXPECT_NE(c.second.mThreadId, c.first.mThreadId);
  EXPECT_FALSE(c.stop.load());
}

TEST(ChainThreads, AFailureInTheWorkerIsThrownOnTheJoiningThread) {
  for (bool engineError : {true, false}) {
    SCOPED_TRACE(engineError);
    SplitChain c({});  // the first part would run for ever
    c.recorder->mThrowAt = 5;
    c.recorder->mThrowEngineError = engineError;
    c.second.startThread();
    try {
      c.first.run(-1);
      FAIL() << "no error";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), engineError ? "recorder failed\n" : "recorder: foreign failure");
      EXPECT_EQ(e.getCode(), engineError ? 7 : -1);
      EXPECT_EQ(e.getType(), engineError ? eInternalError : eQLNError);
    }
    EXPECT_TRUE(c.stop.load());
    EXPECT_EQ(c.recorder->mSeen.size(), 5u);
  }
}

TEST(ChainThreads, AFailureInTheFirstPartEndsTheWorker) {
  SplitChain c({});
  c.test->mThrowAt = 20;
  c.second.startThread();
  EXPECT_THROW(c.first.run(-1), QLNError);
  // The worker got frames made before the failure, in order, then either the end of data
  // or the stop request, whichever it met first; either way it has ended.
  std::vector<double> const& seen = c.recorder->mSeen;
  ASSERT_FALSE(seen.empty());
  std::size_t const frames = seen.back() == -1.0 ? seen.size() - 1 : seen.size();
  EXPECT_LE(frames, 19u);
  for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(seen[i], i + 1.0) << i;
  EXPECT_TRUE(c.second.mStatus == ISEOF || c.second.mStatus == ISSKIP) << c.second.mStatus;
}

TEST(ChainThreads, ADisarmedConnectorHandsOverWithoutWaiting) {
  SplitChain c({ISZERO, ISZERO, ISEOF});
  c.connector->setBlocking(false);
  EXPECT_FALSE(c.connector->useBlocking());
  EXPECT_EQ(c.connector->matchesType(ThreadConnect::mThreadConnectID), c.connector);
  ModuleID other;
  EXPECT_EQ(c.connector->matchesType(other), nullptr);
  // Both parts stepped by one thread, one pass each in turn.
  for (int i = 0; i < 3; ++i) {
    c.first.run(1);
    c.second.run(1);
  }
  ASSERT_EQ(c.recorder->mSeen.size(), 3u);
  EXPECT_EQ(c.recorder->mSeen[1], 2.0);
  EXPECT_EQ(c.recorder->mSeen[2], -1.0);
}

TEST(ChainThreads, DestroyingTheChainWhileTheWorkerWaitsDoesNotHang) {
  // The first part never runs, so the worker waits at the connector for a frame that will
  // not come; destroying its part must wake and end it. A hang would stall the whole run,
  // so it ends the program instead after a generous time.
  auto chain = std::make_unique<SplitChain>(std::vector<int32_t>{});
  chain->second.startThread();
  std::promise<void> destroyed;
  std::future<void> done = destroyed.get_future();
  std::thread destroyer([&] {
    chain.reset();
    destroyed.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "destroying the split chain hangs\n");
    std::_Exit(1);
  }
  destroyer.join();
}
