// The main routine on real argument vectors (the parser and check are the library's; the
// modules are stand-ins, the raw FFT front module and the resampler the library's own):
// library and program modes, the pre-scan, the command line, foreign failures translated,
// worker threads started and stopped, a worker's failure reaching the caller, and every
// path that does not hand the instance out releasing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "FakeFactories.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/QLNmain.h"
#include "qln/foundations/QLNCallbacks.h"
#include "qln/foundations/QLNMessages.h"

using namespace QLN_NAMESPACE;
using qln_test::gFake;
using Args = std::vector<char const*>;

namespace {

// What the progress-text and exit callbacks received.
std::vector<std::string> gProgress;
// Filled in step with gProgress: entry i is the instance that was passed along with text i.
std::vector<P_handle*> gProgressInstances;
std::vector<int> gExits;
void recordProgress(P_handle* instance, char const* text) {
  gProgress.push_back(text);
  gProgressInstances.push_back(instance);
}
// Unlike a real exit this returns, so QLNmain carries on to its own return and the test can check
// the recorded code.
void recordExit(int code) { gExits.push_back(code); }

// The host's transformation set-up, memory-fed, one part, two channels.
Args const kSetUp = {"qln", "-M2048", "-N4096", "-Afft", "-Z", "-Imem", "-nmt", "-numC", "2", "-R44100", "-shape",
                     "1", "--"};

struct MainTest : testing::Test {
  MainTest() {
    gFake = qln_test::FakeInputs();
    // Must come before the two assignments below, since the destructor puts this copy back whole.
    saved = gQLNCallbacks;
    gQLNCallbacks.setprogressstring = recordProgress;
    gQLNCallbacks.exitqln = recordExit;
    gProgress.clear();
    gProgressInstances.clear();
    gExits.clear();
  }
  ~MainTest() override {
    // Done while the recording callbacks are still installed, so anything reported during the
    // release lands in the vectors and not in the restored callbacks.
    release();
    gQLNCallbacks = saved;
  }
  // Takes the vector by value, so callers can pass a braced list and its pointers last for the
  // call. A second call overwrites the member without releasing what it held, so a test may run
  // several times only if the earlier runs returned null or threw.
  Globals* run(Args args, bool program = false) {
    instance = QLNmain(static_cast<int>(args.size()), args.data(), program);
    return instance;
  }
  // What the interface's shut-down does: workers stopped, patches, then the record.
  void release() { release_instance(instance); }
  static bool saw(char const* key) {
    for (auto const& t : gProgress)
      if (t == LookupMessage(key)) return true;
    return false;
  }

  QLNCallbackRec saved;
  // Stays null if no run hands anything out; the destructor passes it to release_instance all the
  // same.
  Globals* instance = nullptr;
};

}  // namespace

TEST_F(MainTest, LibraryModeReturnsTheUnrunInstance) {
  ASSERT_NE(run(kSetUp), nullptr);
  EXPECT_EQ(instance->mPatches.size(), 2u);
  EXPECT_EQ(instance->mCurrentPatch, nullptr);
  EXPECT_EQ(instance->mParts.size(), 1u);
  // Part 0 belongs to the calling thread: it counts as running and carries this thread's id
  // although no worker was started.
  EXPECT_TRUE(instance->mParts[0].mRunning.load());
  EXPECT_EQ(instance->mParts[0].mThreadId.load(), PartPatch::currentThreadId());
  for (Module_Patch const* p : instance->mPatches)
    for (auto const& m : p->mModules) EXPECT_EQ(m->mConnected, 1) << m->mName;
  // Fatal on purpose, as element 0 of both vectors is read below.
  ASSERT_GE(gProgress.size(), 2u);
  EXPECT_EQ(gProgress[0], "Initializing...");
  EXPECT_TRUE(saw("qln:processing"));
  EXPECT_EQ(gProgressInstances[0], instance);
  EXPECT_TRUE(gExits.empty());
}

TEST_F(MainTest, TheCommandLineQuotesArgumentsWithBlanks) {
  Args args = kSetUp;
  args[0] = "my qln";
  ASSERT_NE(run(args), nullptr);
  // The 21 characters are the quoted name (8), a blank, "-M2048" (6), a blank and "-N409" (5), so
  // the comparison stops inside "-N4096".
  EXPECT_EQ(instance->mCommandLine.substr(0, 21), "\"my qln\" -M2048 -N409");
  EXPECT_EQ(instance->mCommandLine.back(), ' ');
}

TEST_F(MainTest, NoChannelCountGivesOnePatch) {
  ASSERT_NE(run({"qln", "-M2048", "-N4096", "-Afft", "-Z", "-Imem", "-nmt", "-R44100", "--"}), nullptr);
  EXPECT_EQ(instance->mNumChannels, 1);
  EXPECT_EQ(instance->mPatches.size(), 1u);
}

