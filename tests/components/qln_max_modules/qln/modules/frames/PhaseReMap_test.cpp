// Frequency unwrapping around peaks and phase re-mapping of moved peak regions, including
// peaks at the ends of the spectrum, which must not reach outside the frame's vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {
// A frame of FFT size 256: 129 bins, one sinusoid value per bin below N/2.
struct Frame {
  Frame() : f(258, 0x400) {
    f.fhead.mBinOffsets.resize(129, 0);
    f.mvOriCplx_Sin.resize(128, cplx<float>(0.0f, 0.0f));
  }
  // A peak at bin p covering [a, b), moved by o bins; peaks are added in ascending order,
  // each region starting where the one before ends.
  void peak(int p, int a, int b, int o, bool sinusoid = true) {
    f.mMaxPos.push_back(p);
    if (f.mPeakBorders.empty() || f.mPeakBorders.back() != a) f.mPeakBorders.push_back(a);
    f.mPeakBorders.push_back(b);
    if (o) for (int j = a; j < b && j < 129; ++j) f.fhead.mBinOffsets[j] = o;
    if (sinusoid && p < 128) f.mvOriCplx_Sin[p] = cplx<float>(1.0f, 0.0f);
  }
  DataFrameAna f;
};

void setFre(DataFrameAna& f, std::vector<float> const& v) {
  f.mFre.resize(static_cast<int>(v.size()));
  for (int i = 0; i < f.mFre.size(); ++i) f.mFre[i] = v[i];
}

// Sample rate 1000 Hz, hop 10: ambiguity step F = 100 Hz; FFT size 64: W = 3.2 bins.
DataFrameAna unwrapFrame(std::vector<float> const& fre, std::vector<int> const& maxima, std::vector<int> const& minima,
                         std::vector<int> const& borders) {
  DataFrameAna f(66, 0x400);
  f.fhead.mSampleRate = 1000.0;
  f.fhead.mInFrameStep = -10.0;
  setFre(f, fre);
  for (int m : maxima) f.mMaxPos.push_back(m);
  for (int m : minima) f.mMinPos.push_back(m);
  for (int b : borders) f.mPeakBorders.push_back(b);
  return f;
}
}  // namespace

TEST(UnwrapFreqs, AliasedBinsOfAWideRegionAreShiftedBack) {
  std::vector<float> fre(33, 150.0f);
  fre[6] = 50.0f;    // aliased down: 100 Hz jump left of the peak
  fre[5] = 0.0f;     // a second bin further down: corrected once per bin as well
  fre[13] = 250.0f;  // aliased up, right of the peak
  fre[3] = 0.0f;     // outside the region
  DataFrameAna f = unwrapFrame(fre, {10}, {4}, {4, 17});
  f.unwrapFreqs(64);
  EXPECT_EQ(f.mFre[6], 150.0f);
  EXPECT_EQ(f.mFre[5], 100.0f);  // 150 - 0 > 50: one step of F
  EXPECT_EQ(f.mFre[13], 150.0f);
  EXPECT_EQ(f.mFre[3], 0.0f);
}

TEST(UnwrapFreqs, AJumpEqualToTheToleranceStays) {
  std::vector<float> fre(33, 150.0f);
  fre[8] = 100.0f;  // tolerance is |0| + F/2 = 50: exactly equal, not corrected
  fre[12] = 200.0f;
  DataFrameAna f = unwrapFrame(fre, {10}, {4}, {4, 17});
  f.unwrapFreqs(64);
  EXPECT_EQ(f.mFre[8], 100.0f);
  EXPECT_EQ(f.mFre[12], 200.0f);
}

