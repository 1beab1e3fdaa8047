// The consistency check: its refusals in rule order, the reading modes, default and
// pass-through steps, and the corrections with their warnings.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Each test drives the consistency check in one of two ways: it parses an argument vector and
// checks the result, or it fills the records behind g by hand and calls checkpar on them. The
// outcome is read as refusal text, as captured warning text, or as fields that the check has
// corrected in g. Expected texts are built from message keys, so the tests depend on which rule
// fires and not on its wording. Hand-made cases start from a fresh Globals where values left by an
// earlier run would matter.
class Checkpar : public ParserTest {
 protected:
  // The second argument makes the fixture go on to the check after parsing, so the returned text
  // can come from either stage.
  std::string checkRefusal(std::vector<char const*> args) { return refusal(args, true); }
  // Fits only messages without values; those carrying a name or numbers call expected directly
  // with their arguments.
  static std::string key(char const* k) { return expected("checkpar::\n", k); }
  // The warnings the check prints for a vector that passes.
  std::string warnings(std::vector<char const*> args) {
    // The capture has to exist before the run, or the warnings would be printed before anything
    // collects them.
    qln_test::ErrfileCapture out;
    parseAndCheck(args);
    return out.take();
  }
  // Checks g as it stands, without parsing, so a test can first set values that the flags would
  // not give.
  std::string checkWarnings() {
    qln_test::ErrfileCapture out;
    checkpar(g.get());
    return out.take();
  }
  // Looks for the catalogue text as stored, with no values filled in, so it suits messages that
  // are printed unformatted.
  static bool has(std::string const& text, char const* k) { return text.find(LookupMessage(k)) != std::string::npos; }
};

TEST_F(Checkpar, RefusalsInRuleOrder) {
  struct Case {
    std::vector<char const*> args;
    char const* key;
  } const cases[] = {
      {{"-inplace", "out.aif"}, nullptr},  // rule 1, formatted below
      {{"-Imem", "-Sfile.aif"}, "leccmd:callbackiowfile"},
      {{"-imem", "-sfile.aif", "-Imem"}, "leccmd:callbackiowfile"},
      {{"-Ixyz", "f.txt"}, "leccmd:badshifttype1"},
      {{"-ixyz", "f.txt", "-Imem"}, "leccmd:badshifttype2"},
      {{"-Z", "-Imem"}, "leccmd:synthfromsnd1"},
      {{"-Z", "-A", "-Imem", "-imem"}, "leccmd:synthfromsnd2"},
      {{"-A", "-isdata", "S"}, "leccmd:analysiswithdataU"},
      {{"-a", "-isdata", "s", "-Imem"}, "leccmd:analysiswithdataD"},
      {{"-A", "-Imem", "-Osaf"}, "leccmd:dataoutputsndrequest"},
      {{"-Z", "-A", "-Imem", "-OV"}, "leccmd:sndoutputdatarequest"},
      {{"-isdata", "S", "-C2"}, "leccmd:Cflagana"},
      {{"-isdata", "s", "-c2", "-Imem"}, "leccmd:cflagana"},
      {{"-A", "-Imem", "-imem"}, "leccmd:mixsndandanalysis"},
      {{"-A", "-Imem", "-trans", "100"}, "leccmd:analysedatafromaudio"},
      {{"-Imem", "-D2"}, "leccmd:nodilationwithanalysisdata"},
      {{"-A", "-Z", "-Imem", "-D0"}, "leccmd:baddilate"},
      {{"-A", "-Z", "-Imem", "-Gadd"}, "leccmd:cannotmix"},
      {{"-A", "-a", "-Z", "-Imem", "-imem", "-Gfshift"}, nullptr},  // refused by "-G" itself
      {{"-A", "-isdata", "S", "-D2", "-OV"}, nullptr},              // rule 22 first
  };
  for (Case const& c : cases) {
    // Rows with a null key are passed over; the "-inplace" one is checked after the loop because
    // its message contains the file name.
    if (!c.key) continue;
    SCOPED_TRACE(c.key);
    EXPECT_EQ(checkRefusal(c.args), key(c.key));
  }
  EXPECT_EQ(checkRefusal({"-inplace", "out.aif"}), expected("checkpar::\n", "leccmd:inplaceandoutputfile", "out.aif"));
  EXPECT_NO_THROW(parseAndCheck({"-inplace", "-A", "-Imem"}));
  // Without "-Z" this vector would fall under the dilation rule of the table; with it the
  // synthesis rule answers first, which pins the order of the two.
  EXPECT_EQ(checkRefusal({"-Imem", "-D2", "-Z"}), key("leccmd:synthfromsnd1"));
  EXPECT_EQ(checkRefusal({"-A", "-Imem", "-D2"}), key("leccmd:dilimpossible"));
  // Types that the flags cannot combine this way, set in the records.
  for (auto const& [type, input, k] : std::vector<std::tuple<char const*, int, char const*>>{
           {"mask", 1, "leccmd:nomaskch2"}, {"pic", 0, "leccmd:synthesimp"}, {"f0", 0, "leccmd:synthesimp"}}) {
    // The mask case sits on the second input, so it needs both inputs, both analyses and a mixer;
    // the other cases need one input with synthesis.
    if (input == 1)
      parse({"-A", "-a", "-Z", "-Imem", "-imem", "-Gadd"});
    else
      parse({"-A", "-Z", "-Imem"});
    // Overwritten after parsing, so that checkpar and not the flag parser meets the type.
    g->mAnalyse[input].mAnaType = type;
    try {
      checkpar(g.get());
      ADD_FAILURE() << type;
    } catch (ParameterError const& e) {
      EXPECT_EQ(std::string(e.what()), key(k)) << type;
    }
  }
  // This text begins with "leccmd::" where the others have "checkpar::", so key() cannot build it.
  EXPECT_EQ(checkRefusal({"-OS7", "-avseg", "s", "-A", "-Imem"}), expected("leccmd::\n", "leccmd:framenoaverage"));
}

