// Critical bands: the partition of the bins at the band edges, and the band energies.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qln/modules/envelope/BarkBands.h"

using namespace QLN_NAMESPACE;

// Checks how init cuts the bins into bands with inclusive ends, and how getCritBandEner then sums
// over those bands. The Hz edges are rounded to bins and each band ends one bin before the next
// starts: 7700 Hz / 21.53 = 357.6 gives edge 358, so the last band ends at 357.
TEST(BarkBands, TwentyOneBandsAt44100HzAndSize2048) {
  BarkBands<float> b;
  float const binHz = static_cast<float>(44100.0 / 2048);
  int const maxBins = static_cast<int>(std::min(0.5, 8000.0 / 44100) * 2048);
  EXPECT_EQ(maxBins, 371);
  b.init(maxBins, binHz);
  std::vector<std::pair<int, int>> const expected = {
      {0, 4},     {5, 8},     {9, 13},    {14, 18},   {19, 23},   {24, 28},   {29, 35},
      {36, 42},   {43, 49},   {50, 58},   {59, 68},   {69, 79},   {80, 92},   {93, 107},
      {108, 124}, {125, 145}, {146, 171}, {172, 203}, {204, 245}, {246, 296}, {297, 357}};
  ASSERT_EQ(b.bandCount(), 21);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(b.bands()[i].first, expected[i].first) << i;
    EXPECT_EQ(b.bands()[i].last, expected[i].second) << i;
  }
}

TEST(BarkBands, FirstBandWhateverTheLimit) {
  BarkBands<float> b;
  // A limit of 0 bins still leaves the first band: its 100 Hz edge falls on bin 10, so it ends at
  // 9.
  b.init(0, 10.0f);
  ASSERT_EQ(b.bandCount(), 1);
  EXPECT_EQ(b.bands()[0].first, 0);
  EXPECT_EQ(b.bands()[0].last, 9);
}

TEST(BarkBands, BandEnergiesAreSumsOfSquares) {
  BarkBands<float> b;
  b.init(25, 50.0f);  // first edges at bins 2, 4, 6
  ASSERT_GE(b.bandCount(), 3);
  LorvekVector<float> spec(30, 2.0f);
  // A different value in bin 0 shows that this bin is counted, and in the first band only.
  spec[0] = 1.0f;
  LorvekVector<float> const& e = b.getCritBandEner(spec);
  ASSERT_EQ(e.size(), b.bandCount());
  EXPECT_FLOAT_EQ(e[0], 1.0f + 4.0f);  // bins 0 and 1
  EXPECT_FLOAT_EQ(e[1], 8.0f);         // bins 2 and 3

  // Without init there are no bands, and the energies come back empty.
  BarkBands<float> none;
  EXPECT_EQ(none.getCritBandEner(spec).size(), 0);
}
