// The C interface's real-time setters and its pending transposition and stretch, on a handle
// around a bare instance: which slot each setter writes, what it skips, and when pending
// values reach the breakpoint functions. Null handles and short buffers are nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr int kSlots = 12;

struct Handle {
  Handle() {
    g = new Globals;
    g->mNumChannels = 2;
    g->mRtParams.resize(kSlots, std::numeric_limits<double>::quiet_NaN());
    info = new QLNConfigInfo(g, 1);
  }
  ~Handle() { qln_deinit(info); }
  QLN_handleS* h() { return info; }
  // Slots written since construction, with their values.
  std::vector<std::pair<int, double>> written() const {
    std::vector<std::pair<int, double>> w;
    for (int i = 0; i < kSlots; ++i)
      if (!std::isnan(g->mRtParams[i])) w.emplace_back(i, g->mRtParams[i]);
    return w;
  }
  Globals* g;
  QLNConfigInfo* info;
};

using Written = std::vector<std::pair<int, double>>;

TEST(Setters, EachWritesItsOwnSlots) {
  struct Case {
    char const* name;
    std::function<void(QLNConfigInfo&)> slots;  // gives the handle its controls
    std::function<void(QLN_handleS*)> set;
    Written expected;
  } const cases[] = {
      {"env rescale", [](QLNConfigInfo& c) { c.mEnvRescaleIdx0 = 3, c.mEnvRescaleIdx1 = 4; },
       [](QLN_handleS* h) { qln_set_env_rescale(h, 0.5, 1.5); }, {{3, 0.5}, {4, 1.5}}},
      {"filter env rescale", [](QLNConfigInfo& c) { c.mFilterEnvRescaleIdx0 = 1, c.mFilterEnvRescaleIdx1 = 0; },
       [](QLN_handleS* h) { qln_set_filter_env_rescale(h, 0.25, 4.0); }, {{0, 4.0}, {1, 0.25}}},
      {"f0 max", [](QLNConfigInfo& c) { c.mF0MaxIdx = 5; }, [](QLN_handleS* h) { qln_set_f0max(h, 700.0); }, {{5, 700.0}}},
      {"filter f0 max", [](QLNConfigInfo& c) { c.mFilterF0MaxIdx = 6; },
       [](QLN_handleS* h) { qln_set_tenv_filter_f0max(h, 300.0); }, {{6, 300.0}}},
      {"lpc order", [](QLNConfigInfo& c) { c.mLpcOrderIdx = 2; }, [](QLN_handleS* h) { qln_set_lpcorder(h, 40); },
       {{2, 40.0}}},
      {"filter lpc order", [](QLNConfigInfo& c) { c.mFilterLpcOrderIdx = 7; },
       [](QLN_handleS* h) { qln_set_lpc_filter_order(h, 24); }, {{7, 24.0}}},
      {"sin/noise remix", [](QLNConfigInfo& c) { c.mSinRemixIdx = 1, c.mNoiseRemixIdx = 2, c.mVuErrLevIdx = 0; },
       [](QLN_handleS* h) { qln_setSNReMixVal(h, 1.0, 0.5, 1.7); }, {{0, 1.0}, {1, 1.0}, {2, 0.5}}},
      {"error level below 0", [](QLNConfigInfo& c) { c.mVuErrLevIdx = 0; },
       [](QLN_handleS* h) { qln_setSNReMixVal(h, 1.0, 0.5, -0.2); }, {{0, 0.0}}},
      {"transient remix", [](QLNConfigInfo& c) { c.mTdAmpFacIdx = 8, c.mTdRelaxIdx = 9, c.mTdRelaxToIdx = 10; },
       [](QLN_handleS* h) { qln_setTrReMixVal(h, 0.5, 0.1, 0.9); }, {{8, 0.5}, {9, 0.1}, {10, 0.9}}},
      {"cross-synthesis",
       [](QLNConfigInfo& c) {
         for (int k = 0; k < 6; ++k) c.mCrossIdx[k] = k;
       },
       [](QLN_handleS* h) { qln_set_crossx_params(h, 1, 2, 3, 4, 5, 0.5); },
       {{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}, {4, 5.0}, {5, 0.5}}},
      // Slots that do not exist: -1, or beyond the parameter array.
      {"slot beyond the array", [](QLNConfigInfo& c) { c.mF0MaxIdx = kSlots; },
       [](QLN_handleS* h) { qln_set_f0max(h, 700.0); }, {}},
      {"remix without controls", [](QLNConfigInfo&) {},
       [](QLN_handleS* h) {
         qln_setSNReMixVal(h, 1, 1, 1);
         qln_setTrReMixVal(h, 1, 1, 1);
         qln_set_crossx_params(h, 1, 1, 1, 1, 1, 1);
         qln_set_env_rescale(h, 1, 1);
         qln_set_lpcorder(h, 3);
       },
       {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h;
    c.slots(*h.info);
    c.set(h.h());
    EXPECT_EQ(h.written(), c.expected);
  }
}

TEST(Setters, EnvelopeWarpArray) {
  Handle h;
  double const from[3] = {0.0, 1000.0, 22050.0};
  double const to[3] = {0.0, 1500.0, 22050.0};
  EXPECT_EQ(qln_set_env_warp_array(h.h(), 3, from, to), -1);  // no warp control
  EXPECT_EQ(h.written(), Written{});

  h.info->mEnvWarpIdx = 4;
  h.info->mEnvWarpArray = 0;
  EXPECT_EQ(qln_set_env_warp_array(h.h(), 3, from, to), -1);  // the instance has no entry 0 yet
  h.g->mEnvWarpArrays.init(0, 4);
  EXPECT_EQ(qln_set_env_warp_array(h.h(), 3, from, to), 0);
  auto entry = h.g->mEnvWarpArrays[0];
  ASSERT_EQ(entry.size(), 6);
  float const expected[6] = {0.0f, 1000.0f, 22050.0f, 0.0f, 1500.0f, 22050.0f};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(entry[k], expected[k]) << k;
  EXPECT_EQ(h.written(), (Written{{4, 0.0}}));

  // Shorter again, in place.
  double const from2[2] = {1500.0, 22050.0}, to2[2] = {0.0, 22050.0};
  EXPECT_EQ(qln_set_env_warp_array(h.h(), 2, from2, to2), 0);
  EXPECT_EQ(h.g->mEnvWarpArrays[0].size(), 4);
  EXPECT_EQ(h.g->mEnvWarpArrays[0][0], 1500.0f);
  EXPECT_EQ(h.g->mEnvWarpArrays[0][2], 0.0f);
}

double at0(Globals const& g, BPTypeE t) { return g.mBreakPoints[t].valueAt(0.0, false); }

TEST(PendingValues, ReachTheFunctionsAtTheNextProcessCall) {
  struct Case {
    char const* name;
    std::function<void(QLN_handleS*)> set;
    double trans, keepEnv, stretch;
  } const cases[] = {
      // A fresh handle's first call: stretch 1, both transpositions 0, whatever the vector said.
      {"fresh handle", [](QLN_handleS*) {}, 0.0, 0.0, 1.0},
      {"transpose and keep-envelope", [](QLN_handleS* h) {
         qln_set_transpose(h, 700.0);
         qln_set_transpose_keepenv(h, -200.0);
       }, 500.0, -200.0, 1.0},
      {"stretch", [](QLN_handleS* h) { qln_set_stretch(h, 2.5); }, 0.0, 0.0, 2.5},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h;
    h.g->mBreakPoints.initBP(BPT_DILATION, 3.0);
    h.g->mBreakPoints.initBP(BPT_TRANS, 100.0);
    c.set(h.h());
    EXPECT_EQ(at0(*h.g, BPT_DILATION), 3.0) << "applied before the process call";
    EXPECT_GE(qln_process_f(h.h(), nullptr, 0), 0);
    EXPECT_EQ(at0(*h.g, BPT_TRANS), c.trans);
    EXPECT_EQ(at0(*h.g, BPT_TRANSKE), c.keepEnv);
    EXPECT_EQ(at0(*h.g, BPT_DILATION), c.stretch);
    EXPECT_FALSE(h.info->mRtPending);
  }
}

TEST(PendingValues, AnUnchangedValueLeavesTheFunctionAlone) {
  Handle h;
  qln_set_stretch(h.h(), 2.0);
  qln_process_f(h.h(), nullptr, 0);
  // A second point added by hand survives a value that did not change, and goes with one that did.
  BPF& f = h.g->mBreakPoints[BPT_DILATION];
  f.push_back(10.0, 4.0);
  qln_set_stretch(h.h(), 2.0);
  qln_process_f(h.h(), nullptr, 0);
  EXPECT_EQ(f.size(), 2);
  qln_set_stretch(h.h(), 5.0);
  qln_process_f(h.h(), nullptr, 0);
  EXPECT_EQ(f.size(), 1);
  qln_set_stretch(h.h(), 3.0);
  qln_process_f(h.h(), nullptr, 0);
  EXPECT_EQ(f.size(), 1);
  EXPECT_EQ(at0(*h.g, BPT_DILATION), 3.0);
}

TEST(NullHandle, EveryEntryPointIsNothing) {
  float buf[8] = {};
  double const x[2] = {0, 1};
  EXPECT_EQ(qln_getDelay(nullptr), 0);
  EXPECT_EQ(qln_getMaxDelay(nullptr, 1200.0), 0);
  EXPECT_EQ(qln_getRequiredSampleFrames(nullptr, 0), 0);
  EXPECT_EQ(qln_getWindowSize(nullptr, 0), -1);
  EXPECT_EQ(qln_getOBufSize(nullptr), 0);
  EXPECT_EQ(qln_getOutput_f(nullptr, buf, 4), 0);
  EXPECT_EQ(qln_process_f(nullptr, buf, 4), -1);
  EXPECT_EQ(qln_set_env_warp_array(nullptr, 2, x, x), -1);
  qln_reset(nullptr);
  qln_deinit(nullptr);
  qln_set_transpose(nullptr, 1);
  qln_set_transpose_keepenv(nullptr, 1);
  qln_set_stretch(nullptr, 1);
  qln_set_env_rescale(nullptr, 1, 1);
  qln_set_filter_env_rescale(nullptr, 1, 1);
  qln_set_f0max(nullptr, 1);
  qln_set_tenv_filter_f0max(nullptr, 1);
  qln_set_lpcorder(nullptr, 1);
  qln_set_lpc_filter_order(nullptr, 1);
  qln_setSNReMixVal(nullptr, 1, 1, 1);
  qln_setTrReMixVal(nullptr, 1, 1, 1);
  qln_set_crossx_params(nullptr, 1, 1, 1, 1, 1, 1);
}

TEST(BareHandle, QueriesOnAnInstanceWithoutInputs) {
  Handle h;
  EXPECT_EQ(qln_getWindowSize(h.h(), 0), -1);
  EXPECT_EQ(qln_getWindowSize(h.h(), 1), -1);
  EXPECT_EQ(qln_getWindowSize(h.h(), 2), -1);
  EXPECT_EQ(qln_getRequiredSampleFrames(h.h(), 2), 0);
  float out[4] = {1, 1, 1, 1};
  EXPECT_EQ(qln_getOutput_f(h.h(), out, -1), 0);
  EXPECT_EQ(qln_getOutput_f(h.h(), out, 2), 0);
  EXPECT_EQ(out[0], 1.0f);
  // An inactive input and no part to run: the call returns instead of waiting for ever.
  float const in[8] = {};
  EXPECT_EQ(qln_process_f(h.h(), in, 4), 0);
  h.g->mInputActive[0] = true;
  h.g->mInputRing[0].assign(8, 0.0f);
  EXPECT_EQ(qln_process_f(h.h(), in, 4), 0);
  // Frames required where no block can bring them: of an inactive input, and of input 1
  // when the caller gives no second block.
  h.g->mInputActive[0] = false;
  h.g->mRequiredFrames[0] = 3;
  EXPECT_EQ(qln_process_f(h.h(), in, 4), 0);
  h.g->mInputActive[0] = h.g->mInputActive[1] = true;
  h.g->mRequiredFrames[0] = 1;
  h.g->mRequiredFrames[1] = 5;
  EXPECT_EQ(qln_process_f(h.h(), in, 4), 0);
  EXPECT_EQ(h.g->mRequiredFrames[0], 0);
  EXPECT_EQ(h.g->mRingWritePos[0], 2);  // the frame input 0 asked for, two channels
}

TEST(ErrorText, CopiesAreCutAndTerminated) {
  setErrorMessage("engine failure text");
  struct Case {
    int len;
    char const* expected;  // null: the buffer is not touched
  } const cases[] = {{256, "engine failure text"}, {20, "engine failure text"}, {7, "engine"}, {1, ""},
                     {0, nullptr},            {-5, nullptr}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.len);
    char buf[300];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(qln_getErrorMessage(buf + 8, c.len), 1);
    EXPECT_EQ(buf[7], '#');
    if (c.expected)
      EXPECT_STREQ(buf + 8, c.expected);
    else
      EXPECT_EQ(buf[8], '#');
  }
  EXPECT_EQ(qln_getErrorMessage(nullptr, 10), 1);

  // A text taken from the store itself.
  char held[64];
  qln_getErrorMessage(held, sizeof held);
  setErrorMessage(held + 7);
  qln_getErrorMessage(held, sizeof held);
  EXPECT_STREQ(held, "failure text");
}

}  // namespace