// A reading mode is the window kind, a hyphen and the step kind: "-Imem" gives "num-mem", while
// the second input, left alone, gives "num-num".
TEST_F(Checkpar, ReadingModes) {
  parseAndCheck({"-A", "-Imem"});
  EXPECT_EQ(g->mCanal[0].mReadMode, "num-mem");
  EXPECT_EQ(g->mCanal[1].mReadMode, "num-num");
  parseAndCheck({"-A", "-S-"});
  EXPECT_EQ(g->mCanal[0].mStepKind, "mem") << "a memory source forces the step kind";
  parseAndCheck({"-A", "-Ipos", "m.txt", "-Imem"});
  EXPECT_EQ(g->mCanal[0].mReadMode, "num-mem");
  g = std::make_unique<Globals>();
  g->mCanal[0].mWinKind = "pos";
  g->mCanal[0].mStepKind = "mem";
  g->mCanal[0].mSourceName = "-";
  // Any ParameterError passes here, as the text is not compared.
  EXPECT_THROW(checkpar(g.get()), ParameterError);
  g = std::make_unique<Globals>();
  // The second input's window kind is judged although nothing here switches that input on.
  g->mCanal[1].mWinKind = "xyz";
  try {
    checkpar(g.get());
    ADD_FAILURE();
  } catch (ParameterError const& e) {
    EXPECT_EQ(std::string(e.what()), key("leccmd:badwindowtype2"));
  }
  // A data input's reading mode is not composed, so its kinds are not judged.
  g = std::make_unique<Globals>();
  g->flag.mIsData = true;
  g->mCanal[0].mStepKind = "xyz";
  g->mCanal[0].mSourceName = "";
  EXPECT_NO_THROW(checkpar(g.get()));
  // The empty mode shows that composing was skipped, not that "xyz" was accepted as a kind.
  EXPECT_EQ(g->mCanal[0].mReadMode, "");
}

