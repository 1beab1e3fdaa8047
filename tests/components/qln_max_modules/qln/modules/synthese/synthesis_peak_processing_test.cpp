// The synthesis-side transformation: its refusal while the processors do not transform,
// nothing touched without "-syntr" or on the end-of-input frame, and the spectrum's phase
// reference moved to the window centre once.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "insertion_fixture.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {
TEST(SynthesisPeakProcessing, RefusedWithAMessageOnlyWhenItWouldRun) {
  InsertFixture f;
  f.plain(256 / kRate, 256);
  f.in.mOriCplx.resize(4, cplx<float>(1.0f, 0.0f));
  f.synth().sfpProcessPeaks(&f.in);  // "-syntr" off: nothing
  f.synth().mSynTrans = true;
  f.in.fhead.mEndOfInput = true;
  f.synth().sfpProcessPeaks(&f.in);  // the end of input: nothing
  EXPECT_EQ(f.in.mOriCplx[1].re, 1.0f);
  f.in.fhead.mEndOfInput = false;
  try {
    f.synth().sfpProcessPeaks(&f.in);
    ADD_FAILURE() << "accepted";
  } catch (QLNError const& e) {
    EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos) << e.what();
  }
  EXPECT_EQ(f.in.mOriCplx[1].re, 1.0f);
}

TEST(SynthesisPeakProcessing, ReferenceMovesToTheWindowCentreOnce) {
  InsertFixture f(1023);  // M - 1 = 1022: a rotation of 1022 pi k / N per bin
  int const bins = f.N / 2 + 1;
  f.in.mOriCplx.resize(bins, cplx<float>(0.0f, 0.0f));
  for (int k = 0; k < bins; ++k) f.in.mOriCplx[k] = cplx<float>(std::cos(0.1f * k), std::sin(0.1f * k));
  f.in.fhead.mWindowSize = 1023;
  f.in.mOriCplxRefPos = -1;
  f.synth().toSynthesisReference(&f.in);
  EXPECT_EQ(f.in.mOriCplxRefPos, 1);
  for (int k = 0; k < bins; k += 97) {
    std::complex<double> const want = std::polar(1.0, 0.1 * k + M_PI * k * 1022.0 / f.N);
    // The float argument 0.1f * k (up to 97 rad) carries ~6e-6 rad of rounding; the rotation
    // itself a few float epsilons.
    EXPECT_NEAR(f.in.mOriCplx[k].re, want.real(), 1e-5) << k;
    EXPECT_NEAR(f.in.mOriCplx[k].im, want.imag(), 1e-5) << k;
  }
  cplx<float> const kept = f.in.mOriCplx[5];
  f.synth().toSynthesisReference(&f.in);  // already there
  EXPECT_EQ(f.in.mOriCplx[5].re, kept.re);
  EXPECT_EQ(f.in.mOriCplx[5].im, kept.im);

  f.in.mOriCplxRefPos = 0;
  EXPECT_THROW(f.synth().toSynthesisReference(&f.in), InternalError);
}
}  // namespace
