// The analysis shell: its factory, connection with the window build, the header hand-over
// of a step, the end-of-input rule per analysis type, and the status mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/module/AnalysisMethod.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;

namespace {
// Drives the analysis shell with a scripted method in place of a real analysis, so that what the
// shell itself does can be told apart. The fixture's make() builds a shell, attaches the method
// and connects it to the shared input; connecting prepares the windows and calls the method's
// fct_connect, which creates the output frame. Each run then passes the input, or null, to
// run_analysis and translates the returned status. The method writes its observations into a log
// held by the fixture, so they can still be read after shell and method are deleted.
struct Log {
  std::vector<DataFrame*> inputs;
  int connects = 0, prints = 0, resets = 0, deleted = 0;
  bool connectedBeforeFctConnect = false;
  bool firstRunSeen = false;
};

// Returns the same status from every run and leaves the output frame untouched, so whatever
// changes in that frame during a run was done by the shell.
struct ScriptedMethod : AnalysisMethod {
  ScriptedMethod(Log& log, int32_t status) : mLog(log), mStatus(status) { mOutCode = 0x400; }
  ~ScriptedMethod() override { ++mLog.deleted; }
  int32_t run_analysis(DataFrame* in, DataFrame*) override {
    mLog.inputs.push_back(in);
    // Reads through mAnalyseur, so the back pointer has to be set before the first run; make()
    // does this.
    mLog.firstRunSeen = mAnalyseur->mFirstRun;
    return mStatus;
  }
  void fct_connect(Module_Analyseur* shell, DataFrame*) override {
    ++mLog.connects;
    // Sampled at call time, because the shell counts as connected only once the method has made
    // its output.
    mLog.connectedBeforeFctConnect = shell->mConnected != 0;
    if (mPlainOutput) shell->mOutput = new DataFrame(66, 0x400, false);
    else
      shell->mOutput = new DataFrameAna(66, 0x400);
  }
  void fct_print(Module_Analyseur*) override { ++mLog.prints; }
  void reset() override { ++mLog.resets; }
  Log& mLog;
  int32_t mStatus;
  bool mPlainOutput = false;  // an output frame without the extended header
};

struct AnalyseurTest : ::testing::Test {
  static void SetUpTestSuite() {
    initLibrary(true);
    qln_test::loadShippedCatalogue();
  }
  void SetUp() override {
    // 0.02 s at the 44100 Hz set below gives windows of 882 samples. Both values must be there
    // before connect, which computes the size from them.
    globals.mBreakPoints.initBP(BPT_WINSIZE0, 0.02);
    input.fhead.mSampleRate = 44100.0;
  }
  // Returns a connected shell that the caller must delete; deleting it also deletes the method.
  // mPlainOutput and the method pointer are set before connect, since connect already calls
  // fct_connect.
  Module_Analyseur* make(ModuleTypesE type, int32_t status, bool plainOutput = false) {
    Module_Analyseur* m = new_analyseur(&params, &globals, 0, 0, type);
    ScriptedMethod* method = new ScriptedMethod(log, status);
    method->mPlainOutput = plainOutput;
    m->mMethod = method;
    m->mMethod->mAnalyseur = m;
    m->mName = "test analysis";
    m->connect(&input);
    return m;
  }
  Globals globals;
  ParametresAnalyseur params;
  DataFrameAna input{66, 0x400};
  Log log;
};
}  // namespace

TEST_F(AnalyseurTest, FactoryTakesTheParameters) {
  params.mWindowName = "blackman";
  params.mNs = true;
  params.mOutIsData = true;
  Module_Analyseur* m = new_analyseur(&params, &globals, 2, 1, eLpc);
  EXPECT_EQ(m->mSex, Module::bi);
  EXPECT_EQ(m->mType, eLpc);
  EXPECT_EQ(m->mOutCode, 4096);
  EXPECT_EQ(m->mTrack, 2);
  EXPECT_EQ(m->mCanal, 1);
  EXPECT_EQ(m->mGlobals, &globals);
  EXPECT_STREQ(m->mWindowName, "blackman");
  // The three flags are tested together: the first two follow from the parameters set above, and
  // mFirstRun starts out true.
  EXPECT_TRUE(m->mNormalise && m->mNoSynthesis && m->mFirstRun);
  EXPECT_EQ(m->mConnected, 0);
  // The factory leaves method and name empty; the caller fills them in, as make() does.
  EXPECT_EQ(m->mMethod, nullptr);
  EXPECT_EQ(m->mName, nullptr);
  delete m;
}

