// Two-input processing through the C interface on a memory-fed pass-through instance: a
// pending transposition reaches the instance once, short input (one or two inputs) is the
// float input scaled by 1/32767, a reset two-input chain starts afresh, and null handles fail.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;

namespace {

// Registered while globals are initialised, before main runs a test; GoogleTest owns the
// environment and deletes it.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kChannels = 2;
constexpr int kBlock = 512;
// The channel count given here must agree with kChannels and the 512 with kBlock, as the tests
// size and index their buffers from those constants.
Args const kPassThrough = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};

// The handle is released from its smart pointer, so each caller owns it and must end with
// qln_deinit. A failed start is recorded by the EXPECT and comes back as null, which is why
// callers assert on the result before using it.
QLNConfigInfo* makeHandle() {
  P_handle* instance = nullptr;
  int delay = 0;
  EXPECT_FALSE(qlninit(static_cast<int>(kPassThrough.size()), kPassThrough.data(), &instance, 4 * kBlock, 0, &delay))
      << qln_test::errorText();
  return instance ? QLNConfigInfo::adopt(instance, 1).release() : nullptr;
}

// Copies the instance's own break points into plain pairs, so that a whole list can be compared
// with one EXPECT_EQ.
std::vector<std::pair<double, double>> points(QLNConfigInfo const* c, BPTypeE type) {
  std::vector<std::pair<double, double>> p;
  for (auto const& q : static_cast<Globals const*>(c->mInstance)->mBreakPoints[type]) p.emplace_back(q.x, q.y);
  return p;
}

TEST(TwoInputProcessing, PendingTranspositionIsAppliedOnce) {
  QLNConfigInfo* c = makeHandle();
  ASSERT_NE(c, nullptr);
  std::vector<float> const x(static_cast<size_t>(kBlock) * kChannels, 0.25f);
  qln_set_transpose(c, 300.0);
  // The setter only leaves the value pending; this call is what writes it into the instance's
  // break points and clears mRtPending.
  ASSERT_GE(qln_process2_f(c, x.data(), nullptr, kBlock), 0) << qln_test::errorText();
  EXPECT_FALSE(c->mRtPending);
  using Points = std::vector<std::pair<double, double>>;
  EXPECT_EQ(points(c, BPT_TRANS), (Points{{0.0, 300.0}}));
  // Changed behind the handle's back: a second call must not write the old value again.
  BPF& trans = static_cast<Globals*>(c->mInstance)->mBreakPoints[BPT_TRANS];
  // The point becomes 100 without the handle knowing. If the next call wrote its remembered value
  // again, the list would show 300.
  trans.clear();
  trans.push_back(0.0, 100.0);
  ASSERT_GE(qln_process2_f(c, x.data(), nullptr, kBlock), 0);
  EXPECT_EQ(points(c, BPT_TRANS), (Points{{0.0, 100.0}}));
  qln_deinit(c);
}

