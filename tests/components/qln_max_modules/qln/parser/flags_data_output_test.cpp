// The data-output flag "-O": formats and their options, templates, the data file, the
// sound-file format and the refusals.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Checks how the text glued to -O, and the words after it, end up as output settings in the
// globals g. A test hands an argument list to parse and reads g afterwards, or hands a bad list to
// refusal and compares the message. The letter after -O picks the format, and that letter decides
// whether the rest is read as a precision, a variant, an order or a mode. A following word can
// become the data file if another word remains to serve as output name.
class DataOutput : public ParserTest {};

TEST_F(DataOutput, FormatsAndOptions) {
  // Reading "-OTEd" as an example: T gives format 7, E moves the transient mode from the 1 of
  // plain -OT to 5, and d replaces the precision 'f'. A closing a, as in "-ONa", changes nothing
  // but typed compared with "-ON".
  struct Case {
    char const* arg;
    int format;
    int transientMode;
    char precision;
    int anaCode;
    bool typed;
  } const cases[] = {
      {"-OTEd", 7, 5, 'd', 2048, true}, {"-OT", 7, 1, 'f', 2048, true},  {"-OF-d", 7, 2, 'd', 512, true},
      {"-OV", 8, 0, 'f', 1024, true},   {"-Of3d", 5, 0, 'd', 256, true}, {"-ON", 9, 0, 'f', 512, true},
      {"-ONa", 9, 0, 'f', 512, false},  {"-OGd", 10, 0, 'd', 1024, true}, {"-OE", 0, 0, 'f', 256, true},
      {"-OEd", 0, 0, 'd', 256, true},   {"-Oa", 0, 0, 'f', 256, false}, {"-OM2d", 0, 0, 'd', 256, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.arg);
    parse({"-F0", "f0.txt", c.arg});
    EXPECT_EQ(g->mDataOutFormat, c.format);
    EXPECT_EQ(g->mTransientOutMode, c.transientMode);
    EXPECT_EQ(g->mDataOutPrecision, c.precision);
    EXPECT_EQ(g->mAnalyse[0].mAnaCode, c.anaCode);
    EXPECT_EQ(g->mDataOutTyped, c.typed);
    EXPECT_TRUE(g->mDataOutRequested);
    EXPECT_TRUE(g->mAnalyse[0].mOutIsData);
    EXPECT_TRUE(g->mAnalyse[0].mDataOutFlagGiven);
  }
  parse({"-OF-d"});
  // The minus inside -OF-d is kept as a sign of its own and does not hide the d behind it, which
  // the table above expects as the precision.
  EXPECT_EQ(g->mTransientOutSign, -1);
  parse({"-Of3d"});
  EXPECT_EQ(g->mF0OutVariant, 3);
  // The two spellings of k have separate fields, so both go into one run to show that neither
  // overwrites the other.
  parse({"-OK7", "-Ok3"});
  EXPECT_EQ(g->mDataOutCapitalK, 7);
  EXPECT_EQ(g->mDataOutSmallK, 3);
  // A bad letter after a valid format letter, an unknown format letter and no letter at all end in
  // the same refusal, which quotes the whole flag.
  EXPECT_EQ(refusal({"-OFx"}), expected("leccmd::\n", "leccmd:unknowndataformat", "-OFx"));
  EXPECT_EQ(refusal({"-Oz"}), expected("leccmd::\n", "leccmd:unknowndataformat", "-Oz"));
  EXPECT_EQ(refusal({"-O"}), expected("leccmd::\n", "leccmd:unknowndataformat", "-O"));
  EXPECT_EQ(refusal({"-OM3"}), rangeD(1, 2, "-OM", 3));
}

TEST_F(DataOutput, TemplateModes) {
  parse({"-OS3"});
  EXPECT_EQ(g->mGabaritMode, 3);
  EXPECT_EQ(g->mGabaritText, "t,amp,phase");
  EXPECT_TRUE(g->mAnalyse[0].mEnvP);
  EXPECT_EQ(g->mDataOutPrecision, 'f');
  // Mode 7 asks for full frames and has no template text, unlike mode 3, which fills one in.
  parse({"-OS7"});
  EXPECT_TRUE(g->mFullFrameOut);
  EXPECT_EQ(g->mGabaritText, "");
  parse({"-Og1"});
  EXPECT_TRUE(g->mGabaritFromMode);
  EXPECT_FALSE(g->mDataOutTyped);
  EXPECT_EQ(g->mGabaritText, "t,amp");
  EXPECT_FALSE(g->mAnalyse[0].mEnvP);
  // The two spellings have different upper limits, 8 and 7, so each is probed one past its own.
  EXPECT_EQ(refusal({"-OS9"}), expected("leccmd::\n", "leccmd:gabmodeerror", "-OS9", 8));
  EXPECT_EQ(refusal({"-Og8"}), expected("leccmd::\n", "leccmd:gabmodeerror", "-Og8", 7));
  parse({"-Oa:t,amp"});
  EXPECT_EQ(g->mGabaritText, "t,amp");
  // A template written after a mode digit is not refused: the parse completes and a message goes
  // to the error file. The capture therefore has to exist before the parse.
  qln_test::ErrfileCapture out;
  parse({"-OS1:t,amp"});
  EXPECT_EQ(g->mGabaritText, "t,amp");
  EXPECT_NE(out.take().find(LookupMessage("leccmd:gabaritformaterror")), std::string::npos);
}