TEST_F(AnalyseurTest, ConnectBuildsTheWindowsThenSizesTheMethod) {
  std::unique_ptr<Module_Analyseur> m(make(eFft, ISACTIV));
  EXPECT_TRUE(globals.mWindowsReady[0].load());
  ASSERT_EQ(globals.mWindowSizes[0].size(), 1);
  EXPECT_EQ(globals.mWindowSizes[0][0], 882);
  EXPECT_EQ(m->mRate, 44100.0);
  EXPECT_EQ(log.connects, 1);
  EXPECT_FALSE(log.connectedBeforeFctConnect);
  EXPECT_EQ(m->mConnected, 1);
  // fct_connect never sets a rate on the frame it creates, so this value was carried over from the
  // input by the shell.
  EXPECT_EQ(m->mOutput->fhead.mSampleRate, 44100.0);
}

TEST_F(AnalyseurTest, WindowsShorterThanTwoSamplesAreRefused) {
  // Replaces the fixture's window length: 1/44100 s at 44100 Hz is exactly one sample, still too
  // short.
  globals.mBreakPoints.initBP(BPT_WINSIZE0, 1.0 / 44100.0);
  // Built by hand because make() connects by itself, and the exception would lose the pointer
  // needed for the delete below.
  Module_Analyseur* m = new_analyseur(&params, &globals, 0, 0, eFft);
  m->mMethod = new ScriptedMethod(log, ISACTIV);
  try {
    m->connect(&input);
    FAIL();
  } catch (ParameterError const& e) {
    EXPECT_STREQ(e.what(), "Quillon::Parameter Error::Globals::initWindowswindow size of less then a sample requested");
  }
  // A refused size must not leave the windows marked as ready.
  EXPECT_FALSE(globals.mWindowsReady[0].load());
  delete m;
}

TEST_F(AnalyseurTest, NewInputHandsTheHeaderOn) {
  std::unique_ptr<Module_Analyseur> m(make(eF0, ISACTIV));
  input.fhead.mInTime = 1.5;
  input.fhead.mF0 = 210.0;
  input.fhead.mWinNormFact = 0.25f;
  // Non-zero content makes the clearing visible.
  m->mOutput->mBD.fill(3.0f);
  EXPECT_TRUE(m->mFirstRun);
  EXPECT_EQ(m->run(true), ISZERO);
  EXPECT_TRUE(log.firstRunSeen);
  EXPECT_FALSE(m->mFirstRun);
  ASSERT_EQ(log.inputs.size(), 1u);
  EXPECT_EQ(log.inputs[0], &input);
  DataFrame& out = *m->mOutput;
  EXPECT_EQ(out.fhead.mInTime, 1.5);
  EXPECT_EQ(out.fhead.mF0, 210.0);
  // Unlike time and f0, the window normalisation factor is not taken over: the input has 0.25, the
  // output reads 1.
  EXPECT_EQ(out.fhead.mWinNormFact, 1.0f);
  EXPECT_EQ(out.mCode, 0x400);
  EXPECT_EQ(out.mModuleType, eF0);
  EXPECT_EQ(out.mBD[10], 0.0f);  // the f0 analysis starts from a cleared block

  input.fhead.mInTime = 2.5;
  // Without new input the method still runs but receives null, and the output keeps the header of
  // the previous step, 1.5 instead of 2.5.
  EXPECT_EQ(m->run(false), ISZERO);
  EXPECT_EQ(log.inputs[1], nullptr);
  EXPECT_EQ(out.fhead.mInTime, 1.5);
}

