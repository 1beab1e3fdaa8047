// The Rd estimator's set-up: its option text with every refusal, the Rd grid spaced in Rd or
// in open quotient, the model and closure-delay tables, the delay look-up and the report.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

#include "../../../test_support/ErrfileCapture.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

namespace {
// Sets up a fresh estimator from the options and hands back the text of the ParameterError it
// throws. An empty result means the options were accepted; an exception of another type passes
// through and fails the calling test.
std::string refusal(std::string const& options) {
  EstimRdData e(1024);
  try {
    e.initParams(options);
  } catch (ParameterError const& err) {
    return err.what();
  }
  return "";
}
}  // namespace

TEST(EstimRdData, DefaultsGiveTheFullGridAndTables) {
  EstimRdData e(1024);
  e.initParams("");
  EXPECT_TRUE(e.mlInitialized);
  // The size counts both ends: (5.5 - 0.3) / 0.01 = 520 steps, hence 521 points, the last at index
  // 520. Distances run from the first point, so index 100 lies 100 * 0.01 = 1.0 away.
  ASSERT_EQ(e.mRDGrid.mSize, 521);
  EXPECT_FLOAT_EQ(e.mRDGrid.mValues[0], 0.3f);
  EXPECT_FLOAT_EQ(e.mRDGrid.mValues[520], 5.5f);
  EXPECT_FLOAT_EQ(e.mRDGrid.mDistances[100], 1.0f);
  // The constructor argument is the highest harmonic, so 1024 gives 1025 rows, harmonic 0
  // included.
  EXPECT_EQ(e.tableHarmonicCount(), 1025);
  EXPECT_EQ(e.mModelTable.cols(), 521);
  EXPECT_EQ(e.mGCIDelayTable.size(), 521);
  EXPECT_EQ(e.mResidualMethod, 2);
  EXPECT_EQ(e.mOptimMethod, 1);
  // The weights are stored divided by their sum, which is why three equal defaults each read one
  // third.
  for (float w : {e.mWD2I0, e.mWD2I1, e.mWD2I2}) EXPECT_FLOAT_EQ(w, 1.0f / 3.0f);

  // Column g is the pulse spectrum of grid Rd g at harmonics 0 .. 1024, and its delay is te
  // plus the first harmonic's phase in periods.
  for (int g : {0, 70, 520}) {
    // The reference comes from a separate model with the same float calls, which is what lets the
    // comparisons below demand exact equality instead of a tolerance.
    LFGlottModel m;
    float am, te, ta, epsTa;
    float const alpha = m.getGlottParsFromRd(e.mRDGrid.mValues[g], am, te, ta, epsTa);
    m.setWFreqs(lorvek::lorvek_indices::Range<int>(0, 1024));
    LorvekVector<cplx<float>> S;
    // This call takes te before am, while getGlottParsFromRd fills am before te; both are floats,
    // so a swap would compile silently. The false asks for the flow derivative, not the flow.
    m.createLFModelSpectrum(te, am, ta, 1.0f, alpha, epsTa, false, S);
    cplx<float> const* col = e.tableColumn(g);
    for (int k : {0, 1, 2, 77, 1024}) {
      EXPECT_EQ(col[k].re, S[k].re) << g << " " << k;
      EXPECT_EQ(col[k].im, S[k].im) << g << " " << k;
    }
    // Dividing the phase by 2 pi turns radians into periods: a phase of pi / 2 would add 0.25 to
    // te.
    EXPECT_FLOAT_EQ(e.mGCIDelayTable[g], te + std::atan2(S[1].im, S[1].re) / (2 * M_PI));
  }
}

