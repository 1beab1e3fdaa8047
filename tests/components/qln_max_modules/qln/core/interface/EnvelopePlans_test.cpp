// A handle plans all of its envelope estimation's transforms when it is made, for the
// envelope alone and for the envelope with its minimum phase: running frames neither plans
// nor takes a plan from the locked global lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../test_support/ShippedCatalogue.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

class Library : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
    lf_set_plan_rigor(lf_PlanEstimate);
    qln_setquiet(1);
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Library);

constexpr int kRate = 44100, kBlock = 64;
// Long enough for the first envelopes (a window's look-ahead and the frame store).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSeconds = 0.2;
#else
constexpr double kSeconds = 0.5;
#endif

// Stereo output blocks of a voiced sound (220 Hz and its harmonics) at +300 cents.
class Render {
 public:
  explicit Render(QLN_handleS* h) : mHandle(h) { qln_set_transpose(h, 300); }
  bool run(double seconds) {
    std::vector<float>& in = mIn;
    std::vector<float>& out = mOut;
    for (long b = 0; b < static_cast<long>(seconds * kRate / kBlock); ++b) {
      while (qln_getOBufSize(mHandle) < kBlock) {
        int n = qln_getRequiredSampleFrames(mHandle, 0);
        if (n <= 0 || n > 4096) n = kBlock;
        for (int i = 0; i < n; ++i, ++mFrame) {
          double v = 0;
          for (int k = 1; k <= 8; ++k) v += std::sin(2 * M_PI * 220 * k * mFrame / kRate) / k;
          in[2 * i] = in[2 * i + 1] = static_cast<float>(0.2 * v);
        }
        if (qln_process_f(mHandle, in.data(), n) < 0) return false;
      }
      if (qln_getOutput_f(mHandle, out.data(), kBlock) != kBlock) return false;
    }
    return true;
  }

 private:
  QLN_handleS* mHandle;
  long mFrame = 0;
  std::vector<float> mIn = std::vector<float>(2 * 4096), mOut = std::vector<float>(2 * kBlock);
};

TEST(EnvelopePlans, FramesNeitherPlanNorTakeAPlanFromTheGlobalLists) {
  struct Case {
    char const* what;
    int flags;  // transposition 2, stereo 1, transients 4, wave form 64, envelope kept 128,
                // envelope scaling 0x200 with its phase 0x400
  } const cases[] = {
      {"envelope kept", 2 | 128},
      {"envelope with its phase", 2 | 128 | 0x200 | 0x400},
      {"every preservation and the phase", 1 | 2 | 4 | 64 | 128 | 0x200 | 0x400},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, kRate, kRate, 1200, 4.0, kBlock, c.flags, 0, 1);
    ASSERT_NE(h, nullptr);
    long const made = libfft::globalPlansMade<float>() + libfft::globalPlansMade<double>();
    Render render(h);
    ASSERT_TRUE(render.run(kSeconds));
    EXPECT_EQ(libfft::globalPlansMade<float>() + libfft::globalPlansMade<double>(), made) << "a plan was made late";
    long const floats = libfft::globalPlanTakes<float>(), doubles = libfft::globalPlanTakes<double>();
    ASSERT_TRUE(render.run(kSeconds));
    EXPECT_EQ(libfft::globalPlanTakes<float>(), floats);
    EXPECT_EQ(libfft::globalPlanTakes<double>(), doubles);
    qln_deinit(h);
  }
}

}  // namespace
