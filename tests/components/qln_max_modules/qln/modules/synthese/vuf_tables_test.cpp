// The voiced/unvoiced compensation tables: the curves at the values they are known by, the
// list lengths for large and small transforms, rebuilding, and the windows without curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "expect_fatal.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
// Half a unit of the last of the 7 or 8 significant digits the values are known to.
constexpr float kDigit = 5e-7f;
}  // namespace

TEST(VufTables, FirstColumnIsTheSameForEveryWindowWithCurves) {
  for (char const* w : {"rectangular", "triangular", "hanning", "hamming", "blackman", "exactblackman"}) {
    SCOPED_TRACE(w);
    SynthFixture f(0);
    f.synth.initVUFCompensation(w, 1024);
    LorvekMatrix<float> const& t = f.globals.mVufCompTable;
    ASSERT_EQ(t.rows(), 101);
    ASSERT_EQ(t.cols(), 5);
    EXPECT_NEAR(t(0, 0), 1.000137f, kDigit);
    EXPECT_NEAR(t(100, 0), 1.414203f, kDigit);
  }
}

TEST(VufTables, HanningAndRectangularCurves) {
  SynthFixture f(0);
  f.synth.initVUFCompensation("hanning", 1024);
  LorvekMatrix<float> const& t = f.globals.mVufCompTable;
  struct Row { int row; float v[5]; };
  Row const hanning[] = {{0, {1.000137f, 0.9998316f, 1.0002714f, 0.999681f, 0.9975538f}},
                         {50, {1.1055064f, 1.2272261f, 1.3661141f, 1.4539891f, 1.5086167f}},
                         {100, {1.414203f, 1.6034262f, 2.1513257f, 2.9568536f, 4.1196423f}}};
  for (Row const& r : hanning)
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(t(r.row, j), r.v[j], kDigit * r.v[j]) << "row " << r.row << " column " << j;
  f.synth.initVUFCompensation("rectangular", 1024);
  float const rect[5] = {1.414203f, 1.9999634f, 2.8283749f, 3.9999685f, 5.656311f};
  for (int j = 0; j < 5; ++j) {
    EXPECT_NEAR(t(100, j), rect[j], kDigit * rect[j]) << "column " << j;
    // Every sample of a rectangular window is 1: the ratio of overlap L is sqrt(L).
    EXPECT_FLOAT_EQ(f.globals.mVufCompRatios[j], std::sqrt(static_cast<float>(2 << j)));
  }
}

TEST(VufTables, ListsCoverEveryPowerOfTwoUpToTheTransformSize) {
  SynthFixture f(0);
  f.synth.initVUFCompensation("hanning", 4096);
  EXPECT_EQ(f.globals.mVufCompLengths.size(), 12);
  EXPECT_EQ(f.globals.mVufCompRatios.size(), 12);
  EXPECT_EQ(f.globals.mVufCompLengths[11], 4096.0f);
  // A small transform writes the columns of its overlaps only; the others keep theirs.
  SynthFixture g(0);
  g.synth.initVUFCompensation("hanning", 16);
  EXPECT_EQ(g.globals.mVufCompLengths.size(), 4);
  EXPECT_EQ(g.globals.mVufCompLengths[3], 16.0f);
  for (int i = 0; i <= 100; ++i) ASSERT_EQ(g.globals.mVufCompTable(i, 4), 0.0f);
  EXPECT_NE(g.globals.mVufCompTable(0, 3), 0.0f);
}

namespace {
std::vector<float> entries(LorvekMatrix<float> const& t) {
  std::vector<float> v;
  for (int j = 0; j < t.cols(); ++j)
    for (int i = 0; i < t.rows(); ++i) v.push_back(t(i, j));
  return v;
}
}  // namespace

TEST(VufTables, RebuildingGivesTheSameTables) {
  SynthFixture f(0);
  f.synth.initVUFCompensation("hamming", 2048);
  std::vector<float> const table = entries(f.globals.mVufCompTable);
  std::vector<float> const ratios(f.globals.mVufCompRatios.begin(), f.globals.mVufCompRatios.end());
  f.synth.reset();
  f.synth.initVUFCompensation("hamming", 2048);
  EXPECT_EQ(entries(f.globals.mVufCompTable), table);
  EXPECT_EQ(std::vector<float>(f.globals.mVufCompRatios.begin(), f.globals.mVufCompRatios.end()), ratios);
}

TEST(VufTables, WindowsWithoutCurvesAndNumericRecomputationStop) {
  char const* const text = "Module_Synthese::initVUFCompensationNum unavailabe in distributed targets.\n";
  {
    SynthFixture f(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    expectFatal([&] { f.synth.initVUFCompensation("kaiser", 1024); }, text);
    std::string const said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("running initVUFCompensation for kaiser window"), std::string::npos) << said;
  }
  SynthFixture f(0);
  f.globals.mParams.mRndCalcPoly = true;
  expectFatal([&] { f.synth.initVUFCompensation("hanning", 1024); }, text);
}

// The first need builds the tables; later needs, of any channel, find them built.
TEST(VufTables, BuiltOnceOnFirstNeed) {
  SynthFixture f(0);
  f.synth.mFFTSize = 1024;
  EXPECT_FALSE(f.globals.mVufCompReady.load());
  f.synth.ensureVufCompensation("hanning");
  EXPECT_TRUE(f.globals.mVufCompReady.load());
  EXPECT_EQ(f.globals.mVufCompLengths.size(), 10);
  f.globals.mVufCompTable(0, 0) = -1.0f;
  f.synth.ensureVufCompensation("hanning");
  EXPECT_EQ(f.globals.mVufCompTable(0, 0), -1.0f);
}
