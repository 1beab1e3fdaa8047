// The region lists of a spectrum: a table of spectra with their maxima and bounds, every
// container instance and the way for plateau-free spectra agreeing on them, lists that carry
// nothing over, and the empty slice.

#include "qln/modules/peaks/getMinMaxLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

struct Lists {
  std::vector<int> maxima, minima;
  bool operator==(Lists const& o) const { return maxima == o.maxima && minima == o.minima; }
};

std::ostream& operator<<(std::ostream& os, Lists const& l) {
  os << "max [";
  for (int v : l.maxima) os << ' ' << v;
  os << " ] min [";
  for (int v : l.minima) os << ' ' << v;
  return os << " ]";
}

template <class Spectrum, class IntVector = LorvekVector<int>>
Lists run(Spectrum const& x, IntVector mins = IntVector(), IntVector maxs = IntVector()) {
  getMinMaxLists(x, mins, maxs);
  return {std::vector<int>(maxs.begin(), maxs.end()), std::vector<int>(mins.begin(), mins.end())};
}

template <class Spectrum>
Lists runNoiseWay(Spectrum const& x) {
  std::vector<int> turns;
  LorvekVector<int> mins(300, 7), maxs(300, 7);  // leftovers must not show through
  noiseRegionLists(x, turns, mins, maxs);
  return {std::vector<int>(maxs.begin(), maxs.end()), std::vector<int>(mins.begin(), mins.end())};
}

// The same values through every instance: contiguous vector, ranges, strided slices, both
// output list types, and the way for spectra without plateaus over a vector and slices of
// strides 1, 2 (amplitude/phase pairs) and 3. All must agree.
Lists runAll(std::vector<double> const& v) {
  int const n = static_cast<int>(v.size());
  LorvekVector<float> contiguous(n);
  std::vector<float> strided(2 * n + 1, -1.f), third(3 * n + 1, -1.f);
  std::vector<double> asDouble(v);
  for (int i = 0; i < n; ++i) contiguous[i] = strided[2 * i] = third[3 * i] = static_cast<float>(v[i]);
  Lists const first = run(contiguous);
  EXPECT_EQ(run<VectorRange<float>>(VectorRange<float>(contiguous.data(), n)), first);
  EXPECT_EQ(run<VectorRange<double>>(VectorRange<double>(asDouble.data(), n)), first);
  if (n > 0) {
    EXPECT_EQ(run<VectorSlice<float>>(VectorSlice<float>(strided.data(), n, 2)), first);
    EXPECT_EQ(runNoiseWay(VectorSlice<float>(contiguous.data(), n, 1)), first) << "stride 1";
    EXPECT_EQ(runNoiseWay(VectorSlice<float>(strided.data(), n, 2)), first) << "stride 2";
    EXPECT_EQ(runNoiseWay(VectorSlice<float>(third.data(), n, 3)), first) << "stride 3";
  }
  EXPECT_EQ((run<LorvekVector<float>, LorvekVectorDC<int>>(contiguous)), first);
  EXPECT_EQ(runNoiseWay(contiguous), first) << "vector";
  return first;
}

}  // namespace