TEST(UnwrapFreqs, NarrowRegionsReassignedFramesAndALeadingMinimumAreLeftAlone) {
  std::vector<float> fre(33, 150.0f);
  fre[8] = 0.0f;
  {
    DataFrameAna f = unwrapFrame(fre, {10}, {7}, {7, 14});  // 3 bins each side, W = 3.2
    f.unwrapFreqs(64);
    EXPECT_EQ(f.mFre[8], 0.0f);
  }
  {
    DataFrameAna f = unwrapFrame(fre, {10}, {4}, {4, 17});
    f.fhead.mReassignedFreqs = true;
    f.unwrapFreqs(64);
    EXPECT_EQ(f.mFre[8], 0.0f);
  }
  {
    // The first maximum sits on the first minimum: the second peak is the first treated.
    fre[20] = 50.0f;
    DataFrameAna f = unwrapFrame(fre, {4, 24}, {4}, {4, 17, 30});
    f.unwrapFreqs(64);
    EXPECT_EQ(f.mFre[8], 0.0f);
    EXPECT_EQ(f.mFre[20], 150.0f);
  }
}

TEST(UnwrapFreqs, ARegionSideIsUnwrappedOnlyWhenItIsWiderThanHalfTheWindowInHops) {
  // W = fftSize / 20 bins (hop 10): whole and fractional, each side one bin short of, at and
  // past it; the side's far bin is aliased and corrected only past W.
  struct Case {
    int fftSize, width;
    bool corrected;
  };
  Case const cases[] = {{80, 3, false}, {80, 4, false}, {80, 5, true},  {64, 3, false}, {64, 4, true},
                        {60, 2, false}, {60, 3, false}, {60, 4, true},  {100, 5, false}, {100, 6, true}};
  for (Case const& c : cases)
    for (bool left : {true, false}) {
      SCOPED_TRACE("fft size " + std::to_string(c.fftSize) + ", width " + std::to_string(c.width) +
                   (left ? ", left" : ", right"));
      std::vector<float> fre(33, 150.0f);
      int const p = 12;
      int const a = left ? p - c.width : p, b = left ? p + 1 : p + 1 + c.width;
      int const far = left ? a : b - 1;
      fre[far] = left ? 50.0f : 250.0f;
      DataFrameAna f = unwrapFrame(fre, {p}, {0}, {a, b});
      f.unwrapFreqs(c.fftSize);
      EXPECT_EQ(f.mFre[far], c.corrected ? 150.0f : fre[far]);
    }
}

TEST(UnwrapFreqs, PeaksOnTheFirstAndLastBinStayInsideTheFrequencies) {
  std::vector<float> fre(33, 150.0f);
  fre[5] = 250.0f;
  fre[27] = 50.0f;
  DataFrameAna f = unwrapFrame(fre, {0, 32}, {}, {0, 16, 33});
  f.unwrapFreqs(64);
  EXPECT_EQ(f.mFre[5], 150.0f);
  EXPECT_EQ(f.mFre[27], 150.0f);
}

TEST(PrepPhaseReMap, HarmonicFormRecordsTheOffsetOfEachHarmonic) {
  Frame fr;
  fr.f.fhead.mF0 = 100.0;
  fr.peak(50, 45, 55, 5);
  LorvekVectorDC<int> map;
  fr.f.prepPhaseReMap(map, 10.0f);
  ASSERT_EQ(map.size(), 129);
  EXPECT_EQ(map[0], -1);
  EXPECT_EQ(map[5], -5);
  for (int i = 1; i < 129; ++i) {
    if (i != 5) {
      EXPECT_EQ(map[i], 0) << i;
    }
  }
}

TEST(PrepPhaseReMap, BinFormCoversTheMovedRegion) {
  Frame fr;
  fr.peak(44, 40, 50, 3);
  fr.peak(70, 60, 75, 4, false);  // no sinusoid in its bin: skipped
  LorvekVectorDC<int> map;
  map.resize(7, 9);
  fr.f.prepPhaseReMap(map, 10.0f);
  ASSERT_EQ(map.size(), 129);
  for (int i = 0; i < 129; ++i) EXPECT_EQ(map[i], (i >= 43 && i <= 52) ? -3 : 0) << i;
}

TEST(PrepPhaseReMap, RefusesFramesWithoutSinusoidalPart) {
  DataFrameAna f(258, 0x400);
  LorvekVectorDC<int> map;
  try {
    f.prepPhaseReMap(map, 10.0f);
    FAIL();
  } catch (InternalError const& e) {
    EXPECT_STREQ(e.what(), "Quillon::InternalError::prepPhaseReMap:: mvOriCplx_Sin is empty.");
  }
  LorvekVector<float> phases(129, 0.0f), work;
  EXPECT_THROW(f.reMapPhaseBins(map, phases, work, 10.0f), InternalError);
}