TEST(EstimRdData, OptionTextSetsItsMembers) {
  struct Case {
    char const* options;
    std::function<bool(EstimRdData const&)> holds;
  };
  // Comma, space, semicolon and slash all separate options, and a value may follow its name
  // directly, after a space or after an equals sign. A minus sign is dropped for rmax and vext but
  // kept for mhpart. Weights 2, 1, 1 become 2/4, 1/4, 1/4, and vext6 is stored as the amplitude
  // ratio 10^(6/20) = 1.99526. The value 0 for resmet leaves the default 2.
  Case const cases[] = {
      {"rmin0.4,rmax 3;vit/v_estd=0.2",
       [](EstimRdData const& e) {
         // Comparing with the double literals 0.4 and 3.0 needs the grid limits held in double,
         // since 0.4f differs from 0.4; v_estd is compared as a float. The size is (3 - 0.4) /
         // 0.01 + 1 = 261.
         return e.mRDGrid.mMin == 0.4 && e.mRDGrid.mMax == 3.0 && e.mlViterbi && e.mRdErrorStd == 0.2f &&
                e.mRDGrid.mSize == 261;
       }},
      {"rmin 0.4", [](EstimRdData const& e) { return e.mRDGrid.mMin == 0.4; }},
      {"rmin=0.4", [](EstimRdData const& e) { return e.mRDGrid.mMin == 0.4; }},
      {",,,rmin0.4;;", [](EstimRdData const& e) { return e.mRDGrid.mMin == 0.4; }},
      {"rmax=-2", [](EstimRdData const& e) { return e.mRDGrid.mMax == 2.0; }},  // no sign is read
      {"resmet4",
       [](EstimRdData const& e) { return e.mResidualMethod == 4 && e.tableHarmonicCount() == 17; }},
      {"resmet0", [](EstimRdData const& e) { return e.mResidualMethod == 2; }},
      {"optmet2", [](EstimRdData const& e) { return e.mOptimMethod == 2; }},
      {"optmet3,mhpart10", [](EstimRdData const& e) { return e.mOptimMethod == 3 && e.mModelMaxFreq == -1.0f; }},
      {"optmet4,mhpart4", [](EstimRdData const& e) { return e.mOptimMethod == 4 && e.mModelMaxPart == 4; }},
      {"mhpart8", [](EstimRdData const& e) { return e.mModelMaxPart == 8; }},
      {"mhpart-1", [](EstimRdData const& e) { return e.mModelMaxPart == -1; }},
      {"wd2i0=2,wd2i1=1,wd2i2=1",
       [](EstimRdData const& e) { return e.mWD2I0 == 0.5f && e.mWD2I1 == 0.25f && e.mWD2I2 == 0.25f; }},
      {"vext6", [](EstimRdData const& e) { return e.mlViterbiExt && std::fabs(e.mViterbiExtLevel - 1.9952623f) < 1e-6f; }},
      {"vext-6", [](EstimRdData const& e) { return std::fabs(e.mViterbiExtLevel - 1.9952623f) < 1e-6f; }},
      {"h1ho_ipf0.25", [](EstimRdData const& e) { return e.mLogH1HoIpf == std::log(0.25f); }},
      {"h1h2_limit_fac1.5", [](EstimRdData const& e) { return e.mMinRequired_H1H2_att_fac == 1.5f; }},
      {"vitamin", [](EstimRdData const& e) { return e.mlViterbi; }},
      {"vufvoiced0,vufharm1", [](EstimRdData const& e) { return !e.mlVoicedFromVUF && e.mlOptimMaxPartFromVUF; }},
      {"mhfreq5000,ohmin2,ohmax6", [](EstimRdData const& e) {
         return e.mModelMaxFreq == 5000.0f && e.mOptimMinPart == 2 && e.mOptimMaxPart == 6;
       }},
      {"add_noise,ldt0.05,rd_connlow0", [](EstimRdData const& e) {
         // The time difference is matched against a double literal, so narrowing it to float would
         // break this case.
         return e.mlAddNoise && e.mReplaceTimeDiff == 0.05 && !e.mlRdConnectLow;
       }},
      {"v_rstd0.1,oq_grid", [](EstimRdData const& e) { return e.mRDGrid.mTransStd == 0.1 && e.mRDGrid.mlOqGrid; }},
      {"arma_fp1min200,arma_fp1max900,arma_fp2min800,arma_fp2max3000,arma_f1f2_off60", [](EstimRdData const& e) {
         return e.mArmaP1MinFreq == 200.0f && e.mArmaP1MaxFreq == 900.0f && e.mArmaP2MinFreq == 800.0f &&
                e.mArmaP2MaxFreq == 3000.0f && e.mArmaP1P2MinDist == 60.0f;
       }},
      {"arma_qpmin1.5,arma_qpmax8,arma_fpnum12,arma_qpnum5", [](EstimRdData const& e) {
         return e.mArmaQMin == 1.5f && e.mArmaQMax == 8.0f && e.mArmaPSteps == 12 && e.mArmaQSteps == 5;
       }},
      {"rmin1,rmax1", [](EstimRdData const& e) { return e.mRDGrid.mSize == 1 && e.mGCIDelayTable.size() == 1; }},
  };
  // Every case gets its own estimator, because options left out must show their defaults and not
  // the values of the case before.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    EstimRdData e(16);  // a narrow table keeps the set-ups quick
    e.initParams(c.options);
    EXPECT_TRUE(c.holds(e));
  }
}