TEST_F(Checkpar, DefaultAndPassThroughSteps) {
  // The default step is the window over the oversampling: 2048 / 4 = 512. The second input's own
  // window would give 512 / 4 = 128, so 512 there proves that the first window is used.
  parseAndCheck({"-A", "-a", "-M2048", "-m512", "-oversamp", "4", "-Imem", "-imem"});
  EXPECT_EQ(g->mCanal[0].mStepSamples, 512);
  EXPECT_EQ(g->mCanal[1].mStepSamples, 512) << "from the first input's window";
  parseAndCheck({"-M1024", "-Imem"});
  EXPECT_EQ(g->mCanal[0].mStepSamples, 1024) << "a pass-through input steps by its window";
  EXPECT_FALSE(g->mCanal[0].mCentredWindow);
  EXPECT_FALSE(g->mCanal[0].mStepDefault);
}

// The step times the factor must stay below the window: 256 * 4 = 1024 reaches it and is refused.
// The last value in the message is 1024 / (8 * 4) = 32.
TEST_F(Checkpar, StepAgainstStretchedWindow) {
  // Step 256, window 1024: a largest stretch-transposition factor of exactly 4 is refused.
  EXPECT_EQ(checkRefusal({"-Z", "-A", "-M1024", "-Imem", "256", "-D4"}),
            expected("checkpar::\n", "leccmd:shift>windowsize", 256.0, 4.0, 1024, 1024 / (8.0 * 4)));
  // Just inside the limit: 256 * 3.99 = 1021.44, below 1024.
  EXPECT_NO_THROW(parseAndCheck({"-Z", "-A", "-M1024", "-Imem", "256", "-D3.99"}));
  // 2400 cents are two octaves, a factor of 2^(2400 / 1200) = 4, so the transposition meets the
  // same limit as "-D4".
  EXPECT_EQ(checkRefusal({"-Z", "-A", "-M1024", "-Imem", "256", "-trans", "2400"}),
            expected("checkpar::\n", "leccmd:shift>windowsize", 256.0, 4.0, 1024, 1024 / (8.0 * 4)));
  // A step in seconds is tested only against a window in seconds.
  EXPECT_NO_THROW(parseAndCheck({"-Z", "-A", "-M1024", "-I100ms", "-D4"}));
  // The message gives milliseconds: 5 * 4 = 20 reaches the 20 ms window, and the last value is 20
  // / 32 = 0.625.
  EXPECT_EQ(checkRefusal({"-Z", "-A", "-M0.02s", "-I5ms", "-D4"}),
            expected("checkpar::\n", "leccmd:shifts>windowsizes", 5.0, 4.0, 20.0, 20.0 / 32));
}

TEST_F(Checkpar, CorrectionsAndWarnings) {
  // "-Alpc" asks for its data output, which a synthesis refuses: the type is set directly.
  parse({"-A", "-Z", "-Imem"});
  g->mAnalyse[0].mAnaType = "lpc";
  std::string w = checkWarnings();
  EXPECT_TRUE(has(w, "leccmd:nolpc"));
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "fft");
  // With neither synthesis nor a data output asked for, the check warns, turns the output into
  // data and selects channel index 0. An explicit "-OV", as below, removes the reason for the
  // warning.
  w = warnings({"-A", "-Imem"});
  EXPECT_TRUE(has(w, "leccmd:nosynthesis"));
  EXPECT_TRUE(g->mAnalyse[0].mOutIsData);
  EXPECT_TRUE(g->mCanal[0].mChanSelected) << "only the first channel is analysed";
  EXPECT_EQ(g->mCanal[0].mChannelSel, 0);
  w = warnings({"-A", "-Imem", "-OV"});
  EXPECT_FALSE(has(w, "leccmd:nosynthesis"));
  w = warnings({"-A", "-Z", "-Imem", "-Ck2", "-isdata", "s"});
  EXPECT_FALSE(has(w, "leccmd:keepchannelana"));
  // Without synthesis the kept channel cannot be used as such: the 2 of "-Ck2" moves to
  // mDataOutChannel as index 1, and both the keep flag and the output channel are reset.
  w = warnings({"-A", "-Imem", "-Ck2", "-OV"});
  EXPECT_TRUE(has(w, "leccmd:keepchannelana"));
  EXPECT_FALSE(g->mCanal[0].mKeepChannels);
  EXPECT_EQ(g->mDataOutChannel, 1);
  EXPECT_EQ(g->mOcanal[0].mOutChannel, -1);
  w = warnings({"-Amask", "-Imem"});
  EXPECT_TRUE(has(w, "leccmd:normalistionexpected"));
  // A mask analysis on the first input sets mNs in both records, not only in its own.
  EXPECT_TRUE(g->mAnalyse[0].mNs && g->mAnalyse[1].mNs);
  parseAndCheck({"-Amask", "-Imem", "-OT"});
  EXPECT_FALSE(g->mAnalyse[0].mNs || g->mAnalyse[1].mNs) << "a transient output clears it again";
  w = warnings({"-A", "-Imem", "-envgl", "1,2,3"});
  EXPECT_TRUE(has(w, "leccmd:envgl_not_used"));
  parseAndCheck({"-A", "-Z", "-Imem", "-U"});
  EXPECT_EQ(g->mParams.mUSwitchCopy, 0);
}

