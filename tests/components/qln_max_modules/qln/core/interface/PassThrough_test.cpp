// A memory-fed pass-through instance made by qlninit and driven through the C interface as
// a host drives it: stereo sound comes out sample-exact behind the reported delay, with and
// without pre-roll, after a reset too; refused and information-only vectors leave no handle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/QLNMessages.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kChannels = 2;
constexpr int kWindow = 512;
Args const kPassThrough = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};

using qln_test::errorText;

std::vector<float> stereoNoise(int frames, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (float& v : x) v = u(gen);
  return x;
}

// A handle made through qlninit and wrapped as the set-ups wrap it.
QLN_handleS* makeHandle(int outBufferFrames, int preroll, int* delay) {
  P_handle* instance = nullptr;
  EXPECT_FALSE(qlninit(static_cast<int>(kPassThrough.size()), kPassThrough.data(), &instance, outBufferFrames, preroll,
                       delay))
      << errorText();
  return instance ? QLNConfigInfo::adopt(instance, 1).release() : nullptr;
}

// The host's loop: for each block of `vector` frames, feed what the engine asks for (one
// vector when it asks for nothing in particular) until it holds a vector, then take one.
std::vector<float> hostRun(QLN_handleS* h, std::vector<float> const& x, int vector, int extraBlocks) {
  int const frames = static_cast<int>(x.size()) / kChannels;
  std::vector<float> y, zeros;
  int fed = 0;
  int const blocks = (frames + vector - 1) / vector + extraBlocks;
  std::vector<float> out(static_cast<size_t>(vector) * kChannels);
  for (int b = 0; b < blocks; ++b) {
    for (int guard = 0; qln_getOBufSize(h) < vector; ++guard) {
      if (guard > 10000) {
        ADD_FAILURE() << "the engine never filled a vector";
        return y;
      }
      int n = qln_getRequiredSampleFrames(h, 0);
      if (n == 0) n = vector;
      float const* in;
      if (fed + n <= frames) {
        in = x.data() + static_cast<size_t>(fed) * kChannels;
      } else {
        zeros.assign(x.begin() + std::min<size_t>(x.size(), static_cast<size_t>(fed) * kChannels), x.end());
        zeros.resize(static_cast<size_t>(n) * kChannels, 0.0f);
        in = zeros.data();
      }
      fed += n;
      if (qln_process_f(h, in, n) < 0) {
        ADD_FAILURE() << errorText();
        return y;
      }
    }
    int const got = qln_getOutput_f(h, out.data(), vector);
    EXPECT_EQ(got, vector);
    y.insert(y.end(), out.begin(), out.begin() + static_cast<size_t>(got) * kChannels);
    // The delay is what was fed and has not come out yet, taken or waiting; after a
    // pre-roll the output is ahead of the input by its zeros, and the delay negative.
    int const produced = static_cast<int>(y.size() / kChannels) + qln_getOBufSize(h);
    EXPECT_EQ(qln_getDelay(h), fed - produced);
  }
  return y;
}

// Where the first input frame leaves the output: the first frame that equals it.
int firstFrameOf(std::vector<float> const& y, std::vector<float> const& x) {
  for (size_t f = 0; f + 1 < y.size() / kChannels; ++f)
    if (y[f * kChannels] == x[0] && y[f * kChannels + 1] == x[1] && y[(f + 1) * kChannels] == x[2]) return static_cast<int>(f);
  return -1;
}

void expectShifted(std::vector<float> const& y, std::vector<float> const& x, int lag) {
  ASSERT_GE(lag, 0);
  for (int i = 0; i < lag * kChannels; ++i) ASSERT_EQ(y[i], 0.0f) << "before the input, sample " << i;
  size_t const n = std::min(x.size(), y.size() - static_cast<size_t>(lag) * kChannels);
  ASSERT_GT(n, x.size() / 2);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(y[i + static_cast<size_t>(lag) * kChannels], x[i]) << "sample " << i;
}

