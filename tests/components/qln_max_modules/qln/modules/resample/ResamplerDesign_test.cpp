// The resampler's design at connection: Kaiser parameters, rate range, kernel tables and
// their normalisation, the choice of a table, the report, the refused rate, and the tables the
// channels of one instance copy from the first that designed them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "ResamplerRig.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessages.h"

using namespace qln_test;

namespace {

class ResamplerDesign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    loadShippedCatalogue();
  }
};

struct DesignCase {
  char const* name;
  double inRate, newRate;
  bool transpose;
  float att;
  double transWidth;  // radians
  int L, N;
  double beta, stopAtt, minCut, thetaStep;
};

// Each phase row is one polyphase part of the prototype: its sum is the filter's gain at 0
// seen through the images at multiples of 2 pi / L, which all lie in the stop band, so it
// stays within the stop-band ripple 10^(-A/20) of 1.
void expectRowsSumToOne(Module_Resampler const& rs) {
  int const L = rs.mFilterOver, rowLen = 2 * rs.mHalfLength + 3;
  double const ripple = std::pow(10.0, -rs.mStopAtt / 20.0);
  for (int k = 0; k < Module_Resampler::kTableCount; ++k)
    for (int r = 0; r < L; ++r) {
      double sum = 0.0;
      for (int m = 0; m < rowLen; ++m) sum += rs.mKernels[k][r * rowLen + m];
      ASSERT_NEAR(sum, 1.0, ripple) << "table " << k << " row " << r;
    }
}

TEST_F(ResamplerDesign, KaiserParametersRangeAndTables) {
  double const pi = kPi;
  DesignCase const cases[] = {
      {"44.1 to 48 kHz at 70 dB", 44100, 48000, false, 70, 0.31415927, 29, 44, 6.75526, 70, pi, 0},
      {"44.1 to 22.05 kHz at 70 dB", 44100, 22050, false, 70, pi / 20, 29, 87, 6.75526, 70, pi / 2, pi / 40},
      {"50 dB at ratio 1", 44100, 0, true, 50, pi / 10, 9, 30, 4.55126, 50, pi, 0},
      {"100 dB at ratio 0.01 falls to 64 dB", 44100, 441, false, 100, pi / 1000, 21, 3901, 6.09406, 64, pi / 100,
       (pi - pi / 100) / 20},
      // Down to 10 dB the design stops; the 16 dB design is used and reported.
      {"70 dB at ratio 0.001 keeps the 16 dB design", 44100, 44.1, false, 70, pi / 10000, 1, 5573, 0, 16, pi / 1000,
       (pi - pi / 1000) / 20},
  };
  for (DesignCase const& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplerRig rig(c.inRate, c.newRate, c.transpose, c.att, 0, 1024);
    rig.connect();
    Module_Resampler const& rs = rig.rs();
    EXPECT_FLOAT_EQ(rs.mTransWidth, static_cast<float>(c.transWidth));
    EXPECT_EQ(rs.mFilterOver, c.L);
    EXPECT_EQ(rs.mHalfLength, c.N);
    EXPECT_NEAR(rs.mKaiserBeta, c.beta, 1e-9);
    EXPECT_EQ(rs.mStopAtt, c.stopAtt);
    EXPECT_NEAR(rs.mMinThetaCut, c.minCut, 1e-12);
    EXPECT_NEAR(rs.mThetaStep, c.thetaStep, 1e-12);
    EXPECT_EQ(rs.mWindow.size(), (2 * c.N + 1) * c.L);
    EXPECT_STREQ(rs.mWindow.name(), "kaiser");
    EXPECT_EQ(rig.rs().mOutput->fhead.mSampleRate, c.transpose ? c.inRate : c.newRate);

    // Without transposition only table 0 is read; tables 2 to 20 are its copies.
    size_t const S = size_t(c.L) * (2 * c.N + 3);
    for (int k = 2; k < Module_Resampler::kTableCount && !c.transpose; ++k)
      EXPECT_EQ(std::memcmp(rs.mKernels[k], rs.mKernels[0], S * sizeof(float)), 0) << "table " << k;
    // The centre tap sits in row 0, column N + 1.
    float const* t0 = rs.mKernels[0];
    for (int m = 0; m < 2 * c.N + 3; ++m) EXPECT_LE(std::fabs(t0[m]), t0[c.N + 1]) << "column " << m;
    expectRowsSumToOne(rs);
  }
}

