// The locking of bins to their masters eight gathered at once against one bin at a time: the same
// bits for every bin, with masters that follow masters, broken codes, strided phases, tails, and
// phases at wrap ties, far beyond 2^23 turns, zeros of both signs and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "qln/modules/synthese/master_locks.h"

using namespace QLN_NAMESPACE;
using qlntest::bits;

namespace {

struct Case {
  char const* name;
  int bins;
  int stride;
  int begin;     // first bin locked
  int endCut;    // bins left out at the end of the codes
  int topCut;    // phases fewer than codes
  int chains;    // one master in `chains` follows a master itself (0: none)
  int broken;    // one code in `broken` points outside the phases (0: none)
  bool special;  // phases at wrap ties, huge, signed zeros, NaN
  float s;
};

// Codes as the analysis makes them: runs of bins around a peak pointing at it, some peaks
// following a neighbour peak, a few codes pointing off either end.
std::vector<signed char> makeMarks(Case const& c, std::mt19937& rng) {
  std::vector<signed char> marks(c.bins, 0);
  std::uniform_int_distribution<int> width(0, 9), gap(1, 12), pick(0, 1 << 20);
  int peak = gap(rng);
  while (peak < c.bins) {
    int const lo = peak - width(rng), hi = peak + width(rng);
    for (int k = std::max(lo, 0); k <= hi && k < c.bins; ++k)
      if (k != peak) marks[k] = static_cast<signed char>(peak - k);
    if (c.chains && pick(rng) % c.chains == 0 && peak > 2) marks[peak] = static_cast<signed char>(-1 - pick(rng) % 3);
    peak = hi + gap(rng) + 1;
  }
  if (c.broken)
    for (int k = 0; k < c.bins; ++k)
      if (pick(rng) % c.broken == 0) marks[k] = static_cast<signed char>(k < c.bins / 2 ? -k - 1 - pick(rng) % 5 : 127);
  return marks;
}

std::vector<float> makePhases(int n, bool special, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-20.0f, 20.0f);
  std::vector<float> p(n);
  for (float& v : p) v = u(rng);
  if (special) {
    float const odd[] = {0.0f,
                         -0.0f,
                         kPiF,
                         -kPiF,
                         static_cast<float>(3 * M_PI),
                         std::nextafter(static_cast<float>(5 * M_PI), 0.0f),
                         6.0e7f,  // 2^23 to 2^24 turns, where adding 2^23 would round
                         -9.1e7f,
                         1e9f,
                         -3e12f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (int k = 0; k < n; k += 3) p[k] = odd[(k / 3) % 12];
  }
  return p;
}

}  // namespace

