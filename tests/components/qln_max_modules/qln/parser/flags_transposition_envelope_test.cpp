// Transposition flags (functions, mode, modulation, voice aliases) and spectral-envelope
// flags (preservation, warping, scaling, glottal and Rd models, envelope mode).

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Runs the parser on short argument vectors and checks what the transposition and envelope flags
// leave in the instance. parse() builds a new Globals for each call, so a value read after it
// comes from that vector or from a default, not from an earlier parse in the same test. Refused
// vectors are compared with the whole message, context prefix included. Most envelope flags take a
// value for the first and the second analysis around "::", and these land in mAnalyse[0] and
// mAnalyse[1].
class TranspositionEnvelope : public ParserTest {
 protected:
  // Reads the first point only, so the function must already hold at least one; a constant given
  // on the command line is stored there.
  double kind(BPTypeE k) const { return g->mBreakPoints[k].front().y; }
};

TEST_F(TranspositionEnvelope, TranspositionFunctions) {
  parse({"-trans", "100"});
  EXPECT_EQ(kind(BPT_TRANS), 100);
  EXPECT_TRUE(g->flag.mFlagTrans);
  EXPECT_TRUE(g->mParams.mDilate);
  EXPECT_TRUE(g->mParams.mTranspGiven);
  // After the completion kind 0 holds the sum of kinds 0 and 2.
  parse({"-transenv", "100"});
  // The flag stores the opposite shift in the envelope function, so the completed kind 0 is 100 -
  // 100 = 0.
  EXPECT_EQ(kind(BPT_TRANSKE), -100);
  EXPECT_EQ(kind(BPT_TRANS), 0);
  EXPECT_TRUE(g->flag.mEnvTranspGiven);
  // The order of the two flags does not matter to the sum, as it is made after the argument loop:
  // 10 + 30 = 40.
  parse({"-transke", "30", "-trans", "10"});
  EXPECT_EQ(kind(BPT_TRANS), 40);
  parse({"-transnc", "5"});
  EXPECT_EQ(kind(BPT_TRANSNC), 5);
  // Unlike "-trans", "-transnc" does not ask for dilation.
  EXPECT_FALSE(g->mParams.mDilate);
  for (char const* f : {"-transnc", "-transke", "-transenv"}) EXPECT_EQ(refusal({f}), missing(f)) << f;
  EXPECT_EQ(refusal({"-trans"}), missing("-trans"));
}

TEST_F(TranspositionEnvelope, VoiceAliases) {
  // One unit of an alias is worth 12 in the functions, so "2" gives 24 and "-1" below gives -12.
  parse({"-male", "2"});
  EXPECT_EQ(kind(BPT_TRANSKE), 24);
  EXPECT_EQ(kind(BPT_TRANS), 0) << "-24 plus the envelope's +24";
  parse({"-age", "-1"});
  EXPECT_EQ(kind(BPT_TRANSKE), -12);
  // A zero shift counts as no transposition at all, so neither flag is raised.
  parse({"-female", "0"});
  EXPECT_FALSE(g->flag.mFlagTrans);
  EXPECT_FALSE(g->mParams.mTranspGiven);
  // The refusal carries the checkpar context although only the parse runs here. "-male" refuses a
  // negative value, while "-age" above takes one.
  EXPECT_EQ(refusal({"-male", "-1"}), expected("checkpar::\n", "leccmd:badtransenv", "-male"));
  EXPECT_EQ(refusal({"-female", "x"}), expected("checkpar::\n", "leccmd:parametermissing", "-female"));
}

TEST_F(TranspositionEnvelope, SpectralDomainModeDropsDilationAndTransposition) {
  parse({"-transmo", "2", "-trans", "100"});
  EXPECT_EQ(g->mAnalyse[0].mTransMode, 2);
  EXPECT_FALSE(g->mParams.mDilate);
  EXPECT_FALSE(g->flag.mFlagTrans);
  // With "-D2" and "-H48000" added, the same mode keeps both the dilation and the transposition.
  parse({"-transmo", "2", "-trans", "100", "-D2", "-H48000"});
  EXPECT_TRUE(g->mParams.mDilate);
  EXPECT_TRUE(g->flag.mFlagTrans);
  // A mode of 5 is not refused: it becomes 1.
  parse({"-transmo", "5"});
  EXPECT_EQ(g->mAnalyse[0].mTransMode, 1);
}