TEST_F(DataOutput, LineSpectralFrequencies) {
  struct Case {
    char const* arg;
    int order, method;
    char precision;
  } const cases[] = {{"-OL20n", 20, 2, 'f'}, {"-OLd30c", 30, 1, 'd'}, {"-OL", 44, 1, 'f'}, {"-OL12", 12, 1, 'f'}};
  // The d may stand before the order, and the method letter comes after it. Without digits the
  // order is 44, and without a letter the method is 1.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.arg);
    parse({c.arg});
    EXPECT_EQ(g->mAnalyse[0].mLsfOrder, c.order);
    EXPECT_EQ(g->mAnalyse[0].mLsfMethod, c.method);
    EXPECT_EQ(g->mDataOutPrecision, c.precision);
    EXPECT_TRUE(g->mAnalyse[0].mOutLsf);
    EXPECT_TRUE(g->mDataOutEnv);
  }
  // Order 20 with n passes above, so it is the odd order together with n that is refused here.
  EXPECT_EQ(refusal({"-OL21n"}), literal("LSF computation: Odd order with Newton's method is not yet implemented\n\n"));
  EXPECT_EQ(refusal({"-OL20x"}), literal("LSF computation: Unknown method 'x'\n\n"));
}

TEST_F(DataOutput, GlottalParameters) {
  parse({"-F0", "f", "-Atenv", "-OG1c"});
  EXPECT_EQ(g->mAnalyse[0].mGciAlgorithm, 1);
  EXPECT_TRUE(g->mDataOutGci);
  EXPECT_TRUE(g->mAnalyse[0].mEnvGlMrk);
  // The mark has to reach both analysis records, not just the one that holds the algorithm number.
  EXPECT_TRUE(g->mAnalyse[1].mEnvGlMrk);
  // These two settings are texts, so the exact spelling counts, plus sign included.
  EXPECT_EQ(g->mAnalyse[0].mEnvRd, "-1");
  EXPECT_EQ(g->mAnalyse[0].mEnvRdNew, "+0");
  EXPECT_EQ(refusal({"-OG3"}), literal("Selected GCI Algorithm is unknown '3'\n\n"));
  EXPECT_EQ(refusal({"-OGx"}), literal("Unknown Glottal Pulse estimation modifier 'x'\n\n"));
}

TEST_F(DataOutput, DataFile) {
  parse({"-OV", "data.txt", "out.snd"});
  EXPECT_EQ(g->mDataOutFile, "data.txt");
  EXPECT_EQ(g->mParams.mOutputName, "out.snd");
  // With a single word left, that word is the sound output and no data file is taken.
  parse({"-OV", "out.snd"});
  EXPECT_EQ(g->mDataOutFile, "");
  EXPECT_EQ(g->mParams.mOutputName, "out.snd");
  // The word null is accepted in the place of the data file and leaves the name empty, as if none
  // had been given.
  parse({"-OV", "null", "out.snd"});
  EXPECT_EQ(g->mDataOutFile, "");
}

TEST_F(DataOutput, SoundFileFormat) {
  qln_test::ErrfileCapture out;
  // This form selects a sound format, so no data file is read after it: x falls in the place of
  // the output name and is refused because y still follows.
  EXPECT_EQ(refusal({"-Osaf", "x", "y"}), expected("leccmd::\n", "leccmd:outputfilepos", "x"));
  EXPECT_NE(out.take().find(LookupMessage("leccmd:outputflagskipped")), std::string::npos);
  parse({"-Osa24"});
  EXPECT_FALSE(g->mAnalyse[0].mOutIsData);
  EXPECT_TRUE(g->mOcanal[0].mOutSet);
  // The size is held in bytes: 24 bits / 8 = 3.
  EXPECT_EQ(g->mOcanal[0].mOutSampSize, 3);
  EXPECT_EQ(g->mOcanal[0].mOutSampCode, 1);
  EXPECT_FALSE(g->mDataOutRequested);
}

}  // namespace