namespace {

// A handle fed through a pre-processor that converts 48 kHz frames to 44.1 kHz in blocks of
// 235 frames: what the handle asks for is in the pre-processor's frames.
TEST(RequiredFrames, ThroughAResamplingPreProcessor) {
  struct Case {
    int need;     // frames the instance still needs, at 44.1 kHz
    int preNeed;  // frames the pre-processor still needs for its current block
    int expected;
  } const cases[] = {
      // Nothing in particular for the instance: what the pre-processor's block lacks.
      {0, 100, 100},
      {0, 0, 0},
      // 940 frames at 44.1 kHz are 1023.1 at 48 kHz: four whole blocks beyond the current
      // one, what the current one lacks, and one frame for the kernel's reach (ceil(48/44.1) = 2).
      {940, 100, 4 * 235 + 100 + 2},
      {215, 235, 0 * 235 + 235 + 2},  // 234.0 frames fit in the current block
      {216, 235, 1 * 235 + 235 + 2},  // 235.1 frames reach into the next one
      {217, 0, 1 * 235 + 0 + 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.need);
    Handle h;
    Globals* pre = new Globals;
    pre->mNumChannels = 2;
    pre->mSampleRateIn = 48000.0;
    pre->mSampleRateOut = 44100.0;
    pre->mInputActive[0] = true;
    pre->mInputRing[0].assign(2 * 235, 0.0f);
    pre->mRequiredFrames[0] = c.preNeed;
    h.info->mPreProcessor = new QLNConfigInfo(pre, 1);
    h.g->mInputActive[0] = true;
    h.g->mRequiredFrames[0] = c.need;
    h.g->mSampleRateIn = h.g->mSampleRateOut = 44100.0;  // the instance's own rates are equal
    EXPECT_EQ(qln_getRequiredSampleFrames(h.h(), 0), c.expected);
    EXPECT_EQ(qln_getRequiredSampleFrames(h.h(), 1), 0);
  }
}

TEST(RequiredFrames, APreProcessorWithoutRatesIsAnError) {
  Handle h;
  Globals* pre = new Globals;
  pre->mNumChannels = 1;
  pre->mInputActive[0] = true;
  pre->mInputRing[0].assign(64, 0.0f);
  h.info->mPreProcessor = new QLNConfigInfo(pre, 1);
  h.g->mInputActive[0] = true;
  h.g->mRequiredFrames[0] = 10;
  EXPECT_EQ(qln_getRequiredSampleFrames(h.h(), 0), -1);
  char text[128];
  qln_getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("getRequiredFrames no sample rate info in resampler"), std::string::npos) << text;
}

}  // namespace

namespace {

// An input in frame mode takes a whole ring per block; a shorter block fills what it has
// and zeros the rest, never reading past the caller's samples (the sanitizer build checks).
TEST(FrameMode, AShortBlockIsZeroFilled) {
  Handle h;
  h.g->mInputActive[0] = true;
  h.g->mFrameMode[0] = true;
  h.g->mInputRing[0].assign(8, 9.0f);
  std::vector<float> const block = {1, 2, 3, 4};  // two frames of two channels
  EXPECT_EQ(qln_process_f(h.h(), block.data(), 2), 0);
  std::vector<float> const expected = {1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(h.g->mInputRing[0], expected);
  EXPECT_EQ(h.g->mRequiredFrames[0], 0);
}

}  // namespace