TEST_F(TranspositionEnvelope, ModulationAndTransientValues) {
  parse({"-trmdlp", "5-8,20", "-tr_vure", "0.5,0.25", "-tr_filt", "50"});
  EXPECT_EQ(g->mParams.mModulation1.mFreqHigh, 8);
  EXPECT_TRUE(g->mParams.mDilate);
  // 0.5 and 0.25 have exact float values, so plain equality is enough here.
  EXPECT_EQ(g->mAnalyse[0].mTrVure, 0.5f);
  EXPECT_EQ(g->mAnalyse[0].mTrVure2, 0.25f);
  EXPECT_EQ(g->mAnalyse[0].mTrFilt, 50);
  // A modulation value without a comma has no amplitude part and is refused.
  EXPECT_EQ(refusal({"-trmdle", "5"}), expected("leccmd::\n", "leccmd:mdl-noamp", "-trmdle"));
}

TEST_F(TranspositionEnvelope, EnvelopeValues) {
  // The unit is matched whatever its case and only after a number: "12hZ" gives 12 with the mark
  // set, while "Hz" alone gives 0 without it.
  struct Case {
    char const* value;
    bool hz;
    float v;
  } const cases[] = {{"300Hz", true, 300}, {"300", false, 300}, {"Hz", false, 0}, {"12hZ", true, 12}};
  for (Case const& c : cases) {
    parse({"-envtr", c.value});
    EXPECT_EQ(g->mAnalyse[0].mEnvTr, c.hz) << c.value;
    EXPECT_EQ(g->mAnalyse[0].mEnvTrVal, c.v) << c.value;
  }
  parse({"-envmo", "513::21"});
  EXPECT_EQ(g->mAnalyse[0].mEnvMo, 513);
  EXPECT_EQ(g->mAnalyse[1].mEnvMo, 21);
  // An empty first half leaves the first analysis at its default, which is 513 as well; nothing is
  // carried over from the parse before.
  parse({"-envmo", "::21"});
  EXPECT_EQ(g->mAnalyse[0].mEnvMo, 513);
  // A single value without "::" goes to both analyses.
  parse({"-envmo", "33"});
  EXPECT_EQ(g->mAnalyse[1].mEnvMo, 33);
  parse({"-envpl", "::1"});
  EXPECT_FALSE(g->mAnalyse[0].mEnvPl);
  EXPECT_TRUE(g->mAnalyse[1].mEnvPl);
  EXPECT_EQ(refusal({"-envpl", "x"}), missing("-envpl"));
  parse({"-envwarp", "w0::w1", "-envrdnew", "a::b", "-envrd_par", "p::q", "-envglmrk", "1"});
  EXPECT_EQ(g->mAnalyse[0].mEnvWarp, "w0");
  EXPECT_EQ(g->mAnalyse[1].mEnvWarp, "w1");
  EXPECT_EQ(g->mAnalyse[1].mEnvRdNew, "b");
  // This flag is not split: the whole text, "::" included, goes to the first analysis.
  EXPECT_EQ(g->mAnalyse[0].mEnvRdPar, "p::q");
  EXPECT_TRUE(g->mAnalyse[1].mEnvGlMrk);
  // The fourth item of "-envgl" is the switch: the first half ends in 1 and turns mEnvGl on, the
  // second has three items and leaves it off.
  parse({"-envgl", "1,2,3,1::4,5,6", "-envglnew", "a,b,c::d"});
  EXPECT_EQ(g->mAnalyse[0].mEnvGlPar1, "1");
  EXPECT_EQ(g->mAnalyse[0].mEnvGlPar3, "3");
  EXPECT_TRUE(g->mAnalyse[0].mEnvGl);
  EXPECT_EQ(g->mAnalyse[1].mEnvGlPar2, "5");
  EXPECT_FALSE(g->mAnalyse[1].mEnvGl);
  EXPECT_EQ(g->mAnalyse[0].mEnvGlNew2, "b");
  EXPECT_EQ(g->mAnalyse[1].mEnvGlNew1, "d");
  // Here the item after the comma is what turns mEnvGl on; the first item is kept as text.
  parse({"-envrd", "0.5,1::0.7"});
  EXPECT_EQ(g->mAnalyse[0].mEnvRd, "0.5");
  EXPECT_TRUE(g->mAnalyse[0].mEnvGl);
  EXPECT_EQ(g->mAnalyse[1].mEnvRd, "0.7");
  EXPECT_EQ(refusal({"-envf0sc", "2.5"}), rangeF(0, 2, "-envf0sc", 2.5));
  EXPECT_EQ(refusal({"-envf0sc"}), missing("-envf0sc"));
}

