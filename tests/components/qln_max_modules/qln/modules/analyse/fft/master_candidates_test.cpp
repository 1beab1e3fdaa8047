// The region masters marked once per frame against the rule walked bin by bin: ties, NaN, zero
// amplitudes, frame lengths off the lanes and regions of every width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qln/modules/analyse/fft/master_candidates.h"

namespace {
using QLN_NAMESPACE::MasterCandidates;

// The strongest inner bin of [pos, off] at a local minimum of d below e, as a walk over the bins
// finds it: the first inner bin is compared with e on its lower side.
int walked(std::vector<float> const& d, std::vector<float> const& amp, int stride, float e, int pos, int off) {
  int best = -1;
  float bestAmp = 0.0f;
  float left = e;
  for (int c = pos + 1; c <= off - 1; ++c) {
    float const here = d[c];
    bool const ok = here < e && here <= d[c + 1] && here <= left;
    left = here;
    if (ok && amp[c * stride] > bestAmp) {
      best = c;
      bestAmp = amp[c * stride];
    }
  }
  return best;
}

TEST(MasterCandidates, EveryRegionOfRandomFramesGetsTheMasterTheWalkFinds) {
  std::mt19937 rng(7);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  MasterCandidates marks;
  int const bins = 700;
  marks.prepare(bins);
  int checked = 0, found = 0;
  // Lengths below, at and off the lane widths and the row's words; a frame shorter than the last
  // must not see the last one's marks.
  for (int top : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 511, 698, 199, 5}) {
    for (int trial = 0; trial < 6; ++trial) {
      // Deviations on a coarse grid so that neighbours tie, some NaN; amplitudes with ties, zeros
      // and NaN, interleaved as a frame's may be.
      std::vector<float> d(top + 1), amp(2 * (top + 1));
      std::uniform_int_distribution<int> level(0, 5), strength(0, 3);
      for (float& x : d) x = level(rng) * 0.125f;
      for (float& a : amp) a = static_cast<float>(strength(rng));
      if (trial % 2) {
        for (int k = 0; k <= top; k += 5) d[k] = nan;
        for (int k = 1; k <= top; k += 7) amp[2 * k] = nan;
      }
      float const e = trial < 3 ? 0.4f : 0.6f;
      ASSERT_TRUE(marks.mark(d.data(), top, e));
      for (int pos = 0; pos <= top; ++pos)
        for (int off = pos; off <= top; off += (off - pos < 70 ? 1 : 37)) {
          int const want = walked(d, amp, 2, e, pos, off);
          ASSERT_EQ(marks.strongest(amp.data(), 2, pos, off), want) << "top " << top << " trial " << trial
                                                                    << " region " << pos << ".." << off;
          ++checked;
          found += want >= 0;
        }
    }
  }
  // The rows were exercised on both outcomes.
  EXPECT_GT(found, checked / 4);
  EXPECT_LT(found, checked);
}

// The deviations in lanes against one bin at a time, bit for bit: lengths around the lanes'
// width, rows starting off their alignment, NaN, infinite and signed zero frequencies.
TEST(MasterCandidates, DeviationsAreTheOneBinAtATimeBits) {
  namespace mc = QLN_NAMESPACE::master_candidates;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> hz(-100.0f, 22050.0f);
  float const NT = static_cast<float>(2048 / 44100.0);
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 1025, 2049}) {
    std::vector<float> f(n + 1), got(n + 1, 5.0f), want(n + 1, 5.0f);
    for (float& x : f) x = hz(rng);
    if (n > 4) {
      f[1] = std::numeric_limits<float>::quiet_NaN();
      f[2] = -0.0f;
      f[3] = std::numeric_limits<float>::infinity();
      f[n] = 0.0f;
    }
    // One past the start: the rows off their alignment, as a bin-one view would be.
    mc::deviations(f.data() + 1, got.data() + 1, n, NT);
    mc::deviationsPlain(f.data() + 1, want.data() + 1, 0, n, NT);
    ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * (n + 1)), 0) << n << " bins";
  }
}

TEST(MasterCandidates, AFrameLongerThanPreparedIsLeftToTheWalk) {
  MasterCandidates marks;
  marks.prepare(16);
  std::vector<float> d(17, 0.0f);
  EXPECT_TRUE(marks.mark(d.data(), 15, 1.0f));
  EXPECT_FALSE(marks.mark(d.data(), 16, 1.0f));
  MasterCandidates unprepared;
  EXPECT_FALSE(unprepared.mark(d.data(), 0, 1.0f));
}
}  // namespace