TEST(ReMapPhaseBins, RegionsFetchTheirPhasesFromWhereTheyLay) {
  Frame ref;
  ref.peak(44, 40, 50, 3);
  LorvekVectorDC<int> map;
  ref.f.prepPhaseReMap(map, 10.0f);

  Frame cur;
  cur.peak(20, 18, 23, 2);         // no map entry there: fetched from 2 bins up
  cur.peak(30, 23, 43, 1, false);  // zero sinusoid value: skipped
  cur.peak(45, 43, 48, 3);         // offset + map entry = 0: unchanged
  LorvekVectorDC<float> phases;
  phases.resize(129);
  for (int i = 0; i < 129; ++i) phases[i] = static_cast<float>(i);
  phases.set_column(true);
  LorvekVector<float> work;
  cur.f.reMapPhaseBins(map, phases, work, 10.0f);
  ASSERT_EQ(phases.size(), 129);
  EXPECT_TRUE(phases.is_column());
  for (int i = 0; i < 129; ++i) {
    float const expected = (i >= 18 && i <= 22) ? static_cast<float>(i + 2) : static_cast<float>(i);
    EXPECT_EQ(phases[i], expected) << i;
  }
}

TEST(ReMapPhaseBins, HarmonicReMappingUsesTheReferenceHarmonics) {
  Frame ref;
  ref.f.fhead.mF0 = 100.0;
  ref.peak(50, 45, 55, 5);
  LorvekVectorDC<int> map;
  ref.f.prepPhaseReMap(map, 10.0f);

  Frame cur;
  cur.f.fhead.mF0 = 100.0;
  cur.peak(50, 45, 55, 7);  // d = 7 - 5 = 2
  LorvekVector<float> phases(129, 0.0f), work;
  for (int i = 0; i < 129; ++i) phases[i] = static_cast<float>(i);
  cur.f.reMapPhaseBins(map, phases, work, 10.0f);
  for (int i = 0; i < 129; ++i) EXPECT_EQ(phases[i], (i >= 45 && i < 55) ? i + 2.0f : static_cast<float>(i)) << i;
}

TEST(ReMapPhaseBins, APeakOnTheNyquistBinIsSkipped) {
  Frame cur;
  cur.peak(10, 8, 12, 1);
  cur.peak(128, 12, 129, -2);  // the sinusoidal part has no entry for bin N/2
  LorvekVectorDC<int> map;
  map.resize(129, 0);
  LorvekVector<float> phases(129, 0.0f), work;
  for (int i = 0; i < 129; ++i) phases[i] = static_cast<float>(i);
  cur.f.reMapPhaseBins(map, phases, work, 10.0f);
  EXPECT_EQ(phases[124], 124.0f);
  EXPECT_EQ(phases[9], 10.0f);
  cur.f.prepPhaseReMap(map, 10.0f);
  EXPECT_EQ(map[125], 0);
}

TEST(ReMapPhaseBins, AScratchSharingThePhasesStillReadsTheOriginalPhases) {
  // The second region fetches from bins the first one rewrites: both must read the phases
  // as they were, also when the caller's scratch is a sharing copy of the phases.
  Frame cur;
  cur.peak(20, 18, 23, 2);
  cur.peak(25, 23, 28, -3);
  LorvekVectorDC<int> map;
  map.resize(129, 0);
  LorvekVector<float> phases(129, 0.0f);
  for (int i = 0; i < 129; ++i) phases[i] = static_cast<float>(i);
  LorvekVector<float> work = phases;  // shares the storage
  ASSERT_EQ(work.data(), phases.data());
  cur.f.reMapPhaseBins(map, phases, work, 10.0f);
  for (int i = 0; i < 129; ++i) {
    float const expected = i >= 18 && i < 23 ? i + 2.0f : i >= 23 && i < 28 ? i - 3.0f : static_cast<float>(i);
    EXPECT_EQ(phases[i], expected) << i;
  }
}
