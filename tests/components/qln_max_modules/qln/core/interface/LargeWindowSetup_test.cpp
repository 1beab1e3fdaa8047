// Handles of very large windows with the library's default planning: set-up must not grow
// with the planner's measuring, so a window of 2^20 sets up at all.
#include <gtest/gtest.h>

#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/qln_interface.h"

namespace {

// The library as a host starts it: the planning rigor is left at its default.
class DefaultPlanning : public testing::Environment {
  void SetUp() override {
    QLN_NAMESPACE::initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new DefaultPlanning);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWindow = 1 << 16;
#else
constexpr int kWindow = 1 << 20;
#endif

TEST(LargeWindowSetup, AHandleOfTheLargestWindowIsMadeWithTheDefaultPlanning) {
  qln_setquiet(1);
  QLN_handleS* h = qln_init_cf_transform_sr(1, kWindow, 0, 44100, 44100, 1200, 4.0, 64, 2, 0, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(qln_getWindowSize(h, 0), kWindow);
  EXPECT_EQ(qln_getFFTSize(h, 0), kWindow);
  qln_deinit(h);
}

}  // namespace