TEST(GetMinMaxLists, SpectraAndTheirRegions) {
  struct Case {
    char const* what;
    std::vector<double> x;
    Lists expected;
  };
  std::vector<Case> const cases = {
      {"empty: lists not to be indexed with", {}, {{0}, {1, -1}}},
      {"one value", {4}, {{0}, {0, 0}}},
      {"two rising", {1, 2}, {{1}, {0, 1}}},
      {"two equal: the first", {2, 2}, {{0}, {0, 1}}},
      {"three, middle above both: listed once", {0, 1, 0}, {{1}, {1, 1}}},
      {"three, equal end: the start plateau reaches the last bin", {0, 1, 1}, {{1}, {1, 1}}},
      {"three, middle below: no maximum", {2, 1, 3}, {{1}, {1, 2}}},
      {"(0, 1, 0, 0)", {0, 1, 0, 0}, {{1}, {1, 2}}},
      {"rising", {0, 1, 2, 3, 4, 5, 6, 7}, {{6}, {1, 6}}},
      {"falling", {9, 8, 7, 6, 5, 4, 3, 2}, {{1}, {1, 6}}},
      {"flat: the middle", {3, 3, 3, 3, 3, 3, 3, 3}, {{3}, {1, 6}}},
      {"plateau 5..8", {0, 1, 2, 3, 4, 9, 9, 9, 9, 3, 2, 1, 0, 0}, {{6}, {1, 12}}},
      {"two peaks and the bound between", {0, 1, 5, 1, 0, 3, 7, 2, 0, 0}, {{2, 6}, {1, 4, 8}}},
      {"end plateau after a rise: no maximum", {0, 1, 2, 2, 2, 2, 2, 2}, {{4}, {1, 7}}},
      {"valley plateau: its middle bounds", {0, 5, 1, 1, 1, 6, 0, 0}, {{1, 5}, {1, 3, 6}}},
      {"a later minimum replaces an earlier one", {0, 5, 2, 3, 1, 6, 0, 0}, {{1, 3, 5}, {1, 2, 4, 6}}},
      {"plateau start running to a fall", {0, 4, 4, 4, 1, 0, 2, 0}, {{2, 6}, {1, 5, 6}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Lists const got = runAll(c.x);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(GetMinMaxLists, ResultsNeverDependOnTheListsPassedIn) {
  // An end plateau after a rise is where stale entries could show through.
  std::vector<float> v = {0, 1, 5, 1, 0, 3, 3, 3, 3, 3};
  LorvekVector<float> x(static_cast<int>(v.size()));
  for (int i = 0; i < x.size(); ++i) x[i] = v[i];
  Lists const fresh = run(x);
  for (int fill : {-7, 0, 3, 99}) {
    LorvekVector<int> mins(40), maxs(40);
    for (int k = 0; k < 40; ++k) mins[k] = maxs[k] = fill + k;
    EXPECT_EQ(run(x, mins, maxs), fresh) << fill;
    LorvekVector<int> shortMins(1), shortMaxs(1);
    shortMins[0] = shortMaxs[0] = fill;
    EXPECT_EQ(run(x, shortMins, shortMaxs), fresh) << fill;
  }
}

TEST(GetMinMaxLists, RandomSpectraInterleaveAndEveryMaximumIsALocalTop) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 4);  // few levels: many plateaus
  for (int trial = 0; trial < 400; ++trial) {
    int const n = 3 + trial % 61;
    std::vector<double> v(n);
    for (double& e : v) e = level(rng);
    Lists const l = runAll(v);
    ASSERT_EQ(l.minima.size(), l.maxima.size() + 1);
    bool const none = l.maxima.size() == 1 && l.minima == std::vector<int>{1, n - 1};
    for (size_t k = 0; k < l.maxima.size() && !none; ++k) {
      int const m = l.maxima[k];
      ASSERT_GE(m, 1);
      ASSERT_LE(m, n - 2);
      EXPECT_LE(l.minima[k], m);
      EXPECT_GE(l.minima[k + 1], m);
      if (m > 1) {
        EXPECT_GE(v[m], v[m - 1]);  // a top or a plateau's middle (bin 0 is never looked at)
      }
      if (k > 0) {
        EXPECT_LT(l.maxima[k - 1], m);
      }
    }
  }
}

// Noise-like spectra of analysis sizes, no two neighbours equal: the lists follow from their
// definition alone. Bin 1 is a top when it tops bin 2, bins 2 to n - 3 when they top both
// neighbours, bin n - 2 when it tops bin n - 3 (a top listed once); each bound before a top is the last bin between
// it and the previous top that lies below both neighbours, the first bound is 1, the last n - 2.
TEST(GetMinMaxLists, SpectraWithoutPlateausListEveryTopAndTheLastLowBeforeIt) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> level(0.f, 1.f);
  for (int n : {3, 4, 5, 8, 33, 257, 513, 1025, 2049}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> v(n);
      for (int i = 0; i < n; ++i) {
        do v[i] = level(rng) * (trial % 2 ? 1.f : 1e-3f * (1 + i % 7));
        while (i > 0 && v[i] == v[i - 1]);
      }
      int const last = n - 2;
      Lists expected{{}, {1}};
      int low = 0;
      for (int i = 1; i <= last; ++i) {
        bool const top = (i == 1 && v[1] > v[2]) || (i == last && v[last] > v[last - 1]) ||
                         (i > 1 && i < last && v[i] > v[i - 1] && v[i] > v[i + 1]);
        if (i > 1 && i < last && v[i] < v[i - 1] && v[i] < v[i + 1]) low = i;
        if (top && (expected.maxima.empty() || expected.maxima.back() != i)) {
          if (!expected.maxima.empty()) expected.minima.push_back(low);
          expected.maxima.push_back(i);
          low = 0;
        }
      }
      expected.minima.push_back(last);
      if (expected.maxima.empty()) expected = {{n / 2}, {1, n - 1}};
      SCOPED_TRACE("n " + std::to_string(n) + ", trial " + std::to_string(trial));
      EXPECT_EQ(runAll(v), expected);
    }
  }
}

