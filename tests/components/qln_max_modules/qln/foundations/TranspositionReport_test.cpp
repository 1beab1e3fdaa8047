// The transposition settings listing: mode names and single values or ranges.

#include "qln/foundations/TranspositionReport.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_support/ErrfileCapture.h"
#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;

using qln_test::paramLine;

// The same record is listed twice, first with constants and then with added points, so the switch
// from one value to a range shows.
TEST(TranspositionReport, ModeAndRanges) {
  qln_test::useCatalogue();
  qln_test::ErrfileCapture out;
  BreakPointDesc d;
  d.initBP(BPT_TRANS, 300);
  Print_Transposition_Params(eTransResampling, d);
  EXPECT_EQ(out.take(), paramLine(qln_test::formatted("analyse-fft:transpmode", LookupMessage("analyse-fft:resampling"))) +
                            paramLine(qln_test::formatted("resampler:changepitch", 300.0)) +
                            paramLine(qln_test::formatted("resampler:changepitchnc", 0.0)));

  // A second point turns each single value into a range printed lowest first: 300 then -200 gives
  // -200 to 300, and the untouched 0 with 50 gives 0 to 50. The record goes in by pointer here and
  // by reference above, so both forms are covered.
  d[BPT_TRANS].push_back(1, -200);
  d[BPT_TRANSNC].push_back(2, 50);
  Print_Transposition_Params(eTransSpectralDomain, &d);
  EXPECT_EQ(out.take(), paramLine(qln_test::formatted("analyse-fft:transpmode", LookupMessage("analyse-fft:spectraldomain"))) +
                            paramLine(qln_test::formatted("resampler:changepitch2", -200.0, 300.0)) +
                            paramLine(qln_test::formatted("resampler:changepitch2nc", 0.0, 50.0)));

  // With mode value 7, only the presence of the automatic text is checked.
  Print_Transposition_Params(static_cast<TranspositionModeE>(7), d);
  EXPECT_NE(out.take().find(LookupMessage("analyse-fft:automatic")), std::string::npos);
}
