// Phase-synchronisation, cross-synthesis and averaging flags, and the general, run-time and
// input/output flags.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Checks the multi-letter flags, from phase synchronisation and averaging to oversampling,
// run-time switches and file patterns. Most of these flags take their value from the next word, so
// the tests look at which words are consumed as well as at what is stored. A "::" inside a value
// separates the two inputs or analysis records. Refusals compare the complete message, including
// the limits and the value shown in it.
class PhaseCross : public ParserTest {};
// Adds nothing to the fixture; the separate name groups the general flags in the test report.
class General : public ParserTest {};

TEST_F(PhaseCross, PhaseSynchronisation) {
  parse({"-ps_fac", "0.2::0.4"});
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mPsFac, 0.2f);
  EXPECT_FLOAT_EQ(g->mAnalyse[1].mPsFac, 0.4f);
  // The upper limit itself is allowed, and 0.91 is the first value tried beyond it.
  EXPECT_NO_THROW(parse({"-ps_fac", "0.9"}));
  EXPECT_EQ(refusal({"-ps_fac", "0.91"}), rangeF(0, 0.9, "-ps_fac", 0.91f));
  // With nothing before "::" the value belongs to the second record, and it is range-checked there
  // too.
  EXPECT_EQ(refusal({"-ps_fac", "::-0.1"}), rangeF(0, 0.9, "-ps_fac", -0.1f));
  // Both spellings write the same field. Their refusal names the value text "0.6" in the place
  // where other flags show their own name.
  for (char const* f : {"-cross_ps", "-ps_cross"}) {
    parse({f, "0.5"});
    EXPECT_EQ(g->mParams.mPsCross, 0.5f) << f;
    EXPECT_EQ(refusal({f, "0.6"}), rangeF(0, 0.5, "0.6", 0.6f)) << f;
  }
  // The "@5@" form is stored as text and not turned into a number here. -syntr takes no value, so
  // the 3 behind it becomes the output name.
  parse({"-cross_exp", "@5@", "-syntr", "3"});
  EXPECT_EQ(g->mParams.mCrossExp, "@5@");
  EXPECT_TRUE(g->mAnalyse[0].mSynTr);
  EXPECT_EQ(g->mParams.mOutputName, "3");
  EXPECT_NO_THROW(parse({"-synsub", "100"}));
  EXPECT_EQ(refusal({"-synsub", "101"}), rangeD(0, 100, "-synsub", 101));
  EXPECT_EQ(refusal({"-synsub", "-1"}), rangeD(0, 100, "-synsub", -1));
}

TEST_F(PhaseCross, InterChannelPhase) {
  // Without a value the setting is 1200 and the channel list stays empty.
  parse({"-icps"});
  EXPECT_EQ(g->mParams.mIcpsArg, 1200);
  EXPECT_EQ(g->mParams.mIcpsChannels.size(), 0);
  // The first number is the setting and the rest are channels, counted from 1 by the user and from
  // 0 in the list: 1,2 becomes 0,1.
  parse({"-icps", "1500,1,2"});
  EXPECT_EQ(g->mParams.mIcpsArg, 1500);
  ASSERT_EQ(g->mParams.mIcpsChannels.size(), 2);
  EXPECT_EQ(g->mParams.mIcpsChannels[0], 0);
  EXPECT_EQ(g->mParams.mIcpsChannels[1], 1);
  // A flag that follows is not swallowed as the optional value; -nmt still takes effect and limits
  // the threads to 1.
  parse({"-icps", "-nmt"});
  EXPECT_EQ(g->mParams.mNumThreadLimit, 1);
  // Text that does not begin with a number is not consumed. It is left as a file name, which is
  // out of place because x comes after it.
  EXPECT_EQ(refusal({"-icps", ",2", "x"}), expected("leccmd::\n", "leccmd:outputfilepos", ",2"));
  for (char const* v : {"20000", "1e5"}) EXPECT_EQ(refusal({"-icps", v}), rangeF(0, 10000, "-icps", std::atof(v))) << v;
  // Channel 3 passes, and the 0 behind it is what gets refused: the list is checked entry by
  // entry, from 1 upwards.
  EXPECT_EQ(refusal({"-icps", "1000,3,0"}), expected("leccmd::\n", "leccmd:parameterrangei", 1, 10000, "-icps channel list", 0));
}

