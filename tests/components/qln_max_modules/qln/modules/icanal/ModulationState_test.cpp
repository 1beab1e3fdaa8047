// The modulation of the segment controls (vibrato of the transposition, movement of the
// envelope) and the input channel's clock record.
#include <gtest/gtest.h>

#include <cmath>

#include "qln/core/Parametres.h"
#include "qln/modules/icanal/ModulationState.h"
#include "qln/modules/icanal/Module_Horloge.h"

using namespace QLN_NAMESPACE;
using State = ModulationState::State;
using V = lorvek::LorvekVector<double>;

namespace {

double cents(double c) { return std::exp2(c / 1200.0); }

TEST(ModulationState, PitchModulationMovesTheTranspositionAndKeepsTheEnvelope) {
  // 5 Hz, 50 cents: 0.05 s of stretched time is a quarter period, the top of the vibrato.
  // Both forms reach it: the scalar form over one span, the vector form at the last point.
  for (bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector form" : "scalar form");
    ModulationState m(State(5.0, 5.0, 50.0, 50.0, 0.2), State());
    double T0 = 1.0, T1 = 1.0, E0 = 1.0, E1 = 1.0;
    if (vector) {
      V times{0.0, 1102.5, 2205.0}, T{1.0, 1.0, 1.0}, E{1.0, 1.0, 1.0};
      // 2205 samples at 44100 Hz stretched by 1: 0.05 s.
      m.adjustTransp(times, 44100.0, 1.0, T, E);
      T1 = T[2];
      E1 = E[2];
      EXPECT_NEAR(T[1], cents(50.0 * std::sin(M_PI / 4)), 1e-12);
    } else {
      // 0.025 s stretched by 2.
      m.adjustTransp(0.0, 0.025, 2.0, T0, T1, E0, E1);
      EXPECT_EQ(T0, 1.0);
    }
    EXPECT_NEAR(m.pitch().mPhase, M_PI / 2, 1e-12);
    EXPECT_NEAR(T1, cents(50.0), 1e-12);
    EXPECT_NEAR(E1, cents(50.0), 1e-12) << "the envelope factor follows, so the envelope stays";
    // The next span starts where this one ended; 0.075 s later the vibrato is at its bottom.
    double a = 1.0, b = 1.0, c = 1.0, d = 1.0;
    m.adjustTransp(0.0, 0.1, 1.0, a, b, c, d);
    EXPECT_NEAR(a, cents(50.0), 1e-12);
    EXPECT_NEAR(b, cents(-50.0), 1e-12);
  }
}

TEST(ModulationState, EnvelopeModulationAloneMovesOnlyTheEnvelope) {
  ModulationState m(State(), State(2.0, 2.0, 30.0, 30.0, 0.2));
  V times{0.0, 4410.0, 8820.0}, T{1.0, 1.0, 1.0}, E{1.0, 1.0, 1.0};
  m.adjustTransp(times, 44100.0, 1.0, T, E);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(T[i], 1.0);
    double const phase = 2.0 * M_PI * 2.0 * times[i] / 44100.0;
    EXPECT_NEAR(E[i], cents(-30.0 * std::sin(phase)), 1e-12) << i;
  }
}

TEST(ModulationState, RandomFrequencyIsDrawnAtTheStartAndAfterEveryHold) {
  ModulationState m(State(4.0, 6.0, 20.0, 20.0, 0.5), State());
  // The first draw from state 78606 of the 48-bit generator.
  uint64_t const x = (78606ULL * 25214903917ULL + 11ULL) & ((1ULL << 48) - 1);
  double const u = static_cast<double>(x >> 17) * std::ldexp(1.0, -31);
  EXPECT_TRUE(m.pitch().due());
  m.regenerate();
  EXPECT_DOUBLE_EQ(m.pitch().mOmega, (u * 2.0 + 4.0) * 2.0 * M_PI);
  int draws = 1;
  double previous = m.pitch().mOmega;
  double a = 1, b = 1, c = 1, d = 1;
  // 0.1 s spans for 2 s: a draw after each 0.5 s, at the spans that end after it.
  for (int k = 0; k < 20; ++k) {
    if (m.pitch().due()) {
      m.regenerate();
      EXPECT_NE(m.pitch().mOmega, previous);
      previous = m.pitch().mOmega;
      ++draws;
      EXPECT_GE(m.pitch().mOmega, 4.0 * 2.0 * M_PI);
      EXPECT_LT(m.pitch().mOmega, 6.0 * 2.0 * M_PI);
    }
    m.adjustTransp(0.1 * k, 0.1 * (k + 1), 1.0, a, b, c, d);
  }
  EXPECT_EQ(draws, 4);  // at 0, 0.5, 1.0 and 1.5 s
  m.reset();
  EXPECT_TRUE(m.pitch().due());
  EXPECT_EQ(m.pitch().mPhase, 0.0);
  EXPECT_EQ(m.pitch().mFactor, 1.0);
}

TEST(ModulationState, VectorFormCarriesFactorsOverJumps) {
  // Repeated times: the later point takes the factor reached at the jump and the earlier one
  // the factor before it; the first pair has no point before it and keeps its first factor.
  ModulationState m(State(5.0, 5.0, 50.0, 50.0, 0.2), State());
  V times{0.0, 0.0, 2205.0, 2205.0}, T{1.0, 1.0, 1.0, 1.0}, E{1.0, 1.0, 1.0, 1.0};
  m.adjustTransp(times, 44100.0, 1.0, T, E);
  EXPECT_EQ(T[0], 1.0);
  EXPECT_EQ(T[1], 1.0);
  EXPECT_EQ(T[2], 1.0);
  EXPECT_NEAR(T[3], cents(50.0), 1e-12);
  EXPECT_NEAR(E[3], cents(50.0), 1e-12);
}

TEST(ModulationState, MadeFromTheGeneralParameters) {
  Parametres p;
  EXPECT_FALSE(ModulationState::requested(p));
  p.mModulation2.mFreqHigh = 3.0;  // a random range from 0 Hz
  EXPECT_TRUE(ModulationState::requested(p));
  p.mModulation1 = {5.0, 5.0, 10.0, 40.0, 0.3};
  ModulationState m(p);
  EXPECT_DOUBLE_EQ(m.pitch().mOmega, 10.0 * M_PI);
  EXPECT_DOUBLE_EQ(m.pitch().mDepth, 10.0);
  EXPECT_DOUBLE_EQ(m.pitch().mAmpRange, 30.0);
  EXPECT_DOUBLE_EQ(m.pitch().mHold, 0.3);
  EXPECT_EQ(m.envelope().mOmega, 0.0);
  EXPECT_DOUBLE_EQ(m.envelope().mFreqRange, 3.0);
  EXPECT_DOUBLE_EQ(m.maxPitchFactor(), cents(10.0));
}

TEST(ModuleHorloge, NegativeIntervalRunsBackward) {
  Module_Horloge* clock = new_horloge(0.0, 10.0, 2, -0.5);
  ASSERT_NE(clock, nullptr);
  EXPECT_DOUBLE_EQ(clock->mInterval, 0.5);
  EXPECT_EQ(clock->mFlags & 1, 1);
  EXPECT_STREQ(clock->indentText(), "\t\t");
  EXPECT_DOUBLE_EQ(clock->mTotal, 10.0);
  EXPECT_DOUBLE_EQ(clock->mNow, 0.0);
  EXPECT_LT(clock->mLastReport, -1e18);
  delete_horloge(clock);
  delete_horloge(nullptr);
}

}  // namespace