TEST(EstimRdData, RefusalsNameTheFault) {
  struct Case {
    char const* options;
    char const* text;
  };
  // Each text is a fragment that must occur somewhere in the message. Separators alone are
  // refused, although an empty string is accepted. optmet3 takes 5 to 14 partials and optmet4
  // takes 4 to 14, so the default of -1 fails for optmet3 until mhpart is given. With the default
  // method, mhpart5 falls short of the 7 partials used for the analysis. A step of 0.0001 would
  // need 5.2 / 0.0001 + 1 = 52001 points, beyond the limit of 32767.
  Case const cases[] = {
      {",,,", "EstimRdData::initParams\nbad parameter for envelope estimation: <,,,>"},
      {"foo", "EnvelopeProcessor:unknown parameter <foo> in parameter string <foo>"},
      {"rmin0.4,foo", "unknown parameter <foo> in parameter string <rmin0.4,foo>"},
      {"resmet3", "residual methods 1 and 3 are currently disabled"},
      {"resmet1", "<resmet1>"},
      {"optmet5", "Glottal RD parameter optimization method <5> is invalid valid range is [1,4]"},
      {"optmet0", "method <0> is invalid"},
      {"optmet3", "(-1) is required to be > 4 and < 15 when using arma based rd analysis"},
      {"optmet3,mhpart4", "(4) is required to be > 4 and < 15"},
      {"optmet4,mhpart15", "(15) is required to be > 3 and < 15"},
      {"mhpart5", "Error in EnvelopeProcessor::initParams::number of harmonic partials to be extracted from the signal (5) "
                  "is required to be larger than number of partials to be used for rd analysis (7)"},
      {"wd2i0=0,wd2i1=0,wd2i2=0", "part algo sum of weigts mWD2I0 + mWD2I1 + mWD2I2  (0 + 0 + 0) = 0 < 0"},
      {"wd2i1=1e60", "part algo sum of weigts"},  // an infinite sum normalises nothing
      {"rstep0", "the Rd grid 0.3..5.5 in steps of 0 needs"},
      {"rmax0.2", "the Rd grid 0.3..0.2"},
      {"rstep0.0001", "at most 32767 points"},
      {"v_estd0", "v_estd 0 and v_rstd 0.03 must be positive"},
      {"v_rstd0", "must be positive"},
      {"rmin0,rmax1", "LFGlottModel::getGlottPars out of bounds"},  // Rd 0 has no pulse
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    std::string const what = refusal(c.options);
    // Accepted options give an empty message, in which no fragment is found, so a missing refusal
    // fails here too.
    EXPECT_NE(what.find(c.text), std::string::npos) << what;
  }
}

TEST(EstimRdData, OpenQuotientGridSpacesTheExcitationInstants) {
  // The capture has to exist before initParams, which writes the grid summary line checked below.
  qln_test::ErrfileCapture out;
  EstimRdData e(16);
  e.initParams("oq_grid");
  ASSERT_EQ(e.mRDGrid.mSize, 521);
  LFGlottModel m;
  // The open quotient of an Rd is its te, in periods. The lambda borrows one model by reference
  // for all its solves, so that model must outlive it.
  auto oq = [&m](float rd) {
    float am, te, ta, epsTa;
    m.getGlottParsFromRd(rd, am, te, ta, epsTa);
    return te;
  };
  float const lo = oq(0.3f), hi = oq(5.5f);
  EXPECT_NE(out.take().find("gridsize 521 oq_min"), std::string::npos);
  EXPECT_FLOAT_EQ(e.mRDGrid.mValues[0], 0.3f);
  EXPECT_EQ(e.mRDGrid.mDistances[0], 0.0f);
  // The 521 points span 520 equal intervals of te; the ends stay at Rd 0.3 and 5.5, but the Rd
  // values between them are no longer evenly spaced.
  float const spacing = (hi - lo) / 520;
  for (int i : {1, 100, 260, 519, 520}) {
    SCOPED_TRACE(i);
    // The Rd of each point lies on the secant through its neighbouring steps of 0.01, so its
    // open quotient misses the target only by the curvature over one step.
    EXPECT_NEAR(oq(e.mRDGrid.mValues[i]), lo + i * spacing, 0.02 * spacing);
    // In this mode distances are differences of te from the first point, not differences of Rd.
    EXPECT_NEAR(e.mRDGrid.mDistances[i], oq(e.mRDGrid.mValues[i]) - lo, 1e-6);
    // The values must rise strictly, as two equal neighbours would leave a step of zero width.
    EXPECT_GT(e.mRDGrid.mValues[i], e.mRDGrid.mValues[i - 1]);
  }
}