TEST_F(TranspositionEnvelope, EnvelopeScaling) {
  // The frequency is part of the flag word, after a comma; without it the next parse shows the
  // default of 700.
  parse({"-envscal-dl,1500", "1"});
  EXPECT_EQ(g->mAnalyse[0].mEnvScal, 3);
  EXPECT_EQ(g->mAnalyse[1].mEnvScalFreq, 1500);
  parse({"-envscal-dl", "1"});
  EXPECT_EQ(g->mAnalyse[0].mEnvScalFreq, 700);
  parse({"-envscal-ml", "1"});
  EXPECT_EQ(g->mAnalyse[1].mEnvScal, 2);
  EXPECT_EQ(refusal({"-envscal-xy", "1"}), unknownFlag("-envscal-xy"));
  EXPECT_EQ(refusal({"-envscal"}), missing("-envscal"));
  // The second texts left empty are filled by the completion from the analysis kind.
  parse({"-envscal", "1,0::2"});
  EXPECT_EQ(g->mAnalyse[0].mEnvScalPar, "1");
  EXPECT_EQ(g->mAnalyse[0].mEnvScalPar2, "0");
  EXPECT_EQ(g->mAnalyse[1].mEnvScalPar, "2");
  EXPECT_EQ(g->mAnalyse[1].mEnvScalPar2, "1");
  // With an LPC first analysis the filled text is "0", where the non-LPC second analysis above got
  // "1". The "-no" form below swaps the two.
  parse({"-Alpc", "-envscal", "3"});
  EXPECT_EQ(g->mAnalyse[0].mEnvScalPar2, "0");
  parse({"-Alpc", "-envscal-no", "3"});
  EXPECT_EQ(g->mAnalyse[0].mEnvScalPar2, "1");
  EXPECT_EQ(g->mAnalyse[1].mEnvScalPar2, "0");
}

TEST_F(TranspositionEnvelope, EnvelopePreservation) {
  // The value of "-envp" is optional, so each row also gives the output name, which shows whether
  // the next word was taken as the value. "10" is not a valid value: it becomes the output name
  // and "-envp" acts as if alone.
  struct Case {
    std::vector<char const*> args;
    bool first, second;
    char const* output;
  } const cases[] = {
      {{"-envp"}, true, true, "stdout"},
      {{"-envp", "1::0"}, true, false, "stdout"},
      {{"-envp", "0"}, false, false, "stdout"},
      {{"-envp", "1::"}, true, false, "stdout"},
      {{"-envp", "::1"}, false, true, "stdout"},
      {{"-envp", "10"}, true, true, "10"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "alone");
    parse(c.args);
    EXPECT_EQ(g->mAnalyse[0].mEnvP, c.first);
    EXPECT_EQ(g->mAnalyse[1].mEnvP, c.second);
    EXPECT_EQ(g->mParams.mOutputName, c.output);
  }
  // A following flag is not taken as the value either, so "-trans" is still parsed.
  parse({"-envp", "-trans", "100"});
  EXPECT_TRUE(g->mAnalyse[1].mEnvP);
  EXPECT_EQ(kind(BPT_TRANS), 100);
  // With two inputs and preservation given for the first only, the mixer decides.
  for (auto const& [mixer, second] : std::vector<std::pair<char const*, bool>>{{"-Gamul", false}, {"-Gmul", true}, {"-Gcross", false}}) {
    parse({"-s", "side", mixer, "-envp", "0"});
    EXPECT_EQ(g->mAnalyse[1].mEnvP, second) << mixer;
  }
}

}  // namespace
