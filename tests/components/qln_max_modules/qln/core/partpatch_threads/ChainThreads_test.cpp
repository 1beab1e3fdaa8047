// Chains cut into parts at thread connectors and run on worker threads: frames cross in
// order by swapping, never by copying; the rendezvous waits for the later side and ends on
// unblocking; a failure in any part stops every part and reaches part 0's caller; parts are
// stopped and joined when they are torn down while their workers run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "../partpatch/ChainModules.h"
#include "qln/core/ThreadConnect.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/VoidModule.h"

using namespace QLN_NAMESPACE;
using qln_test::makePatch;
using qln_test::PatchSet;
using qln_test::Recorder;
using qln_test::ScriptedModule;

namespace {
// VoidModule -> scripted module -> connector | connector -> recorder -> VoidModule
struct SplitChain {
  explicit SplitChain(std::vector<int32_t> script) {
    head = new VoidModule(nullptr, Module::male, 0, 8);
    test = new ScriptedModule(std::move(script));
    connector = new_threadconnector(nullptr, 0, 0);
    recorder = new Recorder();
    tail = new VoidModule(nullptr, Module::female);
    set.patches.push_back(makePatch({head, test, connector, recorder, tail}));
    producedFrame = test->mOutput;
    connectorFrame = connector->mOutput;
    set.cut();
    first = &set.parts[0];
    second = &set.parts[1];
  }
  PatchSet set;
  VoidModule* head;
  ScriptedModule* test;
  ThreadConnect* connector;
  Recorder* recorder;
  VoidModule* tail;
  DataFrame* producedFrame;
  DataFrame* connectorFrame;
  PartPatch* first;
  PartPatch* second;
};

// Ends the program when `f` does not return: a hang would otherwise stall the whole run.
void withinGenerousTime(char const* what, std::function<void()> f) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread t([&] {
    f();
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "%s hangs\n", what);
    std::_Exit(1);
  }
  t.join();
}
}  // namespace

TEST(ChainThreads, FramesCrossTheConnectorInOrderBySwapping) {
  std::vector<int32_t> script;
  for (int i = 0; i < 200; ++i) script.push_back(i % 7 == 3 ? ISACTIV : i % 11 == 5 ? ISSKIP : ISZERO);
  script.push_back(ISEOF);
  int expectedFrames = 0;
  for (int32_t s : script)
    if (s != ISACTIV) ++expectedFrames;

  SplitChain c(script);
  ASSERT_EQ(c.set.parts.size(), 2u);
  c.second->startThread();
  EXPECT_EQ(c.first->run(-1), ISEOF);
  // run returns once the worker has ended and been joined.
  std::vector<double> const& seen = c.recorder->mSeen;
  ASSERT_EQ(static_cast<int>(seen.size()), expectedFrames);
  for (int i = 0; i + 1 < expectedFrames; ++i) {
    EXPECT_EQ(seen[i], i + 1.0) << i;
    EXPECT_EQ(c.recorder->mData[i], i + 1.0f) << i;
  }
  EXPECT_EQ(seen.back(), -1.0);
  // The two frames trade places at every hand-over: the recorder reads them in turn.
  for (std::size_t i = 0; i < c.recorder->mFrames.size(); ++i)
    EXPECT_EQ(c.recorder->mFrames[i], i % 2 == 0 ? c.producedFrame : c.connectorFrame) << i;
  std::set<DataFrame*> const owned{c.test->mOutput, c.connector->mOutput};
  EXPECT_EQ(owned, (std::set<DataFrame*>{c.producedFrame, c.connectorFrame})) << "each frame has one owner";
  EXPECT_EQ(c.connector->mOutput->mWriter, c.connector);
  EXPECT_EQ(c.test->mOutput->mWriter, c.test);
  EXPECT_EQ(c.recorder->mInput, c.connector->mOutput);
  EXPECT_EQ(c.connector->mInput, c.test->mOutput);
  EXPECT_EQ(c.tail->runCount(), expectedFrames);
  EXPECT_EQ(c.second->mStatus, ISEOF);
  EXPECT_EQ(c.second->mThreadId.load(), c.recorder->mThreadId);
  EXPECT_NE(c.second->mThreadId.load(), PartPatch::currentThreadId());
  EXPECT_FALSE(c.set.stop.load());
}

TEST(ChainThreads, AFailureInTheWorkerIsThrownOnTheJoiningThread) {
  for (bool engineError : {true, false}) {
    SCOPED_TRACE(engineError);
    SplitChain c({});  // the first part would run for ever
    c.recorder->mThrowAt = 5;
    c.recorder->mThrowEngineError = engineError;
    c.second->startThread();
    try {
      c.first->run(-1);
      FAIL() << "no error";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), engineError ? "recorder failed\n" : "recorder: foreign failure");
      EXPECT_EQ(e.getCode(), engineError ? 7 : -1);
      EXPECT_EQ(e.getType(), engineError ? eInternalError : eQLNError);
    }
    EXPECT_TRUE(c.set.stop.load());
    EXPECT_EQ(c.recorder->mSeen.size(), 5u);
  }
}