TEST(EstimRdData, DelayLookUpInterpolatesInsideTheGrid) {
  EstimRdData e(16);
  e.initParams("rmin0.5,rmax1.5,rstep0.25");
  // The points are 0.5, 0.75, 1.0, 1.25 and 1.5, so T[2] belongs to Rd 1.0 and T[3] to 1.25.
  ASSERT_EQ(e.mRDGrid.mSize, 5);
  LorvekVector<float> const& T = e.mGCIDelayTable;
  struct Case {
    float rd, want;
  };
  // Rd 1.125 lies halfway between points 2 and 3 and gives their mean. Values beyond either end
  // take the end's delay, NaN takes the first, and 0.6 and 0.74 in the first interval also take
  // T[0] without blending.
  for (Case c : {Case{0.5f, T[0]}, Case{0.6f, T[0]}, Case{0.2f, T[0]}, Case{0.74f, T[0]}, Case{std::nanf(""), T[0]},
                 Case{1.0f, T[2]}, Case{1.125f, 0.5f * (T[2] + T[3])}, Case{1.5f, T[4]}, Case{9.0f, T[4]}}) {
    SCOPED_TRACE(c.rd);
    EXPECT_FLOAT_EQ(e.getF0GCIDelay(c.rd), c.want);
  }
  EstimRdData one(16);
  one.initParams("rmin1,rmax1");
  EXPECT_EQ(one.getF0GCIDelay(3.0f), one.mGCIDelayTable[0]);  // no spacing to divide by
  EXPECT_EQ(one.getF0GCIDelay(1.0f), one.mGCIDelayTable[0]);
}

TEST(EstimRdData, ReportListsEverySetting) {
  using qln_test::paramLine;
  qln_test::ErrfileCapture out;
  EstimRdData e(16);
  e.initParams("");
  e.print();
  // This part is kept apart from the lines that depend on the smoothing, the replacement and the
  // optimisation settings.
  std::string const common = paramLine("Glottic Puls Estimator :") +
                             paramLine("  Residual Method :  (Sl/Gl) / (Sl/Gl)- scheme with MSP2DI") +
                             paramLine("  Weights D2I0/D2I1/D2I2 :  0.333333/0.333333/0.333333") +
                             paramLine("  Optimization :  Grid") + paramLine("  RdMin :  0.3") + paramLine("  RdMax :  5.5") +
                             paramLine("  RdTol :  0.01") + paramLine("  model max part :  -1") +
                             paramLine("  Voiced from VUF :  1") + paramLine("  RD range connect 1.8476 :  1") +
                             paramLine("  PreRemLips :  0");
  // The whole text is compared, so an added, dropped or reordered line in print breaks this check,
  // as would any output from initParams with default options.
  EXPECT_EQ(out.take(), common + paramLine("  Viterbi Smoothing :  Off") + paramLine("  Replace unreliable: On ") +
                            paramLine("    replacement time diff :  0.010000") + " MSPD2IX  parameters\n" +
                            paramLine("  model max freq :  8000") + paramLine("  optim min part :  3") +
                            paramLine("  optim max part :  7") + paramLine("  optim max part from VUF :  0"));

  EstimRdData v(16);
  v.initParams("vit,resmet4,optmet4,mhpart6,ldt0");
  v.print();
  // Taking the text also empties the capture. The absence checks below rely on that, since the
  // first report did contain the weights and the replacement line.
  std::string const text = out.take();
  for (std::string const& line :
       {paramLine("  Residual Method :  (Sl/Gl) / (Sl/Gl)- scheme with regression"), paramLine("  Optimization :  unknown"),
        paramLine("  Viterbi Smoothing :  On"), paramLine("    rd error std :  0.300000"),
        paramLine("    rd trans std :  0.030000"), std::string(" P1-P2-Z VTF grid search parameters\n"),
        paramLine("  model P steps       :  20"), paramLine("  model P1 freq range :  250-860"),
        paramLine("  model P2 freq range :  850-2800"), paramLine("  model P1-P2 min fdist :  50"),
        paramLine("  model Q steps       :  10"), paramLine("  model Q  range      :  2-10")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("Weights"), std::string::npos);
  // With Viterbi smoothing on, the replacement setting is left out altogether, even though ldt0
  // was given; the next estimator shows that without smoothing the same option prints as Off.
  EXPECT_EQ(text.find("Replace unreliable"), std::string::npos);

  EstimRdData r(16);
  r.initParams("ldt0");
  r.print();
  EXPECT_NE(out.take().find(paramLine("  Replace unreliable: Off ")), std::string::npos);
}