TEST(MasterLocks, EightLanesLockEveryBinAsOneAtATime) {
  if (!master_locks::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  Case const cases[] = {
      {"plain runs", 513, 1, 0, 0, 0, 0, 0, false, 1.0f},
      {"interleaved phases", 1025, 2, 0, 0, 0, 0, 0, false, 1.0f},
      {"masters following masters", 1025, 2, 0, 0, 0, 2, 0, false, 1.0f},
      {"all chained, backwards", 300, 2, 0, 0, 0, 1, 0, false, -1.0f},
      {"broken codes", 777, 1, 0, 0, 0, 4, 9, false, 1.0f},
      {"from a later bin, short end", 1025, 2, 37, 13, 0, 3, 0, false, 1.0f},
      {"fewer phases than codes", 600, 2, 5, 0, 71, 3, 11, false, 1.0f},
      {"special phases", 1025, 2, 0, 0, 0, 3, 0, true, 1.0f},
      {"tails", 23, 1, 1, 2, 0, 2, 0, true, -1.0f},
  };
  std::mt19937 rng(17);
  for (Case const& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
      std::vector<signed char> const marks = makeMarks(c, rng);
      int const top = c.bins - c.topCut, end = std::min(c.bins - c.endCut, top);
      std::vector<float> const pha = makePhases(c.bins * c.stride, c.special, rng);
      std::vector<float> want = makePhases(top, c.special, rng), got = want;
      master_locks::lockPlain(want.data(), pha.data(), c.stride, marks.data(), c.begin, end, top, c.s);
      master_locks::lock(got.data(), pha.data(), c.stride, marks.data(), c.begin, end, top, c.s, true);
      int wrong = 0;
      for (int k = 0; k < top; ++k) {
        bool const same = std::isnan(want[k]) ? std::isnan(got[k]) : bits(want[k]) == bits(got[k]);
        if (!same && ++wrong <= 3) ADD_FAILURE() << "bin " << k << ": " << want[k] << " vs " << got[k];
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// The split before the joint pass of coupled channels, eight at once against one at a time: a
// follower of a master with an inter-channel code leaves its difference, the others are locked;
// codes end before, at and after the last bins' masters, so the last three codes are read too.
TEST(MasterLocks, EightLanesSplitEveryBinAsOneAtATime) {
  if (!master_locks::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  struct Split {
    char const* name;
    Case base;
    int codesCut;  // inter-channel codes fewer than bins
    int coded;     // one bin in `coded` has an inter-channel code
  };
  Split const cases[] = {
      {"interleaved phases", {"", 1025, 2, 0, 0, 0, 3, 0, false, 1.0f}, 0, 3},
      {"few codes", {"", 777, 1, 0, 0, 0, 2, 9, false, 1.0f}, 500, 2},
      {"codes end among the masters", {"", 600, 2, 0, 13, 41, 3, 11, true, -1.0f}, 45, 1},
      {"every master coded", {"", 300, 2, 0, 0, 0, 1, 0, false, 1.0f}, 0, 1},
      {"tails", {"", 29, 1, 0, 2, 0, 2, 0, true, -1.0f}, 3, 2},
  };
  std::mt19937 rng(23);
  for (Split const& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
      Case const& b = c.base;
      std::vector<signed char> const marks = makeMarks(b, rng);
      int const nCodes = b.bins - c.codesCut;
      std::vector<unsigned char> codes(nCodes);
      std::uniform_int_distribution<int> pick(0, 1 << 20);
      for (unsigned char& v : codes) v = pick(rng) % c.coded == 0 ? static_cast<unsigned char>(pick(rng) % 2 ? 1 : 255) : 0;
      int const top = b.bins - b.topCut, end = std::min({b.bins - b.endCut, top, nCodes});
      std::vector<float> const pha = makePhases(b.bins * b.stride, b.special, rng);
      std::vector<float> want = makePhases(top, b.special, rng), got = want;
      std::vector<float> wantDiff(nCodes, -7.0f), gotDiff = wantDiff;
      master_locks::splitPlain(want.data(), wantDiff.data(), pha.data(), b.stride, marks.data(), codes.data(), nCodes,
                               0, end, top, b.s);
      master_locks::split(got.data(), gotDiff.data(), pha.data(), b.stride, marks.data(), codes.data(), nCodes, 0, end,
                          top, b.s, true);
      auto same = [](float x, float y) { return std::isnan(x) ? std::isnan(y) : bits(x) == bits(y); };
      int wrong = 0;
      for (int k = 0; k < top; ++k)
        if (!same(want[k], got[k]) && ++wrong <= 3) ADD_FAILURE() << "phase " << k << ": " << want[k] << " vs " << got[k];
      for (int k = 0; k < nCodes; ++k)
        if (!same(wantDiff[k], gotDiff[k]) && ++wrong <= 3)
          ADD_FAILURE() << "difference " << k << ": " << wantDiff[k] << " vs " << gotDiff[k];
      EXPECT_EQ(wrong, 0);
    }
  }
}

// The pass does what it is for: a follower takes its master's phase plus the analysed
// difference, wrapped; a bin that follows none, or whose master lies outside the phases, keeps
// its own.
TEST(MasterLocks, AFollowerTakesItsMastersPhasePlusTheAnalysedDifference) {
  for (bool avx2 : {false, master_locks::avx2Available()}) {
    SCOPED_TRACE(avx2 ? "eight lanes" : "one at a time");
    int const n = 40;
    std::vector<signed char> marks(n, 0);
    std::vector<float> pha(n), ph(n);
    for (int k = 0; k < n; ++k) {
      pha[k] = 0.1f * k;
      ph[k] = 3.0f + 0.01f * k;
    }
    for (int k = 1; k < 20; ++k) marks[k] = static_cast<signed char>(-k);  // all follow bin 0
    marks[25] = 100;                                                       // master beyond the phases
    master_locks::lock(ph.data(), pha.data(), 1, marks.data(), 0, n, n, 1.0f, avx2);
    for (int k = 1; k < 20; ++k) {
      double const expect = std::remainder(3.0 + 0.1 * k, 2 * M_PI);
      EXPECT_NEAR(ph[k], expect, 1e-5) << "bin " << k;
    }
    EXPECT_EQ(ph[0], 3.0f);
    EXPECT_EQ(ph[25], 3.0f + 0.01f * 25);
    EXPECT_EQ(ph[30], 3.0f + 0.01f * 30);
  }
}
