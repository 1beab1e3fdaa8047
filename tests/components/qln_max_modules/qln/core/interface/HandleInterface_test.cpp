// The handle interface's namespace functions: the end of the input flushed by finish (with
// and without a resampler ahead), short output, the typed outputs routed by post-processor
// kind, null handles, and the consistency check of the warp controls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/HandleInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kChannels = 2;
constexpr int kBlock = 512;
Args const kPassThrough = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};

QLNConfigInfo* makeHandle() {
  P_handle* instance = nullptr;
  EXPECT_FALSE(qlninit(static_cast<int>(kPassThrough.size()), kPassThrough.data(), &instance, 4 * kBlock, 0, nullptr))
      << qln_test::errorText();
  return instance ? QLNConfigInfo::adopt(instance, 1).release() : nullptr;
}

// Feeds `frames` frames of a 0.5 sine in blocks, takes what comes, then finishes; the number
// of frames taken.
long runAndFinish(QLN_handleS* h, int frames, std::vector<float>* all = nullptr) {
  std::vector<float> in(static_cast<size_t>(kBlock) * kChannels), out(static_cast<size_t>(8 * kBlock) * kChannels);
  long taken = 0;
  auto take = [&](int level) {
    while (level > 0) {
      int const got = qln_getOutput_f(h, out.data(), std::min(level, 8 * kBlock));
      if (got <= 0) break;
      if (all) all->insert(all->end(), out.begin(), out.begin() + got * kChannels);
      taken += got;
      level = qln_getOBufSize(h);
    }
  };
  for (int done = 0; done < frames; done += kBlock) {
    int const n = std::min(kBlock, frames - done);
    for (int i = 0; i < n * kChannels; ++i) in[i] = 0.5f * std::sin(0.01f * (done * kChannels + i));
    int const level = qln_process_f(h, in.data(), n);
    EXPECT_GE(level, 0) << qln_test::errorText();
    take(level);
  }
  for (int guard = 0; guard < 1000; ++guard) {
    int const level = qln_finish(h, 0);
    EXPECT_GE(level, 0) << qln_test::errorText();
    if (level <= 0) break;
    take(level);
  }
  return taken;
}

}  // namespace

TEST(HandleInterface, FinishFlushesEveryFrameFed) {
  QLNConfigInfo* c = makeHandle();
  ASSERT_NE(c, nullptr);
  long const frames = 5 * kBlock + 100;
  std::vector<float> all;
  // A pass-through instance of 512-frame windows: what went in comes out, the last window
  // completed with zeros.
  long const taken = runAndFinish(c, frames, &all);
  EXPECT_EQ(taken, 6 * kBlock);
  for (long i = 0; i < frames * kChannels; ++i) ASSERT_FLOAT_EQ(all[i], 0.5f * std::sin(0.01f * i)) << i;
  for (long i = frames * kChannels; i < taken * kChannels; ++i) ASSERT_EQ(all[i], 0.0f) << i;
  qln_deinit(c);
  EXPECT_EQ(qln_finish(nullptr, 0), -1);
}

TEST(HandleInterface, FinishDrainsTheResamplerIntoTheInstance) {
  // Input at 48000 Hz, processing at 44100 Hz: the resampler's tail must reach the output.
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 48000, 44100, 1200.0, 4.0, 64, 0, 0, 0);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  ASSERT_NE(static_cast<QLNConfigInfo*>(h)->mPreProcessor, nullptr);
  long const frames = 48000;
  long const taken = runAndFinish(h, frames);
  // 44100/48000 of what was fed, within the resampler's rounding of its last block.
  EXPECT_NEAR(static_cast<double>(taken), frames * 44100.0 / 48000.0, 64.0) << taken;
  qln_deinit(h);
}

TEST(HandleInterface, ShortOutputIsTheFloatOutputScaledAndLimited) {
  QLNConfigInfo* c = makeHandle();
  ASSERT_NE(c, nullptr);
  std::vector<float> in(static_cast<size_t>(kBlock) * kChannels);
  for (int i = 0; i < kBlock * kChannels; ++i) in[i] = (i % 5 == 0) ? 1.5f : (i % 7) / 7.0f - 0.5f;
  ASSERT_GE(qln_process_f(c, in.data(), kBlock), 0);
  ASSERT_GE(qln_finish(c, 0), kBlock);
  std::vector<short> s(static_cast<size_t>(kBlock) * kChannels);
  ASSERT_EQ(getOutput(c, s.data(), kBlock), kBlock);
  for (int i = 0; i < kBlock * kChannels; ++i) {
    int const want = in[i] >= 1.0f ? 32767 : static_cast<int>(std::nearbyint(in[i] * 32767.0f));
    ASSERT_EQ(s[i], want) << i;
  }
  qln_deinit(c);
}

TEST(HandleInterface, RecordsAreRoutedByTheirKind) {
  QLNConfigInfo* c = makeHandle();
  QLNConfigInfo* other = makeHandle();
  ASSERT_TRUE(c && other);
  // A post-processor of transients only: f0 and voiced/unvoiced records are none, read from
  // nowhere; null output arrays and null handles give 0.
  c->mPostProcessors.push_back({other->mInstance, 8});
  other->mInstance = nullptr;  // now owned by c
  delete other;
  c->mPostIndex[1] = 0;
  F0Info f0[2];
  VufInfo vuf[2];
  TransientInfo tr[2];
  EXPECT_EQ(getOutput(c, f0, 2), 0);
  EXPECT_EQ(getOutput(c, vuf, 2), 0);
  EXPECT_EQ(getOutput(c, tr, 2), 0);  // the post-processor's queue is empty
  EXPECT_EQ(getOutput(c, static_cast<TransientInfo*>(nullptr), 2), 0);
  EXPECT_EQ(getOutput(static_cast<QLN_handleS*>(nullptr), f0, 2), 0);
  qln_deinit(c);
}

TEST(HandleInterface, NullHandlesAndWarpControls) {
  EXPECT_EQ(getDelay(nullptr), 0);
  EXPECT_EQ(getMaxDelay(nullptr, 100.0), 0);
  EXPECT_EQ(getWindowSize(nullptr, 0), -1);
  EXPECT_EQ(getOBufSize(nullptr), 0);
  EXPECT_EQ(process(nullptr, static_cast<float const*>(nullptr), 10), -1);
  EXPECT_EQ(set_env_warp_array(nullptr, 0, nullptr, nullptr), -1);
  set_transpose(nullptr, 1.0);
  set_stretch(nullptr, 1.0);
  setSNReMixVal(nullptr, 1, 1, 1);
  reset(nullptr);
  deinit(nullptr);

  QLNConfigInfo* c = makeHandle();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(getWindowSize(c, 0), 512);
  EXPECT_THROW(c->setEnvWarpRTCtrl(3, -1, -1, -1), QLNError);
  EXPECT_THROW(c->setEnvWarpRTCtrl(-1, -1, -1, 2), QLNError);
  c->setEnvWarpRTCtrl(-1, -1, 0, 1);
  EXPECT_EQ(c->mFilterEnvWarpIdx, 0);
  EXPECT_EQ(c->mFilterEnvWarpArray, 1);
  EXPECT_GE(static_cast<Globals*>(c->mInstance)->mEnvWarpArrays.size(), 2);
  qln_deinit(c);
}