TEST_F(ResamplerDesign, ReportShowsTheDesignInForce) {
  ResamplerRig rig(44100, 44.1, false, 70, 0);
  rig.connect();
  ErrfileCapture out;
  rig.rs().print();
  std::string const text = out.take();
  EXPECT_NE(text.find("temporal resampling module"), std::string::npos) << text;
  EXPECT_NE(text.find("kaiser"), std::string::npos) << text;
  EXPECT_NE(text.find("11147"), std::string::npos) << text;  // 2N + 1
  EXPECT_NE(text.find(": 16 dB"), std::string::npos) << text;
  EXPECT_NE(text.find(": 0.044 kHz"), std::string::npos) << text;
}

TEST_F(ResamplerDesign, RangeCoversTheFunctionsAndTheCoveredTranspositionBothWays) {
  struct RangeCase {
    char const* name;
    double low, high;  // transposition function from low to high cents
    float covered;
    double top, bottom;  // cents: mMinRate = R / 2^(top / 1200), mMaxRate = R / 2^(bottom / 1200)
  } const cases[] = {
      {"constant 0, nothing covered", 0, 0, 0, 0, 0},
      {"600 covered over -300 .. 300", -300, 300, 600, 600, -600},
      {"300 covered over -600 .. 100", -600, 100, 300, 300, -600},
      {"a host's maximal 1200 before any transposition", 0, 0, 1200, 1200, -1200},
  };
  double const R = 44100;
  for (RangeCase const& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplerRig rig(R, 0, true, 50, c.covered);
    BPF& f = rig.globals().mBreakPoints[BPT_TRANS];
    f.clear();
    f.push_back(0.0, c.low);
    f.push_back(1.0, c.high);
    rig.connect();
    EXPECT_NEAR(rig.rs().mMinRate, R / std::exp2(c.top / 1200), 1e-9);
    EXPECT_NEAR(rig.rs().mMaxRate, R / std::exp2(c.bottom / 1200), 1e-9);
    EXPECT_NEAR(rig.rs().mFilterRate, R / std::exp2(c.low / 1200), 1e-9);
  }
}

TEST_F(ResamplerDesign, TableChoiceFollowsTheRate) {
  // 1200 cents covered: table 0 cuts for half the input rate, table 20 at the input Nyquist;
  // the rates lie in the middle of their tables' intervals.
  ResamplerRig rig(44100, 0, true, 50, 1200);
  rig.connect();
  Module_Resampler& rs = rig.rs();
  ASSERT_NEAR(rs.mThetaStep, kPi / 40, 1e-12);
  struct {
    double rate;
    int table;
  } const cases[] = {{5000, 0}, {22050, 0}, {23703.75, 1}, {33626.25, 10}, {43548.75, 19}, {44100, 20}, {96000, 20}};
  ErrfileCapture out;
  for (auto const& c : cases) EXPECT_EQ(rs.get_antialiasing_filter(c.rate), c.table) << c.rate;
  EXPECT_EQ(out.take(), "") << "no overrun below the highest table";

  ResamplerRig flat(44100, 48000, false, 70, 0);
  flat.connect();
  EXPECT_EQ(flat.rs().get_antialiasing_filter(96000), 0);
  EXPECT_EQ(flat.rs().get_antialiasing_filter(1000), 0);
}