TEST_F(AnalyseurTest, AnOutputWithoutExtendedHeaderTakesOnlyTheBaseHeader) {
  std::unique_ptr<Module_Analyseur> m(make(eLpc, ISACTIV, true));
  input.fhead.mInTime = 0.75;
  input.fhead.mF0 = 180.0;
  EXPECT_EQ(m->run(true), ISZERO);
  ASSERT_EQ(log.inputs.size(), 1u);
  EXPECT_EQ(m->mOutput->fhead.mInTime, 0.75);
  // f0 belongs to the extended header, so the input's 180 does not arrive, while the time in the
  // base header does.
  EXPECT_EQ(m->mOutput->fhead.mF0, -1.0);
  EXPECT_EQ(m->mOutput->mModuleType, eLpc);
}

TEST_F(AnalyseurTest, FftKeepsItsBlock) {
  std::unique_ptr<Module_Analyseur> m(make(eFft, ISACTIV));
  m->mOutput->mBD.fill(3.0f);
  m->run(true);
  // The same fill is cleared for eF0; for eFft it survives the step.
  EXPECT_EQ(m->mOutput->mBD[10], 3.0f);
}

TEST_F(AnalyseurTest, EndOfInputStopsOnlyTheAnalysesThatCannotRunPastIt) {
  input.fhead.mEndOfInput = true;
  {
    std::unique_ptr<Module_Analyseur> lpc(make(eLpc, ISACTIV));
    // The shell reports the end before calling the method, hence the empty log.
    EXPECT_EQ(lpc->run(true), ISEOF);
    EXPECT_TRUE(log.inputs.empty());
  }
  std::unique_ptr<Module_Analyseur> fft(make(eFft, ISACTIV));
  EXPECT_EQ(fft->run(true), ISZERO);
  ASSERT_EQ(log.inputs.size(), 1u);
  // The input's end flag is not passed on while the analysis can still produce output.
  EXPECT_FALSE(fft->mOutput->fhead.mEndOfInput);
}

TEST_F(AnalyseurTest, MethodStatusesMapOntoTheDriversStatuses) {
  // Method and module use the same names with shifted meaning: ISSKIP becomes ISACTIV and ISLOOP
  // becomes ISSKIP, while ISACTIV and ISZERO both end up as ISZERO.
  struct Case {
    int32_t method, module;
  } const cases[] = {{ISACTIV, ISZERO}, {ISZERO, ISZERO}, {ISSKIP, ISACTIV},
                     {ISLOOP, ISSKIP}, {ISSYNC, ISSYNC},  {ISEOF, ISEOF}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.method);
    std::unique_ptr<Module_Analyseur> m(make(eFft, c.method));
    EXPECT_EQ(m->run(true), c.module);
    // The input is not at its end here, so the flag can come only from the method's ISEOF.
    EXPECT_EQ(m->mOutput->fhead.mEndOfInput, c.method == ISEOF);
  }
}

TEST_F(AnalyseurTest, PrintResetAndDestruction) {
  // Has to exist before the first print to catch its text; take() also empties it, so the second
  // check sees just the second print.
  qln_test::ErrfileCapture out;
  Module_Analyseur* m = make(eFft, ISACTIV);
  m->print();
  EXPECT_EQ(log.prints, 1);
  std::string const off = out.take();
  EXPECT_NE(off.find("spectral normalisation"), std::string::npos) << off;
  EXPECT_NE(off.find(": off"), std::string::npos) << off;
  m->mNormalise = m->mNoSynthesis = true;
  m->print();
  EXPECT_NE(out.take().find(": on"), std::string::npos);
  EXPECT_TRUE(m->mMethod->analyseurFlagsOn());
  // A run clears mFirstRun, which makes its return to true after reset() observable.
  m->run(true);
  m->reset();
  EXPECT_TRUE(m->mFirstRun);
  EXPECT_EQ(log.resets, 1);
  delete m;
  EXPECT_EQ(log.deleted, 1);
}