TEST_F(PhaseCross, AveragingReachesEveryFilter) {
  // The position of an averaging flag does not matter: -avsfac comes before both filters and
  // -avdet after them, yet both filters receive both values.
  parse({"-avsfac", "0.3", "-Fsub", "n.txt", "-fsub", "m.txt", "-avgamma", "2", "-avdet", "@1@"});
  for (auto const& list : g->mFilters) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].mAvSFac, "0.3");
    EXPECT_EQ(list[0].mAvDet, "@1@");
    EXPECT_EQ(list[0].mAvBeta, "");
    EXPECT_EQ(list[0].mAvGamma, 2);
  }
  parse({"-Fsub", "n.txt", "-Fclip", "c.txt"});
  // A filter without -avgamma gets 1, and this holds for the second filter in the list as well.
  EXPECT_EQ(g->mFilters[0][1].mAvGamma, 1);
  EXPECT_EQ(refusal({"-avgamma", "3"}), rangeD(1, 2, "-avgamma", 3));
  EXPECT_EQ(refusal({"-avgamma"}), missing("-avgamma"));
}

TEST_F(PhaseCross, AveragingBySegments) {
  // Given alone, the flag switches data output on by itself, typed and with variant 1.
  parse({"-avseg", "seg.txt"});
  EXPECT_EQ(g->mAvSegText, "seg.txt");
  EXPECT_TRUE(g->mDataOutRequested);
  EXPECT_TRUE(g->mDataOutTyped);
  EXPECT_EQ(g->mDataOutMVariant, 1);
  // A format chosen earlier is respected: -Oa stays ASCII, and -OM2 below keeps its variant 2.
  parse({"-Oa", "-avseg", "s"});
  EXPECT_TRUE(g->mDataOutAscii);
  EXPECT_FALSE(g->mDataOutTyped);
  parse({"-OM2", "-avseg", "s"});
  EXPECT_EQ(g->mDataOutMVariant, 2);
}

TEST_F(General, Oversampling) {
  // The form is A/As,S/Ss,K. For "8/4,6" the synthesizer's startup value is not given and follows
  // the analyzer's ratio: 6 * 4 / 8 = 3. An empty S takes over A, so "8,,12" gives 8. In
  // "8/4,6,10/3" the last field is not a plain number and K stays at 10.64.
  struct Case {
    char const* value;
    double A, As, S, Ss, K;
  } const cases[] = {
      {"8", 8, 8, 8, 8, 10.64},         {"8/4,6", 8, 4, 6, 3, 10.64},        {"8,,12", 8, 8, 8, 8, 12},
      {"8,2", 8, 8, 2, 2, 10.64},       {"8.000000/4.000000,,10.000000", 8, 4, 8, 4, 10},
      {"8/4,6,10/3", 8, 4, 6, 3, 10.64}, {"4", 4, 4, 4, 4, 6},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value);
    parse({"-oversamp", c.value});
    EXPECT_DOUBLE_EQ(g->mOversamp, c.A);
    EXPECT_DOUBLE_EQ(g->mOversampStartup, c.As);
    EXPECT_DOUBLE_EQ(g->mMinSyntOversamp, c.S);
    EXPECT_DOUBLE_EQ(g->mMinSyntOversampStartup, c.Ss);
    EXPECT_NEAR(g->mSyntSkip, c.K, 1e-12);
  }
  EXPECT_EQ(refusal({"-oversamp", "1.5"}), rangeF(2, 64, "-oversamp", 1.5));
  EXPECT_EQ(refusal({"-oversamp", "8,1"}), rangeF(3, 64, "-oversamp x,minsynt,x", 1));
  // The factors depend on each other: the synthesizer may not exceed the analyzer, and a startup
  // value may not exceed its standard one. In "8/8,6/7" the explicit 7 is compared with 6.
  EXPECT_EQ(refusal({"-oversamp", "8,9"}), literal("refused to set synthesizer oversampling larger than analyzer oversampling"));
  EXPECT_EQ(refusal({"-oversamp", "8/9"}),
            literal("refuse to set analyzer oversampling for startup larger than standard analyzer oversampling"));
  EXPECT_EQ(refusal({"-oversamp", "8/8,6/7"}),
            literal("refuse to set synthesizer oversampling for startup larger than standard  synthesizer oversampling"));
  EXPECT_EQ(refusal({"-oversamp", "8,6,2"}), rangeF(3.9, 64, "-oversamp x,syntskip", 2));
  EXPECT_EQ(refusal({"-oversamp"}), missing("-oversamp"));
}

