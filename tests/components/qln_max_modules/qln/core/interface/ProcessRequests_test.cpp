// The host's requests to the input channel as the process call hands them over: a
// repositioning request reaches exactly the next step, however the input arrives, and a
// reset drops one that no step has reached.
#include <gtest/gtest.h>

#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Module_Canal.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

TEST(ProcessRequests, ARepositioningRequestReachesTheNextStepOnlyAndAResetDropsIt) {
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-M512", "--"};
  P_handle* h = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &h, 512, 0, nullptr)) << qln_test::errorText();
  Globals& g = *static_cast<Globals*>(h);
  ASSERT_NE(g.mCanal[0].mInputVector, nullptr);
  auto* channel = dynamic_cast<Module_Canal*>(g.mCanal[0].mInputVector->front());
  ASSERT_NE(channel, nullptr);
  double const rate = 44100.0;
  auto framePosOfLastStep = [&] { return channel->mOutput->fhead.mInTime * rate; };
  auto feed = [&](std::vector<float> const& x, int frames) {
    return process<float const, float const>(h, x.data(), frames, nullptr, 0);
  };

  std::vector<float> const x(4096, 0.25f);
  ASSERT_GE(feed(x, 2048), 0) << qln_test::errorText();
  int const step = getRequiredFrames(h, 0);
  ASSERT_GT(step, 1);
  double const target = framePosOfLastStep() - 100.0;
  g.mRepositionRequested[0] = true;
  g.mRepositionFramePos[0] = target;

  // A call that completes no step keeps the request for the step it has not reached.
  ASSERT_GE(feed(x, step - 1), 0);
  EXPECT_TRUE(g.mRepositionRequested[0]);
  EXPECT_EQ(getRequiredFrames(h, 0), 1);
  // The step it is for jumps and uses it up.
  ASSERT_GE(feed(x, 1), 0);
  EXPECT_FALSE(g.mRepositionRequested[0]);
  EXPECT_NEAR(framePosOfLastStep(), target, 1e-6);
  // The step after it moves on from there, without a second jump.
  int const next = getRequiredFrames(h, 0);
  ASSERT_GT(next, 0);
  ASSERT_GE(feed(x, next), 0);
  FrameHeader const& after = channel->mOutput->fhead;
  EXPECT_NEAR(framePosOfLastStep() - after.mInFrameStep, target, 1e-6);
  EXPECT_GT(after.mInFrameStep, 0.0);

  // A request that no step has reached when the instance is reset belongs to the reading the
  // reset ends: the restarted reading starts where it always starts.
  auto firstStepAfterReset = [&] {
    g.reset();
    EXPECT_GE(feed(x, getRequiredFrames(h, 0)), 0);  // what the first step needs, no more
    return framePosOfLastStep();
  };
  double const start = firstStepAfterReset();
  g.mRepositionRequested[0] = true;
  g.mRepositionFramePos[0] = start + 5000.0;
  EXPECT_EQ(firstStepAfterReset(), start);
  EXPECT_FALSE(g.mRepositionRequested[0]);
  shutdown(h);
}

}  // namespace
