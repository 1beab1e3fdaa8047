// Frame-wise processing through the C interface: one window of interleaved samples placed at
// an input time gives the spectrum frames of that window at that time, for float and short
// samples, and the refusals (wrong size, a resampling handle, null).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/FrameAccessors.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

struct SpectrumHandle {
  SpectrumHandle() {
    std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-Afft", "-M256", "-ON",
                                           "--data_frame"};
    EXPECT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 0, 0, nullptr)) << qln_test::errorText();
    h = QLNConfigInfo::adopt(instance, 2).release();
  }
  ~SpectrumHandle() { qln_deinit(h); }
  Globals& g() { return *static_cast<Globals*>(instance); }
  int ringFrames() { return static_cast<int>(g().mInputRing[0].size()) / 2; }
  // Every queued frame, channel by channel.
  std::vector<std::unique_ptr<DataFrameAna>> take() {
    int const n = getOBufLevel(instance);
    int const N = g().mAnalyse[0].mFftSize;
    std::vector<std::unique_ptr<DataFrameAna>> frames;
    std::vector<DataFrame*> slots;
    for (int k = 0; k < n; ++k) {
      frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
      slots.push_back(frames.back().get());
    }
    EXPECT_EQ(getOutput(instance, slots.data(), n, nullptr), n);
    return frames;
  }
  P_handle* instance = nullptr;
  QLN_handleS* h = nullptr;
};

// The bin of the largest amplitude.
int peakBin(DataFrame& f) {
  VectorSlice<float> const& a = getAmp<float>(&f);
  int best = 0;
  for (int k = 1; k < a.size(); ++k)
    if (a[k] > a[best]) best = k;
  return best;
}

// Channel 0 a sine at bin b0 of an N-point FFT, channel 1 one at bin b1, interleaved.
std::vector<float> block(int L, int N, int b0, int b1) {
  std::vector<float> x(2 * L);
  for (int i = 0; i < L; ++i) {
    x[2 * i] = static_cast<float>(0.5 * std::sin(2 * kPi * b0 * i / N));
    x[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * kPi * b1 * i / N + 0.4));
  }
  return x;
}

}  // namespace

TEST(ProcessFrame, AWindowPlacedAtATimeGivesItsSpectraAtThatTime) {
  for (bool shorts : {false, true}) {
    SCOPED_TRACE(shorts ? "short" : "float");
    SpectrumHandle s;
    ASSERT_NE(s.h, nullptr);
    int const L = s.ringFrames();
    int const N = s.g().mAnalyse[0].mFftSize;
    ASSERT_GT(L, 0);
    struct Call {
      double time;
      int b0, b1;
    };
    // Forward, backward and far ahead: each frame is its own window at its own time.
    for (Call c : {Call{0.5, 10, 20}, Call{0.1, 30, 5}, Call{2.0, 7, 40}}) {
      SCOPED_TRACE(c.time);
      std::vector<float> const x = block(L, N, c.b0, c.b1);
      std::vector<short> q(x.size());
      for (size_t i = 0; i < x.size(); ++i) q[i] = static_cast<short>(std::lrint(x[i] * 32767.0f));
      int const r = shorts ? qln_process_frame(s.h, q.data(), L, c.time) : qln_process_frame_f(s.h, x.data(), L, c.time);
      ASSERT_EQ(r, 1) << qln_test::errorText() << " (one step of two channels)";
      std::vector<std::unique_ptr<DataFrameAna>> frames = s.take();
      ASSERT_EQ(frames.size(), 2u);
      for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(getInTime(frames[ch].get()), c.time, 0.5 / kRate);
        EXPECT_EQ(peakBin(*frames[ch]), ch == 0 ? c.b0 : c.b1);
      }
      if (!shorts) continue;
      // Short samples come in scaled into [-1, 1]: the level of the float block. Rounding
      // moves each sample by at most 0.5/32767, so the peak (0.5 * sum(w) / 2) by at most
      // 6.1e-5 of itself.
      SpectrumHandle f;
      ASSERT_EQ(qln_process_frame_f(f.h, x.data(), L, c.time), 1);
      std::vector<std::unique_ptr<DataFrameAna>> ref = f.take();
      ASSERT_EQ(ref.size(), 2u);
      float const want = getAmp<float>(ref[0].get())[c.b0];
      EXPECT_NEAR(getAmp<float>(frames[0].get())[c.b0], want, 1e-4 * want);
    }
  }
}