TEST_F(General, RunTimeFlags) {
  parse({"-nvec", "3", "-numC", "2", "-info", "0", "-meta", "1", "-ramp", "-resM", "1200", "-resS", "50"});
  // The levels switch the SSE marks in groups: 3 clears all four and 0 sets them all, while 1
  // keeps mSseSupport and drops mSseSimple.
  EXPECT_FALSE(g->mSseSupport || g->mSse2Support || g->mSseSimple || g->mSse2Simple);
  EXPECT_EQ(g->mNumChannels, 2);
  EXPECT_FALSE(g->mOcanal[0].mInfo);
  EXPECT_TRUE(g->mOcanal[0].mMeta);
  EXPECT_TRUE(g->mParams.mRamp);
  EXPECT_EQ(g->mParams.mResM, 1200);
  EXPECT_EQ(g->mParams.mResS, 50);
  parse({"-nvec", "0"});
  EXPECT_TRUE(g->mSseSupport && g->mSse2Support && g->mSseSimple && g->mSse2Simple);
  parse({"-nvec", "1"});
  EXPECT_TRUE(g->mSseSupport);
  EXPECT_FALSE(g->mSseSimple);
  EXPECT_EQ(refusal({"-resS"}), missing("-resS"));
  EXPECT_EQ(refusal({"-numC"}), missing("-numC"));
  // One value just below and one just above the limits; 128 itself is accepted further down.
  for (char const* v : {"0", "129"}) EXPECT_EQ(refusal({"-parover", v}), rangeD(1, 128, "-parover", std::atoi(v))) << v;
  parse({"-parover", "128", "-sync_pc", "1"});
  EXPECT_EQ(g->mCanal[1].mParOver, 128);
  EXPECT_TRUE(g->mCanal[1].mSyncPc);
  EXPECT_EQ(refusal({"-sync_pc", "-Z"}), missing("-sync_pc"));
  EXPECT_NO_THROW(parse({"-filterFreqLimFac", "-1.5"}));
  EXPECT_EQ(refusal({"-filterFreqLimFac", "-3"}), rangeF(-1, 1e10, "-filterFreqLimFac", -3));
}