TEST(GetMinMaxLists, DoubleSpectraClassifyTheirBinsAfterFloatRounding) {
  // Bin 4 tops its neighbours by 1e-12, which no float can hold: it is no maximum. The plateau
  // scan from bin 3 compares doubles, sees bin 4 differ and ends there without a maximum.
  std::vector<double> v = {0, 2, 0, 1, 1 + 1e-12, 1, 0, 0};
  EXPECT_EQ(run<VectorRange<double>>(VectorRange<double>(v.data(), 8)), (Lists{{1}, {1, 6}}));
}

TEST(GetMinMaxLists, AnEmptySliceIsAnError) {
  LorvekVector<int> mins, maxs;
  VectorSlice<float> empty;
  try {
    getMinMaxLists(empty, mins, maxs);
    FAIL() << "no error";
  } catch (lorvek::error const& e) {
    EXPECT_NE(std::string(e.what()).find("min/max_elem called for empty vector \n"), std::string::npos) << e.what();
  }
  EXPECT_NE(std::string(version_getminmaxlist()), "");
}

// Amplitude/phase pairs of noise with two equal neighbours or a NaN placed at every analysed
// bin in turn, inside the groups of four and at their seams: the plateau-free way must notice
// and give the general lists.
TEST(GetMinMaxLists, PairsWithAPlateauOrNaNAnywhereGetTheGeneralLists) {
  int const n = 37;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> level(0.f, 1.f);
  std::vector<float> noise(n);
  for (float& a : noise) a = level(rng);
  float const nan = std::nanf("");
  for (bool plateau : {true, false})
    for (int at = 1; at <= n - 3; ++at) {
      std::vector<float> pairs(2 * n, 0.5f);
      for (int k = 0; k < n; ++k) pairs[2 * k] = noise[k];
      pairs[2 * at] = plateau ? pairs[2 * (at + 1)] : nan;
      VectorSlice<float> const amp(pairs.data(), n, 2);
      SCOPED_TRACE(std::string(plateau ? "plateau" : "NaN") + " at " + std::to_string(at));
      EXPECT_EQ(runNoiseWay(amp), run(amp));
    }
}

// Plateau-free noise of every length around the groups of four and eight bins, as plain
// amplitudes and as pairs, starting anywhere in memory: the quick way lists what the general
// one does.
TEST(GetMinMaxLists, NoiseOfEveryLengthAndStartGetsTheGeneralLists) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> level(0.f, 1.f);
  for (int n = 8; n <= 41; ++n)
    for (int stride : {1, 2})
      for (int offset = 0; offset < 4; ++offset) {
        std::vector<float> buffer(static_cast<size_t>(stride * n + offset), 0.25f);
        float* const x = buffer.data() + offset;
        for (int k = 0; k < n; ++k) {
          float a;
          do a = level(rng);
          while (k > 0 && a == x[stride * (k - 1)]);
          x[stride * k] = a;
        }
        VectorSlice<float> const amp(x, n, stride);
        SCOPED_TRACE("bins " + std::to_string(n) + ", stride " + std::to_string(stride) + ", offset " +
                     std::to_string(offset));
        EXPECT_EQ(runNoiseWay(amp), run(amp));
      }
}