TEST(ProcessFrame, ZerosForANullBlockAndRefusals) {
  SpectrumHandle s;
  ASSERT_NE(s.h, nullptr);
  int const L = s.ringFrames();
  ASSERT_EQ(qln_process_frame_f(s.h, nullptr, L, 0.25), 1) << qln_test::errorText();
  std::vector<std::unique_ptr<DataFrameAna>> frames = s.take();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(isZeroFrame(frames[0].get()));
  EXPECT_NEAR(getInTime(frames[0].get()), 0.25, 0.5 / kRate);

  std::vector<float> const x = block(L + 1, 1024, 3, 4);
  for (int n : {L - 1, L + 1, 0, -L}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(qln_process_frame_f(s.h, x.data(), n, 0.0), -1);
    EXPECT_EQ(qln_test::errorText(), "processFrame called with wrong frame size");
  }
  // Times whose position no channel can hold.
  for (double t : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(qln_process_frame_f(s.h, x.data(), L, t), -1);
    EXPECT_EQ(qln_test::errorText(), "processFrame called with a time out of range");
  }
  EXPECT_EQ(getOBufLevel(s.instance), 0) << "nothing was analysed";
  EXPECT_EQ(qln_process_frame_f(nullptr, x.data(), L, 0.0), -1);
  EXPECT_EQ(qln_process_frame(nullptr, nullptr, L, 0.0), -1);

  // A handle that resamples its input cannot place a window of the processing rate.
  QLN_handleS* r = qln_init_cf_transform_sr(2, 1024, 0, 48000, 44100, 1200.0, 4.0, 64, 0, 0, 0);
  ASSERT_NE(r, nullptr) << qln_test::errorText();
  std::vector<float> const y(2 * 4096, 0.1f);
  EXPECT_EQ(qln_process_frame_f(r, y.data(), 1024, 0.0), -1);
  EXPECT_EQ(qln_test::errorText(),
            "process_frame is not supported when the input sample rate and the processing sample rate are different, "
            "considering resampling on output instead");
  qln_deinit(r);
}

// A host that places the windows a stream would give, one every hop, through a transformation
// handle reads the latency a streaming host reads, whatever time it gives the first: the
// frames inside the chain.
TEST(ProcessFrame, TheDelayFollowsTheFramesAsItFollowsAStream) {
  int const M = 1024, hop = M / 4, steps = 120;
  auto handle = [&] { return qln_init_cf_transform_sr(2, M, 0, 44100, 44100, 1200.0, 4.0, 64, 0, 0, 1); };
  int const frames = M + steps * hop;
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) x[2 * i] = x[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * kPi * 440.0 * i / kRate));

  // The stream: what the engine asks for, one 64-frame vector out after each.
  QLN_handleS* s = handle();
  ASSERT_NE(s, nullptr) << qln_test::errorText();
  std::vector<float> out(2 * 64);
  int fed = 0;
  while (fed < frames - 2 * M) {
    int n = qln_getRequiredSampleFrames(s, 0);
    if (n == 0) n = 64;
    ASSERT_GE(qln_process_f(s, x.data() + 2 * fed, n), 0) << qln_test::errorText();
    fed += n;
    while (qln_getOBufSize(s) >= 64) qln_getOutput_f(s, out.data(), 64);
  }
  int const streamed = qln_getDelay(s);
  qln_deinit(s);

  // The same windows, centred on their times as this set-up's are, at the sound's times and
  // half a second later.
  for (double later : {0.0, 0.5}) {
    SCOPED_TRACE(later);
    QLN_handleS* f = handle();
    ASSERT_NE(f, nullptr) << qln_test::errorText();
    int const L = qln_getWindowSize(f, 0);
    ASSERT_EQ(L, M);
    std::vector<float> block(2 * static_cast<size_t>(L));
    for (int centre = 0; centre + L / 2 < fed; centre += hop) {
      for (int i = 0; i < L; ++i)
        for (int c = 0; c < 2; ++c) {
          int const at = centre - L / 2 + i;
          block[2 * i + c] = at >= 0 ? x[2 * at + c] : 0.0f;
        }
      ASSERT_GE(qln_process_frame_f(f, block.data(), L, centre / kRate + later), 0) << qln_test::errorText();
      while (qln_getOBufSize(f) >= 64) qln_getOutput_f(f, out.data(), 64);
    }
    int const framed = qln_getDelay(f);
    qln_deinit(f);
    // The stream's input stands anywhere within the step it feeds; the frames' at a step's end.
    EXPECT_GT(framed, 0);
    EXPECT_NEAR(framed, streamed, hop) << "streamed " << streamed;
  }
}
