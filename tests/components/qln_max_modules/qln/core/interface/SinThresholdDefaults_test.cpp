// The sinusoid thresholds a first set-up takes: at the player's default window sizes the
// ones built in, at other sizes a simulation of its own, kept for a rebuild.
#include <gtest/gtest.h>

#include "qln/core/qln_interface.h"
#include "qln/modules/analyse/fft/sin_threshold_cache.h"

using namespace QLN_NAMESPACE;

namespace {

// quillon.play~'s set-up: stereo, oversampling 4, blocks of 64, every preservation on.
QLN_handleS* playerHandle(int window, int fftOver) {
  return qln_init_cf_transform_sr(2, window, fftOver, 44100, 44100, 1200, 4.0, 64, 2 | 4 | 1 | 64 | 128, 0, 1);
}

TEST(SinThresholdTable, DefaultSetUpsTakeTheTableAndOthersSimulate) {
  for (int window : {1024, 2048, 4096}) {
    SCOPED_TRACE(window);
    size_t const before = keptSinThresholdCount();
    QLN_handleS* h = playerHandle(window, 0);
    ASSERT_NE(h, nullptr);
    qln_deinit(h);
    EXPECT_EQ(keptSinThresholdCount(), before) << "the set-up simulated instead of taking the table";
  }
  // A window off the defaults still simulates, and keeps what it found for a rebuild.
  size_t const before = keptSinThresholdCount();
  QLN_handleS* h = playerHandle(1500, 0);
  ASSERT_NE(h, nullptr);
  qln_deinit(h);
  EXPECT_EQ(keptSinThresholdCount(), before + 1);
}

}  // namespace
