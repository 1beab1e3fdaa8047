// After connection a step of the f0 analysis with the rater and both smoothing lines allocates
// nothing: records, queue entries, rating windows and output vectors are all made before.
#include <gtest/gtest.h>

#include "../../../test_support/CountingAllocator.h"
#include "F0Engine.h"

using namespace f0test;

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// Feeds `x` in blocks of 512, reading every output, and expects no allocation after the first
// 0.2 s; then shuts `h` down.
void expectNoAllocationAfterWarmUp(P_handle* h, std::vector<float> const& x, double sr) {
  std::vector<F0Info> buf(64);
  auto block = [&](size_t i) {
    EXPECT_GE((process<float const, float const>(h, x.data() + i, 512, nullptr, 0)), 0);
    while (getOutput(h, buf.data(), static_cast<int>(buf.size()), nullptr) > 0) {
    }
  };
  size_t const warm = size_t(0.2 * sr);
  for (size_t i = 0; i < warm; i += 512) block(i);
  qln_test::AllocationCounter counter;
  for (size_t i = warm; i + 512 <= x.size(); i += 512) block(i);
  EXPECT_EQ(counter.count(), 0);
  shutdown(h);
}
}  // namespace

TEST(F0Allocation, StepsWithRaterAndSmoothingAllocateNothing) {
  for (char const* options : {"", "wsm=5,C,Csm=5", "sm=3,Cfil=0.2", "M0.26,C", "dip,C", "vi", "n=3", "Cdem,sm=5,Csm=3"}) {
    SCOPED_TRACE(options);
    Settings s;
    s.options = options;
    P_handle* h = start(s);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    // A tone whose f0 glides across bands, then noise, then silence: every rating path.
    std::vector<float> x = harmonicTone(150, 20, s.sr, 1.0);
    std::vector<float> glide = harmonicTone(600, 5, s.sr, 0.5);
    std::vector<float> noise = whiteNoise(s.sr, 0.5, 3);
    x.insert(x.end(), glide.begin(), glide.end());
    x.insert(x.end(), noise.begin(), noise.end());
    x.insert(x.end(), size_t(0.5 * s.sr), 0.0f);
    expectNoAllocationAfterWarmUp(h, x, s.sr);
  }
}

// Demodulating the frames of a vibrato resamples each along its f0 track: the resampler, its
// frame and its segment records are made at connection too.
TEST(F0Allocation, DemodulatedVibratoFramesAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // One option set under the sanitizers: the same steps, seconds slower.
  char const* const sets[] = {"Cdem"};
#else
  char const* const sets[] = {"Cdem", "Cdem,Cwf=8,Cnp=4,Csm=3"};
#endif
  for (char const* options : sets) {
    SCOPED_TRACE(options);
    Settings s;
    s.options = options;
    P_handle* h = start(s);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    std::vector<float> const x = vibratoVowel(220, 6, 100, s.sr, 1.0);
    expectNoAllocationAfterWarmUp(h, x, s.sr);
  }
}