TEST(PassThrough, StereoIsSampleExactBehindTheDelay) {
  std::vector<float> const x = stereoNoise(20011, 3);
  for (int vector : {64, 512, 300}) {
    SCOPED_TRACE(vector);
    int delay = -99;
    QLN_handleS* h = makeHandle(vector, 0, &delay);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(qln_getWindowSize(h, 0), kWindow);
    EXPECT_EQ(qln_getWindowSize(h, 1), -1);
    std::vector<float> const y = hostRun(h, x, vector, 0);
    expectShifted(y, x, 0);
    // What the host fed and has not had back is what the engine reports it holds.
    EXPECT_GE(qln_getDelay(h), 0);
    EXPECT_LT(qln_getDelay(h), kWindow + vector);

    qln_reset(h);
    EXPECT_EQ(qln_getOBufSize(h), 0);
    EXPECT_EQ(qln_getDelay(h), 0);
    expectShifted(hostRun(h, x, vector, 0), x, 0);
    qln_deinit(h);
  }
}

TEST(PassThrough, PrerollPutsSilenceAheadOfTheInput) {
  std::vector<float> const x = stereoNoise(8000, 5);
  int const vector = 64;
  int delay = -99;
  QLN_handleS* h = makeHandle(vector, 10, &delay);
  ASSERT_NE(h, nullptr);
  P_handle const& g = *static_cast<QLNConfigInfo*>(h)->mInstance;
  // The zeros the pre-roll let the input take: the caller's frame 0 follows them.
  int64_t const zeros = static_cast<int64_t>(g.mRingWraps[0]) * qln_getWindowSize(h, 0) + g.mRingWritePos[0] / kChannels;
  int const ready = qln_getOBufSize(h);
  EXPECT_GE(ready, 10);
  EXPECT_EQ(qln_getDelay(h), delay);
  std::vector<float> const y = hostRun(h, x, vector, 20);
  int const lag = firstFrameOf(y, x);
  expectShifted(y, x, lag);
  // Frame 0 leaves the output behind every pre-rolled zero. The delay counts input frames
  // received minus the output position, so after a pre-roll it is negative: minus the
  // output already made. A chain that holds nothing back makes all of its zeros into output.
  EXPECT_EQ(lag, zeros);
  EXPECT_EQ(lag, -delay);
  EXPECT_EQ(lag, ready);
  qln_deinit(h);
}

TEST(PassThrough, RefusedAndInformationOnlyVectorsLeaveNoHandle) {
  struct Case {
    char const* name;
    Args args;
    std::string expectedText;
  } const cases[] = {
      {"unknown flag", {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-bogusflag", "--"}, ""},
      {"information only", {"qln", "-nmt"}, LookupMessage("qln:noinstance")},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    setErrorMessage("an older text");
    P_handle* instance = reinterpret_cast<P_handle*>(0x1);
    int delay = -99;
    EXPECT_TRUE(qlninit(static_cast<int>(c.args.size()), c.args.data(), &instance, 64, 10, &delay));
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(delay, 0);
    std::string const text = errorText();
    EXPECT_NE(text, "an older text");
    EXPECT_FALSE(text.empty());
    if (!c.expectedText.empty()) {
      EXPECT_EQ(text, c.expectedText);
    }
  }
}

TEST(PassThrough, ProcessWithoutFramesAndWithNullInput) {
  int delay = 0;
  QLN_handleS* h = makeHandle(64, 0, &delay);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(qln_process_f(h, nullptr, 0), 0);
  int const n = qln_getRequiredSampleFrames(h, 0);
  ASSERT_GT(n, 0);
  EXPECT_GE(qln_process_f(h, nullptr, n), kWindow);  // zeros fed for the null block
  std::vector<float> out(static_cast<size_t>(kWindow) * kChannels, 1.0f);
  EXPECT_EQ(qln_getOutput_f(h, out.data(), kWindow), kWindow);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  qln_deinit(h);
}

}  // namespace