TEST(TwoInputProcessing, ShortInputIsFloatInputScaled) {
  std::mt19937 gen(7);
  // The range leaves out -32768, which would scale to about -1.00003 and break the ±1 bound
  // checked at the end.
  std::uniform_int_distribution<int> u(-32767, 32767);
  int const frames = 6 * kBlock;
  std::vector<short> q(static_cast<size_t>(frames) * kChannels);
  for (short& v : q) v = static_cast<short>(u(gen));
  q[0] = 32767, q[1] = -32767;  // full scale both ways
  std::vector<float> x(q.size());
  // The outputs are compared bit for bit below, so the rounding of this scaling matters: dividing
  // by 32767 instead of multiplying by the reciprocal can differ in the last bit.
  for (size_t i = 0; i < q.size(); ++i) x[i] = q[i] * (1.0f / 32767.0f);

  struct Case {
    char const* name;
    // Both entry points are brought to one signature. The lambdas capture nothing, so they convert
    // to plain function pointers, and they fix the second input at null.
    int (*floats)(QLN_handleS*, float const*, int);
    int (*shorts)(QLN_handleS*, short const*, int);
  } const cases[] = {
      {"one input", qln_process_f, qln_process},
      {"two-input call", [](QLN_handleS* h, float const* in, int n) { return qln_process2_f(h, in, nullptr, n); },
       [](QLN_handleS* h, short const* in, int n) { return qln_process2(h, in, nullptr, n); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    QLNConfigInfo* a = makeHandle();
    QLNConfigInfo* b = makeHandle();
    ASSERT_TRUE(a && b);
    std::vector<float> ya(q.size()), yb(q.size());
    int gotA = 0, gotB = 0;
    for (int f = 0; f < frames; f += kBlock) {
      ASSERT_GE(c.floats(a, x.data() + f * kChannels, kBlock), 0) << qln_test::errorText();
      ASSERT_GE(c.shorts(b, q.data() + f * kChannels, kBlock), 0) << qln_test::errorText();
      // Counts are in frames and offsets in samples, hence the factor kChannels. The room passed
      // shrinks with what has been fetched, so the output cannot run past the buffer.
      gotA += qln_getOutput_f(a, ya.data() + gotA * kChannels, frames - gotA);
      gotB += qln_getOutput_f(b, yb.data() + gotB * kChannels, frames - gotB);
    }
    // Both buffers start as zeros, so without this check two silent instances would compare equal.
    ASSERT_GT(gotA, kBlock);
    EXPECT_EQ(gotA, gotB);
    EXPECT_EQ(ya, yb);
    // The pass-through gives back what it was fed: full scale stays within ±1.
    float peak = 0.0f;
    for (float v : yb) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 1.0f);
    qln_deinit(a);
    qln_deinit(b);
  }
}

// The cross-synthesis and source-filter chains run a second input's chain beside the first;
// a reset must leave both as before the first block, so the same input gives the same output.
TEST(TwoInputProcessing, ResetTwoInputHandlesStartAfresh) {
  struct Case {
    char const* name;
    int channels;
    QLN_handleS* (*make)(int channels);
  } const cases[] = {
      {"cross-synthesis, mono", 1,
       [](int ch) { return qln_init_crossX(ch, 256, 256, 0, 44100, 4.0, 0.1, 0.2, 0.3, 0.4, 0.5, 2.0, 4096, 0.0, 0); }},
      {"cross-synthesis with phase synchronisation", 1,
       [](int ch) { return qln_init_crossX(ch, 256, 256, 0, 44100, 4.0, 0.1, 0.2, 0.3, 0.4, 0.5, 2.0, 4096, 0.5, 3); }},
      {"cross-synthesis, stereo", 2,
       [](int ch) { return qln_init_crossX(ch, 256, 256, 0, 44100, 4.0, 0.1, 0.2, 0.3, 0.4, 0.5, 2.0, 4096, 0.0, 0); }},
      {"source-filter, stereo", 2, [](int ch) {
         EnvelopeParams const f{1, 500.0, 2.0, 30};
         return qln_init_source_filter(ch, 256, 256, 0, 44100, 4.0, 2, nullptr, &f, nullptr, 4096, 0);
       }},
  };
  int const block = 64, blocks = 40;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    QLN_handleS* h = c.make(c.channels);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    std::vector<float> a(static_cast<size_t>(block) * c.channels), b(a.size());
    auto run = [&] {
      // Room for 4096 frames per fetch, matching the limit passed to qln_getOutput_f, while each
      // block feeds only 64.
      std::vector<float> y, out(4096 * static_cast<size_t>(c.channels));
      for (int k = 0; k < blocks; ++k) {
        for (int n = 0; n < block; ++n)
          for (int ch = 0; ch < c.channels; ++ch) {
            // Time starts at zero in every call of run, so each pass feeds exactly the same
            // samples.
            double const t = (k * block + n) / 44100.0;
            // The channels differ, at 220 and 440 Hz here and by a phase of one radian in the
            // second input, so that a mix-up of channels or inputs changes the output.
            a[n * c.channels + ch] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * (ch + 1) * t));
            b[n * c.channels + ch] = static_cast<float>(0.2 * std::sin(2 * M_PI * 1375.0 * t + ch));
          }
        EXPECT_GE(qln_process2_f(h, a.data(), b.data(), block), 0) << qln_test::errorText();
        int const got = qln_getOutput_f(h, out.data(), 4096);
        y.insert(y.end(), out.begin(), out.begin() + got * c.channels);
      }
      return y;
    };
    std::vector<float> const first = run();
    // Two empty outputs would also be equal, so the first pass must deliver something.
    EXPECT_GT(first.size(), 0u);
    qln_reset(h);
    EXPECT_EQ(run(), first);
    // This reset follows a pass that itself began from a reset, so it shows that resetting works
    // repeatedly.
    qln_reset(h);
    EXPECT_EQ(run(), first);
    qln_deinit(h);
  }
}

TEST(TwoInputProcessing, NullHandlesFail) {
  float const f[2] = {0, 0};
  short const s[2] = {0, 0};
  EXPECT_EQ(qln_process2_f(nullptr, f, f, 1), -1);
  EXPECT_EQ(qln_process2(nullptr, s, s, 1), -1);
  EXPECT_EQ(qln_process(nullptr, s, 1), -1);
  // A handle that exists but holds no instance must fail like a null one. It lives on the stack,
  // so it is not passed to qln_deinit.
  QLNConfigInfo bare(nullptr, 1);
  EXPECT_EQ(qln_process2_f(&bare, f, f, 1), -1);
}

}  // namespace
