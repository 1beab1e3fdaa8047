// Two transformation handles fed different sounds in two threads at once give, each, the
// output it gives alone: no state is shared between instances.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "../HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr int kFrames = 44100 / 2;

// Ten harmonics falling as 1/k, the same in both channels, plus noise drawn anew for each sample
// of each channel, so the channels differ slightly. The fixed seed gives the same input on each
// run.
std::vector<float> tone(double f0, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> x(kFrames * kChannels);
  for (int i = 0; i < kFrames; ++i)
    for (int c = 0; c < kChannels; ++c) {
      double v = 0.0;
      for (int k = 1; k <= 10; ++k) v += 0.05 / k * std::sin(2.0 * M_PI * f0 * k * i / 44100.0);
      x[i * kChannels + c] = static_cast<float>(v) + noise(gen);
    }
  return x;
}

HostResult transform(std::vector<float> const& x, double stretch, double cents) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  // A failed set-up comes back as an empty output with the error text, which the test's checks on
  // error then show.
  if (!h) return {{}, qln_test::errorText()};
  qln_set_stretch(h, stretch);
  qln_set_transpose(h, cents);
  // The block count follows the stretched length: at 1.5 the 22050 input frames become 33075, and
  // the integer division drops a last partial block.
  HostResult r = hostRun(h, x, static_cast<int>(stretch * kFrames) / kVector);
  qln_deinit(h);
  return r;
}

TEST(TwoHandles, AtOnceGiveWhatEachGivesAlone) {
  // Pitch, seed, stretch and transposition all differ between the two, so state leaking from one
  // handle to the other would change the samples.
  std::vector<float> const a = tone(220.0, 1), b = tone(311.0, 2);
  HostResult const aloneA = transform(a, 1.5, 300.0), aloneB = transform(b, 0.75, -500.0);
  ASSERT_EQ(aloneA.error, "");
  ASSERT_EQ(aloneB.error, "");
  HostResult togetherA, togetherB;
  std::thread ta([&] { togetherA = transform(a, 1.5, 300.0); });
  std::thread tb([&] { togetherB = transform(b, 0.75, -500.0); });
  ta.join();
  tb.join();
  EXPECT_EQ(togetherA.error, "");
  EXPECT_EQ(togetherB.error, "");
  // Vector equality asks for the same length and exactly equal samples. EXPECT_TRUE keeps a
  // failure from printing the whole vectors.
  EXPECT_TRUE(togetherA.out == aloneA.out);
  EXPECT_TRUE(togetherB.out == aloneB.out);
}
}  // namespace