TEST_F(MainTest, AnInformationOnlyCallStopsWithoutStartingUp) {
  // Thread options count as information too: the second case holds nothing else and also returns
  // null without the initializing text.
  struct Case {
    Args args;
    bool initializing;  // the pre-scan found more than information arguments
  } const cases[] = {
      {{"qln", "-v"}, false},
      {{"qln", "-mt", "12", "-nmt"}, false},
      {{"qln", "-hA"}, false},
  };
  qln_test::ErrfileCapture capture;  // the banner and help texts
  for (Case const& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // saw() searches the whole list, so a text left from the previous case would satisfy it.
    gProgress.clear();
    gExits.clear();
    EXPECT_EQ(run(c.args), nullptr);
    // The emptiness test comes first so that element 0 is not read from an empty vector.
    EXPECT_EQ(!gProgress.empty() && gProgress[0] == "Initializing...", c.initializing);
    EXPECT_TRUE(saw("qln:terminate"));
    EXPECT_EQ(gExits, std::vector<int>{0});
  }
}

TEST_F(MainTest, LibraryModeThrowsEngineErrorsUnchangedAndWrapsForeignOnes) {
  try {
    run({"qln", "-nosuchflag", "--"});
    FAIL() << "accepted";
  } catch (ParameterError const& e) {
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_NE(std::string(e.what()).find("-nosuchflag"), std::string::npos);
  }
  struct Case {
    int fails;
    char const* text;
  } const cases[] = {
      {1, "Quillon::Unknown std::exception caught  \n"},
      {2, "Quillon::lorvek::error caught \n"},
      {3, "Quillon::Unknown Internal Error  \n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.fails);
    gFake.fftFails = c.fails;
    try {
      run(kSetUp);
      FAIL() << "accepted";
    } catch (QLNError const& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.getType(), eQLNError);
      EXPECT_EQ(e.getCode(), -1);
    }
  }
}

TEST_F(MainTest, ProgramModePrintsTheErrorAndExitsWithItsCode) {
  // The first case fails in the parser, before any module is made, so it needs no failing factory.
  struct Case {
    Args args;
    int fails;
    std::string printed;  // the start of what reaches the error file
    int code;
  } const cases[] = {
      {{"qln", "-nosuchflag", "--"}, 0, "Quillon::Parameter Error::leccmd::", -1},
      {kSetUp, 1, "std::exception caught <stand-in fft failed> \n", -1},
      {kSetUp, 2, "lorvek::error <", -1},
      {kSetUp, 3, "unknown exception caught <...> \n", -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.printed);
    gFake.fftFails = c.fails;
    gExits.clear();
    gProgress.clear();
    gProgressInstances.clear();
    // A new capture for each case, so that the printed text begins with that case's error.
    qln_test::ErrfileCapture capture;
    EXPECT_EQ(run(c.args, true), nullptr);
    // Only the start is compared, cut to the length of the expected text.
    EXPECT_EQ(capture.take().substr(0, c.printed.size()), c.printed);
    EXPECT_EQ(gExits, std::vector<int>{c.code});
    ASSERT_FALSE(gProgress.empty());
    EXPECT_EQ(gProgress.back(), LookupMessage("qln:terminate"));
    EXPECT_EQ(gProgressInstances.back(), nullptr) << "the instance is gone by then";
  }
}

TEST_F(MainTest, ProgramModeRunsTheChainToItsEnd) {
  // With 5, a head's sixth run is the first where ++mRuns > 5 holds and returns ISEOF. The default
  // of -1 would never end the input.
  gFake.frames = 5;  // the stand-in heads feed themselves and end; nothing marks the input active
  qln_test::ErrfileCapture capture;
  // Program mode returns null after a good run too, so success shows only in the exit code and the
  // printed text.
  EXPECT_EQ(run(kSetUp, true), nullptr);
  std::string const printed = capture.take();
  EXPECT_EQ(printed.find("*** ERROR"), std::string::npos) << printed;
  EXPECT_EQ(gExits, std::vector<int>{0});
  EXPECT_TRUE(saw("qln:processing"));
  EXPECT_TRUE(saw("qln:terminate"));
}

TEST_F(MainTest, VerbosityPrintsTheCommandLineTheSettingsAndThePatches) {
  Args args = kSetUp;
  // Goes in after the program name, which must stay first. Alone "-v" ends the call early, as
  // tested above; with the set-up behind it the instance is still built.
  args.insert(args.begin() + 1, "-v");
  qln_test::ErrfileCapture capture;
  ASSERT_NE(run(args), nullptr);
  std::string const printed = capture.take();
  for (std::string const& part : {instance->mCommandLine + "\n", std::string("executable dir"), std::string("num thread limit"),
                                  std::string("---------------------------------------------------\n")})
    EXPECT_NE(printed.find(part), std::string::npos) << part;
  // A missing command line would give npos, the largest value, and fail here. A missing "num
  // thread limit" would pass, but the loop above catches that.
  EXPECT_LT(printed.find(instance->mCommandLine), printed.find("num thread limit")) << "command line first";
}
