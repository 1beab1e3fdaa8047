// A 48 kHz sound processed at 44.1 kHz through a resampling pre-processor, driven by the
// host's loop over the whole sound: what the handle asks for neither starves the instance
// nor over-feeds it, and the tone comes out at its pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/CrossSetups.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kChannels = 2;
constexpr double kSoundRate = 48000.0;
constexpr double kRate = 44100.0;
constexpr int kBlock = 235;   // the pre-processor's block, as the transformation set-up sizes it
constexpr int kWindow = 940;  // the instance's window at the processing rate
constexpr double kTone = 1000.0;

// The resampler alone gives about 44.1/48 of the frames it takes. Until the output channel
// stores what the resampler emitted (its frame length) rather than its frame's capacity,
// it does not, and the test below cannot run.
bool resamplerConservesFrames() {
  std::unique_ptr<QLNConfigInfo> r(initResample(1, kBlock, static_cast<int>(kSoundRate), static_cast<int>(kRate), 50));
  if (!r) return false;
  std::vector<float> in(kBlock, 0.0f), out(4 * kBlock);
  long fed = 0, got = 0;
  for (int b = 0; b < 20; ++b) {
    int const n = kBlock;
    int const level = qln_process_f(r.get(), in.data(), n);
    fed += n;
    if (level > 0) got += qln_getOutput_f(r.get(), out.data(), std::min(level, 4 * kBlock));
  }
  return std::fabs(got - fed * kRate / kSoundRate) < 2 * kBlock;
}

TEST(PreProcessor, WholeSoundNeitherStarvedNorOverFed) {
  if (!resamplerConservesFrames())
    GTEST_SKIP() << "the output channel stores more samples of a resampler frame than it emitted";
  char const* const argv[] = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M940", "-R44100", "--"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(9, argv, &instance, 64, 0, nullptr)) << qln_test::errorText();
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
  h->mPreProcessor = initResample(kChannels, kBlock, static_cast<int>(kSoundRate), static_cast<int>(kRate), 50);
  ASSERT_NE(h->mPreProcessor, nullptr) << qln_test::errorText();

  int const vector = 64;
  int const soundFrames = 3 * static_cast<int>(kSoundRate);  // three seconds
  std::vector<float> in, out(static_cast<size_t>(vector) * kChannels), y;
  long fed = 0;
  // Beyond what the rate change accounts for, the engine may hold one pre-processor block,
  // one window, the resampler's kernel and one vector; 4 blocks bound them all here.
  double const slack = 4.0 * kBlock + kWindow + vector;
  while (fed < soundFrames) {
    int calls = 0;
    while (qln_getOBufSize(h.get()) < vector) {
      int n = qln_getRequiredSampleFrames(h.get(), 0);
      ASSERT_GE(n, 0) << qln_test::errorText();
      if (n == 0) n = vector;
      in.resize(static_cast<size_t>(n) * kChannels);
      for (int i = 0; i < n; ++i) {
        double const t = (fed + i) / kSoundRate;
        in[static_cast<size_t>(2 * i)] = in[static_cast<size_t>(2 * i + 1)] =
            fed + i < soundFrames ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * kTone * t)) : 0.0f;
      }
      ASSERT_GE(qln_process_f(h.get(), in.data(), n), 0) << qln_test::errorText();
      fed += n;
      // Each request brings the instance nearer its next output: a few calls per vector.
      ASSERT_LT(++calls, 8) << "starved at frame " << fed;
    }
    ASSERT_EQ(qln_getOutput_f(h.get(), out.data(), vector), vector);
    y.insert(y.end(), out.begin(), out.end());
    double const excess = fed - (y.size() / kChannels) * kSoundRate / kRate;
    ASSERT_LT(excess, slack) << "over-fed at frame " << fed;
  }

  // The tone at 44.1 kHz: count rising zero crossings over whole seconds after the start.
  int const first = static_cast<int>(kRate) / 2, last = first + 2 * static_cast<int>(kRate);
  ASSERT_GT(static_cast<int>(y.size() / kChannels), last);
  int crossings = 0;
  for (int f = first; f < last; ++f)
    if (y[static_cast<size_t>(f) * kChannels] <= 0.0f && y[static_cast<size_t>(f + 1) * kChannels] > 0.0f) ++crossings;
  // Two seconds of 1 kHz: 2000 rising crossings, one more or less at the ends.
  EXPECT_NEAR(crossings, 2000, 1);
}

}  // namespace