TEST_F(General, InputKindsAndSwitches) {
  // Letters behind the first one do no harm, so "Sx" is accepted, whereas a value that begins with
  // x is refused.
  parse({"-isdata", "Sx", "-isdata", "s"});
  EXPECT_TRUE(g->flag.mIsData);
  EXPECT_TRUE(g->flag.mIsData2);
  EXPECT_EQ(refusal({"-isdata", "x"}), literal(LookupMessage("leccmd:isdataerror")));
  EXPECT_EQ(refusal({"-isdata"}), literal(LookupMessage("leccmd:isdataerror")));
  parse({"-memfft"});
  EXPECT_EQ(g->flag.mInputDataKind, 2);
  parse({"-memfullfft"});
  EXPECT_EQ(g->flag.mInputDataKind, 1);
  // This flag sets the input kind and also marks the input as data, with no separate -isdata.
  parse({"-memana"});
  EXPECT_EQ(g->flag.mInputDataKind, 3);
  EXPECT_TRUE(g->flag.mIsData);
  parse({"-ns", "-inplace", "-output_vuf", "-output_env"});
  EXPECT_TRUE(g->mAnalyse[0].mNs && g->mAnalyse[1].mNs);
  EXPECT_EQ(g->mOcanal[0].mInPlace, 1);
  EXPECT_TRUE(g->mAnalyse[0].mOutputVuf && g->mAnalyse[0].mOutputEnv);
  EXPECT_EQ(refusal({"-dup", "x"}), literal("-dup effect not supported in this version of qln, need to replace >> stringstream"));
  // The absent word is noticed before the effect itself is refused, so the two cases give
  // different messages.
  EXPECT_EQ(refusal({"-dup"}), missing("-dup"));
  EXPECT_EQ(refusal({"-tirel"}), missing("-tirel")) << "never read past the vector";
}

TEST_F(General, Patterns) {
  // Values are split at the commas, and the closing comma in "x,y," adds no empty entry.
  parse({"-filepat", "in%d=1,2,3::out%d=a,b", "-ofilepat", "o%d=x,y,", "-mixlist", "a,b,c"});
  EXPECT_EQ(g->mCanal[0].mFilePattern, "in%d");
  EXPECT_EQ(g->mCanal[0].mFilePatternValues, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(g->mCanal[1].mFilePattern, "out%d");
  EXPECT_EQ(g->mCanal[1].mFilePatternValues, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g->mOcanal[0].mOutFilePattern, "o%d");
  EXPECT_EQ(g->mOcanal[0].mOutFilePatternValues, (std::vector<std::string>{"x", "y"}));
  // The mix list is split once, at the first comma: the first input gets "a" and the second all
  // the rest.
  EXPECT_EQ(g->mCanal[0].mMixList, "a");
  EXPECT_EQ(g->mCanal[1].mMixList, "b,c");
  // With an empty first half the first input keeps the whole word, "::" included, while the second
  // gets the part behind it.
  parse({"-filepat", "::x"});
  EXPECT_EQ(g->mCanal[0].mFilePattern, "::x");
  EXPECT_EQ(g->mCanal[1].mFilePattern, "x");
}

TEST_F(General, RealTimeBreakpointSlots) {
  parse({"--rt_param_bpf", "3,0", "out"});
  // The vector reaches up to the highest slot named, 3 + 1 = 4 entries, whatever the order in the
  // list. Slots that were not named hold null, so a user of the vector has to test for it.
  ASSERT_EQ(g->mRtParamBpfs.size(), 4u);
  EXPECT_NE(g->mRtParamBpfs[3], nullptr);
  EXPECT_NE(g->mRtParamBpfs[0], nullptr);
  EXPECT_EQ(g->mRtParamBpfs[1], nullptr);
  EXPECT_TRUE(g->mRtParamBpfs[3]->empty());
  // A slot given twice gets a fresh function (the first is released: ASan would report it).
  parse({"--rt_param_bpf", "1,1", "out"});
  EXPECT_EQ(g->mRtParamBpfs.size(), 2u);
  std::string text;
  CreateMessageString(text, "Invalid value for %s: \"%s\"\n\n", "--rt_param_bpf", "-1");
  EXPECT_EQ(refusal({"--rt_param_bpf", "-1", "out"}), literal(text.c_str()));
  // The second number does not fit a 32-bit int. The message quotes the complete list, although
  // the 2 in front is valid.
  CreateMessageString(text, "Invalid value for %s: \"%s\"\n\n", "--rt_param_bpf", "2,99999999999");
  EXPECT_EQ(refusal({"--rt_param_bpf", "2,99999999999", "out"}), literal(text.c_str()));
}

}  // namespace
