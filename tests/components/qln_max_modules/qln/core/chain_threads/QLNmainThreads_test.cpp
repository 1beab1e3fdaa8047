// The main routine with "-mt": a worker thread per further part, running when the instance
// is handed out, stopped and joined on release; in program mode the chain runs to its end
// across the threads, and a failure in the worker's part ends the run with its error; a reset
// restarts the workers, after a failure as after the end of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "../chain/FakeFactories.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/QLNmain.h"
#include "qln/foundations/QLNCallbacks.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using qln_test::gFake;
using Args = std::vector<char const*>;

namespace {

std::vector<int> gExits;
void recordExit(int code) { gExits.push_back(code); }

// Two threads allowed: the connector goes before the synthesis, so each channel's chain is
// cut in two parts.
Args const kThreaded = {"qln", "-M2048", "-N4096", "-Afft", "-Z", "-Imem", "-mt", "2", "-numC", "2", "-R44100", "--"};

struct MainThreadsTest : testing::Test {
  MainThreadsTest() {
    gFake = qln_test::FakeInputs();
    saved = gQLNCallbacks;
    gQLNCallbacks.exitqln = recordExit;
    gExits.clear();
  }
  ~MainThreadsTest() override { gQLNCallbacks = saved; }
  QLNCallbackRec saved;
};

}  // namespace

TEST_F(MainThreadsTest, LibraryModeHandsOutTheInstanceWithItsWorkerRunning) {
  Globals* g = QLNmain(static_cast<int>(kThreaded.size()), kThreaded.data(), false);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->mParts.size(), 2u);
  EXPECT_EQ(qln_test::names(g->mPatches[0])[3], "|");
  EXPECT_TRUE(g->mParts[1].mRunning.load());
  EXPECT_TRUE(g->mParts[1].mThread.joinable());
  EXPECT_NE(g->mParts[1].mThreadId.load(), g->mParts[0].mThreadId.load());
  // The interface's shut-down order: workers stopped and joined before anything goes.
  stopThreadParts(g->mParts);
  EXPECT_FALSE(g->mParts[1].mThread.joinable());
  g->mParts.clear();
  cleanup_patches(g);
  delete g;
}

TEST_F(MainThreadsTest, ProgramModeRunsAcrossTheThreadsToTheEnd) {
  gFake.frames = 20;
  qln_test::ErrfileCapture capture;
  EXPECT_EQ(QLNmain(static_cast<int>(kThreaded.size()), kThreaded.data(), true), nullptr);
  EXPECT_EQ(gExits, std::vector<int>{0}) << capture.take();
}

TEST_F(MainThreadsTest, AFailureInTheWorkersPartEndsTheRunWithItsError) {
  gFake.synthesisThrowsAt = 3;  // the synthesis runs in part 1, on the worker
  qln_test::ErrfileCapture capture;
  EXPECT_EQ(QLNmain(static_cast<int>(kThreaded.size()), kThreaded.data(), true), nullptr);
  EXPECT_EQ(capture.take().substr(0, 23), "stand-in module failed\n");
  EXPECT_EQ(gExits, std::vector<int>{7});
}

TEST_F(MainThreadsTest, AResetRestartsTheWorkersAfterAFailureAndAfterTheEnd) {
  gFake.frames = 20;
  gFake.synthesisThrowsAt = 3;
  Globals* g = QLNmain(static_cast<int>(kThreaded.size()), kThreaded.data(), false);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->mParts.size(), 2u);
  {
    qln_test::ErrfileCapture capture;
    EXPECT_THROW(g->mParts[0].run(-1), QLNError);
  }
  EXPECT_FALSE(g->mParts[1].mThread.joinable());
  // The other channel's synthesis has not reached its failing run yet.
  for (Module_Patch* patch : g->mPatches)
    for (auto const& m : patch->mModules)
      if (auto* fake = dynamic_cast<qln_test::FakeModule*>(m.get())) fake->mThrowAt = 0;
  for (char const* after : {"a failure", "the end of the input"}) {
    SCOPED_TRACE(after);
    g->reset();
    EXPECT_TRUE(g->mParts[1].mThread.joinable());
    int32_t status = ISZERO;
    EXPECT_NO_THROW(status = g->mParts[0].run(-1));
    EXPECT_EQ(status, ISEOF);
  }
  stopThreadParts(g->mParts);
  g->mParts.clear();
  cleanup_patches(g);
  delete g;
}
