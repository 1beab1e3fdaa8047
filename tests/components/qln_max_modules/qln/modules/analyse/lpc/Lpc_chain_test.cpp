// The LPC analysis in its chain: steady frames of every road (own window or behind the front
// module, autocorrelation by sums or by FFT, the discrete all-pole fit, with stabilisation
// table, coefficient record and envelope scaling) allocate nothing and take no plan from the
// global lists.
#include <gtest/gtest.h>

#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "libfft/fft_plan_cache.h"
#include "lpc_test_support.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

TEST(LpcChain, SteadyFramesAllocateNothingAndTakeNoSharedPlan) {
  loadCatalogue();
  struct Case {
    char const* label;
    char const* type;
    int N, p;
    bool front, table, scaling;
  } const cases[] = {
      {"own window, sums", "lpc", 512, 30, false, false, false},
      {"own window, FFT, table and record", "lpc", 512, 60, false, true, false},
      {"front module, FFT, inverse", "lpc_inv", 512, 60, true, false, false},
      {"front module, table, general scaling", "lpc", 1024, 40, true, true, true},
      {"discrete all-pole, own window", "dap", 1024, 30, false, false, false},
      {"discrete all-pole, front module, table, inverse", "dap_inv", 512, 20, true, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    LpcRig rig;
    rig.build(c.type, c.N, {c.N / 2, c.N}, c.front, [&](ParametresAnalyseur& pa) {
      pa.mLpcOrder = std::to_string(c.p);
      pa.mDataOutFlagGiven = true;
      if (c.table) {
        pa.mStabAr.resize(2, 2);
        pa.mStabAr(0, 0) = 0, pa.mStabAr(1, 0) = 300;
        pa.mStabAr(0, 1) = 5000, pa.mStabAr(1, 1) = 600;
      }
      if (c.scaling) pa.mEnvScalPar = "1.5";
    });
    rig.time->fhead.mF0 = 150.0;
    std::vector<double> x = gaussianNoise(64 * 40 + c.N, 21, 0.01);
    for (int h = 1; h < 20; ++h) {
      std::vector<double> const partial = sine(150.0 * h, kLpcRate, static_cast<int>(x.size()), 0.3 / h);
      for (size_t n = 0; n < x.size(); ++n) x[n] += partial[n];
    }
    // Frames of both window lengths, as a varying window size cuts them.
    auto length = [&](int i) { return i % 3 == 0 ? c.N / 2 : c.N; };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.step(x, 64 * i, length(i), i), ISACTIV);
    long const takes = libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>();
    AllocationCounter counter;
    for (int i = 3; i < 40; ++i) ASSERT_EQ(rig.step(x, 64 * i, length(i), i), ISACTIV) << i;
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>(), takes);
    EXPECT_EQ(rig.out().fhead.mSpecInfo.size(), c.p + 1);
  }
}