TEST_F(Checkpar, MixerTypes) {
  std::vector<char const*> const two = {"-A", "-Z", "-Imem", "-imem"};
  // Appends to a copy, so the shared base vector stays the same for every case.
  auto with = [&](std::initializer_list<char const*> more) {
    std::vector<char const*> v = two;
    v.insert(v.end(), more);
    return v;
  };
  std::string w = warnings(with({"-alpc", "-Gmul"}));
  EXPECT_FALSE(has(w, "leccmd:mixmullpc"));
  EXPECT_EQ(g->mAnalyse[1].mAnaType, "lpc");
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "fft");
  // Under this mixer the freeze type is replaced by "lpc" with a warning, whereas "lpc" given
  // outright above passes silently.
  w = warnings(with({"-afreeze", "-Gamul"}));
  EXPECT_TRUE(has(w, "leccmd:mixmullpc"));
  EXPECT_EQ(g->mAnalyse[1].mAnaType, "lpc");
  w = warnings(with({"-alpc", "-Gcross", "-x0.5", "-y0.5"}));
  EXPECT_TRUE(has(w, "leccmd:mixcrosslpc2"));
  // The second input's coefficients are cleared although the command line set both to 0.5.
  EXPECT_EQ(g->mParams.mMixCoefX2, 0);
  EXPECT_EQ(g->mParams.mMixCoefY2, 0);
  w = warnings(with({"-atenv", "-Gcross"}));
  EXPECT_TRUE(has(w, "leccmd:mixcrosslpc3"));
  EXPECT_EQ(g->mAnalyse[1].mAnaType, "tenv");
  w = warnings(with({"-a", "-Gcross"}));
  // Comparing with the empty string rules out every warning, not just one key.
  EXPECT_EQ(w, "");
  EXPECT_EQ(g->mAnalyse[1].mAnaType, "fft");
  parse(with({"-a", "-Gadd"}));
  g->mAnalyse[0].mAnaType = "lpc";
  // Set by hand because a bare "-A" leaves it false, and writing mAnaType directly does not change
  // it.
  g->mAnaTypeSet = true;
  w = checkWarnings();
  EXPECT_TRUE(has(w, "leccmd:mixaddlpc"));
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "fft");
  g = std::make_unique<Globals>();
  g->flag.mFlagInput2 = 1;
  // Written straight into the record, so the refusal comes from the check and not from the parsing
  // of "-G".
  g->mParams.mMixerType = 0x200;
  g->mCanal[0].mSourceName = "-";
  g->mCanal[1].mSourceName = "-";
  try {
    checkpar(g.get());
    ADD_FAILURE();
  } catch (ParameterError const& e) {
    EXPECT_EQ(std::string(e.what()), key("leccmd:badmixtype"));
  }
}

}  // namespace