// head -> connector | connector -> a -> connector | connector -> recorder -> tail
TEST(ChainThreads, AFailureInTheLastOfThreePartsStopsTheOthers) {
  PatchSet set;
  auto* recorder = new Recorder();
  recorder->mThrowAt = 3;
  set.patches.push_back(makePatch({new VoidModule(nullptr, Module::male, 0, 8), new_threadconnector(nullptr, 0, 0),
                                   new ScriptedModule({}), new_threadconnector(nullptr, 0, 0), recorder,
                                   new VoidModule(nullptr, Module::female)}));
  set.cut();
  ASSERT_EQ(set.parts.size(), 3u);
  set.parts[2].startThread();
  set.parts[1].startThread();
  try {
    set.parts[0].run(-1);
    FAIL() << "no error";
  } catch (QLNError const& e) {
    EXPECT_EQ(std::string(e.what()), "recorder failed\n");
  }
  EXPECT_FALSE(set.parts[1].mThread.joinable()) << "part 1 joined";
  EXPECT_FALSE(set.parts[2].mThread.joinable()) << "part 2 joined by part 1";
  EXPECT_EQ(set.parts[2].mError, nullptr) << "handed on towards part 0";
  EXPECT_EQ(set.parts[1].mError, nullptr);
  ASSERT_NE(set.parts[0].mError, nullptr);
}

TEST(ChainThreads, AFailureInTheFirstPartEndsTheWorker) {
  SplitChain c({});
  c.test->mThrowAt = 20;
  c.second->startThread();
  EXPECT_THROW(c.first->run(-1), QLNError);
  // The worker got frames made before the failure, in order, then the end of data.
  std::vector<double> const& seen = c.recorder->mSeen;
  ASSERT_FALSE(seen.empty());
  std::size_t const frames = seen.back() == -1.0 ? seen.size() - 1 : seen.size();
  EXPECT_LE(frames, 19u);
  for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(seen[i], i + 1.0) << i;
  EXPECT_TRUE(c.second->mStatus == ISEOF || c.second->mStatus == ISSKIP) << c.second->mStatus;
}

TEST(ChainThreads, TheFirstSideToArriveWaitsForTheOther) {
  for (bool producerFirst : {true, false}) {
    SCOPED_TRACE(producerFirst);
    SplitChain c({});
    c.test->mOutput->mBD[0] = 42.0f;
    std::atomic<bool> returned{false};
    std::thread early([&] {
      c.connector->run(producerFirst);
      returned = true;
    });
    auto const arrived = [&] { return producerFirst ? c.connector->producerCount() : c.connector->consumerCount(); };
    while (arrived() != 1) std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    c.connector->run(!producerFirst);
    early.join();
    EXPECT_EQ(c.connector->mOutput, c.producedFrame) << "handed over by the later side";
    EXPECT_EQ(c.recorder->mInput->mBD[0], 42.0f);
  }
}

TEST(ChainThreads, UnblockingWakesAWaitingSideWithoutAHandOver) {
  for (bool producer : {true, false}) {
    SCOPED_TRACE(producer);
    SplitChain c({});
    std::thread waiting([&] { c.connector->run(producer); });
    while ((producer ? c.connector->producerCount() : c.connector->consumerCount()) != 1) std::this_thread::yield();
    c.connector->unblock();
    waiting.join();
    EXPECT_FALSE(c.connector->useBlocking());
    EXPECT_EQ(c.connector->mOutput, c.connectorFrame);
    EXPECT_EQ(c.test->mOutput, c.producedFrame);
  }
}

TEST(ChainThreads, TearingDownRunningPartsStopsAndJoinsThem) {
  // The first part never runs, so the worker waits at the connector for a frame that will
  // not come: the engine's stop, and a part destroyed while its worker waits, must end it.
  withinGenerousTime("stopping the parts", [] {
    SplitChain c({});
    c.second->startThread();
    stopThreadParts(c.set.parts);
    EXPECT_FALSE(c.second->mThread.joinable());
    EXPECT_TRUE(c.set.stop.load());
  });
  withinGenerousTime("destroying a part whose worker waits", [] {
    auto chain = std::make_unique<SplitChain>(std::vector<int32_t>{});
    chain->second->startThread();
    chain->set.parts.pop_back();
  });
}

TEST(ChainThreads, AConnectorRefusesFramesOfDifferentTypes) {
  SplitChain c({});
  c.connector->mOutput->mFrameTag = c.connector->mInput->mFrameTag + 1;
  try {
    c.connector->run(true);
    FAIL() << "accepted";
  } catch (InternalError const& e) {
    std::string expected;
    CreateMessageString(expected,
                        "Quillon::InternalError::ThreadConnector::run::error cannot handle inhomogenous frame types "
                        "in_right %d and out %d \n",
                        c.connector->mInput->mFrameTag, c.connector->mOutput->mFrameTag);
    EXPECT_EQ(std::string(e.what()), expected);
    EXPECT_EQ(e.getCode(), -1);
  }
  EXPECT_EQ(c.connector->producerCount(), 0) << "refused before the rendezvous";
  c.connector->mOutput->mFrameTag = c.connector->mInput->mFrameTag;
}