TEST_F(ResamplerDesign, RefusesWhatItCannotDesign) {
  {
    ResamplerRig rig(44100, 0, false, 70, 0);
    try {
      rig.connect();
      FAIL() << "connected without a rate";
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(LookupMessage("resampler:norate")), std::string::npos) << e.what();
    }
  }
  // Attenuations whose design has no length, or asks for more phases than memory holds.
  for (float att : {10.0f, -3.0f, 400.0f, std::nanf("")}) {
    SCOPED_TRACE(att);
    ResamplerRig rig(44100, 48000, false, att, 0);
    EXPECT_THROW(rig.connect(), KernelExitError);
  }
  // Transpositions of 100 octaves: up, the input is read through a kernel without end; down,
  // an output frame without end.
  for (double cents : {120000.0, -120000.0}) {
    SCOPED_TRACE(cents);
    ResamplerRig rig(44100, 0, true, 50, 0);
    rig.globals().mBreakPoints.initBP(BPT_TRANS, cents);
    EXPECT_THROW(rig.connect(), KernelExitError);
  }
  {
    ResamplerRig rig(44100, 48000, false, 70, 0);
    rig.in().mCode = eComplex;
    try {
      rig.connect();
      FAIL() << "connected to a spectrum";
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(LookupMessage("resampler:connectformaterror")), std::string::npos);
    }
  }
}

TEST_F(ResamplerDesign, SegmentLawOfAGlide) {
  // v from 1 to 2 over 300 input samples: steps 1 + A (2k + 1) read them in 200 outputs.
  ResamplerRig rig(44100, 0, true, 50, 1200);
  rig.connect();
  Module_Resampler& rs = rig.rs();
  FrameHeaderBase h;
  h.mTransposition.push_back(1.0);
  h.mTransposition.push_back(2.0);
  rs.mSegments.push_back(new SegInfo(1000, 1300, 1.0, h));
  rs.set_resampling_parameters_abc();
  EXPECT_DOUBLE_EQ(rs.mSegOutLen, 200);
  EXPECT_DOUBLE_EQ(rs.mResA, 0.0025);
  EXPECT_DOUBLE_EQ(rs.mResB, 1);
  EXPECT_DOUBLE_EQ(rs.mResC, 1000);
  EXPECT_DOUBLE_EQ(rs.mFilterRate, 22050);
  EXPECT_DOUBLE_EQ(rs.mResC + rs.mResB * rs.mSegOutLen + rs.mResA * rs.mSegOutLen * rs.mSegOutLen, 1300);

  // Missing factors are the caller's fault, reported by the container library.
  rs.mSegments.front()->mHeader.mTransposition.resize(0);
  EXPECT_THROW(rs.set_resampling_parameters_abc(), lorvek::error);
}

}  // namespace

// The channels of one instance design alike: the first designs, the others copy its tables
// into their own; another design, or a design after the first one's resampler is gone, gives
// the tables a resampler alone designs.
TEST_F(ResamplerDesign, ChannelsOfAnInstanceCopyTheTablesOfTheSameDesign) {
  auto tables = [](Module_Resampler const& rs) {
    size_t const S = size_t(rs.mFilterOver) * (2 * rs.mHalfLength + 3);
    return std::vector<float>(rs.mKernels[0], rs.mKernels[0] + Module_Resampler::kTableCount * S);
  };
  auto alone = [&](float att) {
    ResamplerRig rig(44100, 0, true, att, 1200);
    rig.connect();
    return tables(rig.rs());
  };
  Globals g;
  std::vector<std::unique_ptr<DataFrame>> inputs;
  auto make = [&](int channel, float att) {
    inputs.emplace_back(new_connexion(1024, eTimeSignal, false));
    inputs.back()->fhead.mSampleRate = 44100;
    auto rs = std::make_unique<Module_Resampler>(&g, channel);
    rs->init(0, true, att, 1200, 0);
    rs->connect(inputs.back().get());
    return rs;
  };
  auto first = make(0, 50);
  auto second = make(1, 50);
  auto other = make(1, 70);
  EXPECT_NE(second->mKernels[0], first->mKernels[0]) << "each owns its tables";
  EXPECT_EQ(tables(*first), alone(50));
  EXPECT_EQ(tables(*second), alone(50));
  EXPECT_EQ(tables(*other), alone(70));
  EXPECT_NE(alone(50), alone(70));
  other.reset();
  first.reset();
  auto later = make(0, 70);
  EXPECT_EQ(tables(*later), alone(70)) << "designed anew once the last design's resampler is gone";
}
