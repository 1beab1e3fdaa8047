// Building the patches of an instance from its records: the modules of every branch in
// their order, the thread connectors the limit allows, a second input's chain built per
// channel or shared, the channels that are only passed through, and every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../test_support/ShippedCatalogue.h"
#include "FakeFactories.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/ChannelChains.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessages.h"

using namespace QLN_NAMESPACE;
using qln_test::gFake;
using qln_test::names;
using Names = std::vector<std::string>;

namespace {

// Fills an engine record by hand, lets build_channel_patches turn it into one patch per channel,
// and compares the module names of each patch in order, where "|" marks a thread connector. Chain
// supplies the starting record, and a test changes a few settings before it builds. Tests driven
// by a table create a new Chain for each case, so no case sees another's settings. Some tests go
// on to prepareThreads, which cuts the patches into parts at the connectors. The refusal tests
// look at the error and at what the failed build left in the record.
char const kRaw[] = "fft preprocessing module";
char const kResampler[] = "temporal resampling module";

// The records of the host's transformation set-up: memory input and output, FFT analysis,
// synthesis, one part.
struct Chain {
  Chain() {
    // gFake is global, and some cases change its rate or canalBase. Resetting it here means a case
    // has to make its changes after its Chain exists.
    gFake = qln_test::FakeInputs();
    g.mNumChannels = 1;
    // Both inputs are prepared although the second is off by default, so a test can add it with
    // little more than mFlagInput2 and an analysis type.
    for (int i = 0; i < 2; ++i) {
      g.mCanal[i].mReadMode = "num-mem";
      g.mAnalyse[i].mFftSize = 1024;
      g.mWindows[i].resize(1);
      g.mWindowSizes[i].resize(1);
      g.mWindowSizes[i][0] = 1024;
      // Marks the single hand-made window size as ready. initWindows returns at once for a ready
      // input, so the size of 1024 stays.
      g.mWindowsReady[i] = true;
    }
    g.mAnalyse[0].mAnaOn = true;
    g.flag.mSynthesis = 1;
    // The name "-" selects the memory output. File names, and "stdout" too, lead to a factory that
    // refuses.
    g.mParams.mOutputName = "-";
  }
  ~Chain() {
    // The order matters: the threads are stopped before the parts they run are dropped, and the
    // modules are deleted last. The record does not delete its patches itself, so without the
    // cleanup call they would leak.
    stopThreadParts(g.mParts);
    g.mParts.clear();
    cleanup_patches(&g);
  }
  // at() throws when the patch is absent, so a failed build shows up as a test failure instead of
  // a read past the end.
  Names channel(int i) const { return names(g.mPatches.at(i)); }

  Globals g;
};
// Inherits the record so that a test body can use g directly; the table tests leave this one alone
// and build their own Chain.
struct ChainTest : testing::Test, Chain {};

// Callers pass the separators as part of where, because they differ: "QLNmain::" in one case,
// "qln::" with a line break in another.
std::string parameterError(char const* where, std::string const& what) {
  return std::string("Quillon::Parameter Error::") + where + what;
}

}  // namespace

TEST_F(ChainTest, TheHostsTransformationSetUpBuildsOneUnthreadedChainPerChannel) {
  for (bool transposition : {false, true}) {
    SCOPED_TRACE(transposition);
    // Both passes use the same record, so the patches of the first are removed here in the order
    // the Chain destructor uses. On the first pass there is nothing to remove.
    stopThreadParts(g.mParts);
    g.mParts.clear();
    cleanup_patches(&g);
    g.mPatches.clear();
    g.mNumChannels = 2;
    g.flag.mFlagTrans = transposition;
    g.mParams.mTranspGiven = transposition;
    build_channel_patches(&g);
    ASSERT_EQ(g.mPatches.size(), 2u);
    // This pointer names the patch under construction, so it must be null again once the build has
    // succeeded.
    EXPECT_EQ(g.mCurrentPatch, nullptr);
    Names expected{"canal_num_mem", kRaw, "fft", "synthetiseur"};
    // The resampler comes after the synthesis and before the output.
    if (transposition) expected.push_back(kResampler);
    expected.push_back("ocanal_mem");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(channel(i), expected) << i;
    EXPECT_EQ(g.mDataOutFormat, 1) << "fft claims the complex format";
    EXPECT_FALSE(g.mDataOutput);
    EXPECT_EQ(g.mOcanal[0].mOutFileName, "-");
    EXPECT_EQ(g.mOcanal[0].mOutSampCode, 0);
    EXPECT_EQ(g.mOcanal[0].mOutSampSize, 4);
    EXPECT_EQ(g.mChannelAnalyses[0].size(), 2u);
    EXPECT_TRUE(P_handle::prepareThreads(&g));
    // No connector was placed, so both channels run in one part.
    EXPECT_EQ(g.mParts.size(), 1u);
  }
}

TEST_F(ChainTest, BranchesPlaceTheirModules) {
  struct Case {
    char const* name;
    std::function<void(Globals&)> set;
    Names expected;
  } const cases[] = {
      {"raw analysis only: the front module, then the data output",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         g.mAnalyse[0].mAnaType = "raw";
         g.mRawFftMode[0] = 1;
       },
       {"canal_num_mem", kRaw, "ocanal_data_mem"}},
      {"no analysis asked: input straight to the sound output",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         // With neither analysis nor synthesis the chain still ends in the sound output, not in
         // the data output.
         g.mAnalyse[0].mAnaOn = false;
       },
       {"canal_num_mem", "ocanal_mem"}},
      {"LPC gets no front module", [](Globals& g) { g.mAnalyse[0].mAnaType = "dap_inv"; },
       {"canal_num_mem", "lpc", "synthetiseur", "ocanal_mem"}},
      {"true envelope", [](Globals& g) { g.mAnalyse[0].mAnaType = "tenv"; },
       {"canal_num_mem", kRaw, "tenv", "synthetiseur", "ocanal_mem"}},
      {"f0 data output to memory",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         g.mAnalyse[0].mAnaType = "f0";
       },
       {"canal_num_mem", kRaw, "f0", "ocanal_data_mem"}},
      {"spectral frames handed in: no front module for complete frames",
       [](Globals& g) { g.flag.mInputDataKind = 1; }, {"canal_specdata", "fft", "synthetiseur", "ocanal_mem"}},
      {"analysis data handed in",
       [](Globals& g) {
         // mReadMode is still "num-mem" here, but with mIsData set it no longer chooses the head
         // of the chain.
         g.flag.mIsData = true;
         g.flag.mInputDataKind = 3;
       },
       {"canal_analysisdata", "synthetiseur", "ocanal_mem"}},
      {"analysis data from memory",
       [](Globals& g) {
         g.flag.mIsData = true;
         // The source name "-" selects the memory reader for analysis data, in place of the reader
         // used in the case before.
         g.mCanal[0].mSourceName = "-";
       },
       {"canal_data_mem", "synthetiseur", "ocanal_mem"}},
      {"a data output of format 9 places no output module",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         g.mDataOutFormat = 9;
         g.mAnalyse[0].mAnaType = "raw";
         g.mRawFftMode[0] = 1;
         // A file name would otherwise reach the data-output factory, which refuses. The build
         // succeeds only because format 9 skips that step.
         g.mParams.mOutputName = "out.data";
       },
       {"canal_num_mem", kRaw}},
      {"thread limit 2 without synthesis: a connector after the front module",
       [](Globals& g) {
         // A limit of 2 allows one connector, since one cut gives two parts.
         g.flag.mSynthesis = 0;
         g.mParams.mNumThreadLimit = 2;
       },
       {"canal_num_mem", kRaw, "|", "fft", "ocanal_data_mem"}},
      {"thread limit 2 with synthesis: the connector goes before the synthesis",
       [](Globals& g) { g.mParams.mNumThreadLimit = 2; },
       {"canal_num_mem", kRaw, "fft", "|", "synthetiseur", "ocanal_mem"}},
      {"shape invariance moves the first connector after the front module",
       [](Globals& g) {
         // A limit of 3 allows two connectors: one after the front module, the other before the
         // synthesis.
         g.mParams.mNumThreadLimit = 3;
         g.mParams.mShape = 1;
         g.flag.mFlagTrans = true;
         g.mParams.mTranspGiven = true;
       },
       {"canal_num_mem", kRaw, "|", "fft", "|", "synthetiseur", kResampler, "ocanal_mem"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case; the fixture's own g is not used in this test.
    Chain t;
    c.set(t.g);
    build_channel_patches(&t.g);
    ASSERT_EQ(t.g.mPatches.size(), 1u);
    EXPECT_EQ(t.channel(0), c.expected);
  }
}

TEST_F(ChainTest, ConnectorsCutThePatchIntoParts) {
  g.mParams.mNumThreadLimit = 3;
  g.mParams.mShape = 1;
  g.mNumChannels = 2;
  build_channel_patches(&g);
  EXPECT_EQ(channel(0), (Names{"canal_num_mem", kRaw, "|", "fft", "|", "synthetiseur", "ocanal_mem"}));
  ASSERT_TRUE(P_handle::prepareThreads(&g));
  // Two connectors cut the chain into three parts. Parts span all channels, so two channels still
  // give 3 and not 6.
  EXPECT_EQ(g.mParts.size(), 3u);
}

TEST_F(ChainTest, ChannelsOtherThanTheSelectedOneAreOnlyPassedThrough) {
  g.mNumChannels = 3;
  g.mCanal[0].mKeepChannels = true;
  // Channel 1 is the one to process; channels 0 and 2 get only an input and an output.
  g.mCanal[0].mChannelSel = 1;
  build_channel_patches(&g);
  EXPECT_EQ(channel(0), (Names{"canal_num_mem", "ocanal_mem"}));
  EXPECT_EQ(channel(1), (Names{"canal_num_mem", kRaw, "fft", "synthetiseur", "ocanal_mem"}));
  EXPECT_EQ(channel(2), (Names{"canal_num_mem", "ocanal_mem"}));
  Module_Patch* const p = g.mPatches[0];
  EXPECT_EQ(p->module(1)->mInput, p->module(0)->mOutput) << "the output reads the input's frame";
}

// Two channels on the first input, one on the second: the second chain is built once, runs
// inside channel 0's patch and is shared by channel 1's mixer.
TEST_F(ChainTest, ASecondInputWithFewerChannelsIsBuiltOnceAndShared) {
  g.mNumChannels = 2;
  g.flag.mFlagInput2 = 1;
  // One channel against the first input's two is what makes the second chain shared.
  g.mCanal[1].mChannelCount = 1;
  g.mAnalyse[1].mAnaType = "fft";
  build_channel_patches(&g);
  EXPECT_EQ(channel(0), (Names{"canal_num_mem", kRaw, "fft", "canal_num_mem", kRaw, "fft", "cross", "synthetiseur",
                               "ocanal_mem"}));
  EXPECT_EQ(channel(1), (Names{"canal_num_mem", kRaw, "fft", "cross", "synthetiseur", "ocanal_mem"}));
  // Index 3 is the mixer here because channel 1 has no modules of the second input: head, front
  // module, fft, then the mixer.
  auto* const mixer1 = static_cast<Module_Mixer*>(g.mPatches[1]->module(3));
  // Module 5 of channel 0 is the fft that ends the second input's chain, so channel 1 reads a
  // result computed in channel 0's patch.
  EXPECT_EQ(mixer1->mIn2, g.mPatches[0]->module(5)->mOutput) << "channel 1 mixes the shared second chain";
  EXPECT_EQ(g.mPatches[0]->module(3)->mCanal, 1);
  EXPECT_EQ(g.mChannelAnalyses[0].size(), 2u);
  // One analysis record for the second input, because its chain exists once, against two for the
  // first.
  EXPECT_EQ(g.mChannelAnalyses[1].size(), 1u);

  ASSERT_TRUE(P_handle::prepareThreads(&g));
  ASSERT_EQ(g.mParts.size(), 1u);
  PartPatch const& part = g.mParts[0];
  EXPECT_EQ(part.mChannelLimit, 0);
  ASSERT_EQ(part.mStates[1].mMixResume.size(), 1u);
  // Both channels resume at index 3, but that is a different module in each patch: the mixer in
  // channel 1, the second input's head in channel 0.
  EXPECT_EQ(part.mStates[1].mMixResume[0].mIndex, 3u) << "channel 1 resumes at its mixer";
  ASSERT_EQ(part.mStates[0].mMixResume.size(), 1u);
  EXPECT_EQ(part.mStates[0].mMixResume[0].mIndex, 3u) << "channel 0 at the second chain's head";
}

TEST_F(ChainTest, ASecondInputWithAsManyChannelsGetsAChainPerChannel) {
  g.mNumChannels = 2;
  g.flag.mFlagInput2 = 1;
  // As many channels as the first input has, so nothing is shared.
  g.mCanal[1].mChannelCount = 2;
  // 769 is 0x301 and selects "spadd"; with the default type the mixer is "cross".
  g.mParams.mMixerType = 769;
  g.mAnalyse[1].mAnaType = "tenv";
  build_channel_patches(&g);
  Names const expected{"canal_num_mem", kRaw, "fft", "canal_num_mem", kRaw, "tenv", "spadd", "synthetiseur",
                       "ocanal_mem"};
  EXPECT_EQ(channel(0), expected);
  EXPECT_EQ(channel(1), expected);
  // Equal names do not prove separate chains, so the module objects themselves are compared.
  EXPECT_NE(g.mPatches[0]->module(3), g.mPatches[1]->module(3));
}

TEST_F(ChainTest, RefusalsNameTheirCause) {
  // Expected wording is looked up in the message catalogue, so the tests follow a change of text
  // there but still fix the key and the place named in the error.
  auto text = [](char const* key) { return std::string(LookupMessage(key)); };
  std::string dynamicCast;
  CreateMessageString(dynamicCast, LookupMessage("general:dynamiccast"), "QLNmain", "Canal can");
  std::string rates;
  CreateMessageString(rates, LookupMessage("qln:srate_different"), 44100.0, 48000.0);
  std::string sizes;
  // The refusal of different FFT sizes uses this key, whatever its name suggests, and fills in the
  // two sizes.
  CreateMessageString(sizes, LookupMessage("leccmd:nchannels_different"), 1024, 2048);
  // Switches the second input on with an analysis it accepts, so that each case using it fails
  // only for the setting it adds.
  auto secondInput = [](Globals& g) {
    g.flag.mFlagInput2 = 1;
    g.mAnalyse[1].mAnaType = "fft";
  };
  struct Case {
    char const* name;
    std::function<void(Globals&)> set;
    int type;
    std::string text;
    // True where the build stops before any patch exists. The case of a head that is not an input
    // channel leaves it false, because a patch has been started by then.
    bool headRefused = false;
  } const cases[] = {
      {"unknown reading mode", [](Globals& g) { g.mCanal[0].mReadMode = "num-xyz"; }, eParameterError,
       parameterError("QLNmain::", text("qln:badchantype1")), true},
      {"head not an input channel", [](Globals&) { gFake.canalBase = false; }, eInternalError,
       "Quillon::InternalError::QLNmain::" + dynamicCast},
      {"unknown analysis", [](Globals& g) { g.mAnalyse[0].mAnaType = "bogus"; }, eParameterError,
       parameterError("QLNmain::", text("qln:badanaltype1"))},
      {"f0 after a complex format",
       [](Globals& g) {
         g.mAnalyse[0].mAnaType = "f0";
         // Format 1 is the one that fft claims, and f0 cannot write it.
         g.mDataOutFormat = 1;
       },
       eParameterError,
       parameterError("QLNMain::", "inconsistent output format selected for -Af0, check your -O flags")},
      {"f0 data without an f0 analysis",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         g.mDataOutFormat = 5;
         // This refusal has to come before the output factory is called, which would otherwise
         // refuse the file name with a different error.
         g.mParams.mOutputName = "out.f0";
       },
       eParameterError, parameterError("QLNmain::", text("qln:f0mismatch"))},
      {"data asked from a sound", [](Globals& g) { g.mDataOutRequested = true; }, eParameterError,
       parameterError("QLNmain::", text("qln:datafromsoundrequested"))},
      {"unknown filter",
       [](Globals& g) {
         g.mFilters[0].resize(1);
         g.mFilters[0][0].mFilterType = "bogus";
       },
       eParameterError, parameterError("QLNmain::", text("qln:badfiltertype1"))},
      {"subtraction on the second input",
       [&](Globals& g) {
         secondInput(g);
         g.mFilters[1].resize(1);
         // The second input has a message key of its own for a bad filter, different from the one
         // used for the first.
         g.mFilters[1][0].mFilterType = "sub";
       },
       eParameterError, parameterError("QLNmain::", text("qln:badfiltertype2"))},
      {"unknown reading mode of the second input",
       [&](Globals& g) {
         secondInput(g);
         g.mCanal[1].mReadMode = "bogus";
       },
       eParameterError, parameterError("QLNmain::", text("qln:badchantype2"))},
      {"analysis the second input cannot take",
       [&](Globals& g) {
         secondInput(g);
         // The first input accepts "f0", as the branch test shows; only the second refuses it.
         g.mAnalyse[1].mAnaType = "f0";
       },
       eParameterError, parameterError("QLNmain::", text("qln:badanaltype2"))},
      {"inputs at different rates",
       [&](Globals& g) {
         secondInput(g);
         gFake.rate[1] = 48000.0;
       },
       eParameterError, parameterError("qln::\n", rates)},
      {"inputs with different FFT sizes",
       [&](Globals& g) {
         secondInput(g);
         g.mAnalyse[1].mFftSize = 2048;
       },
       eParameterError, parameterError("qln::\n", sizes)},
      {"unknown mixer",
       [&](Globals& g) {
         secondInput(g);
         // 0x303 differs from the valid 0x301 only in its low byte, so that part of the number is
         // checked as well.
         g.mParams.mMixerType = 0x303;
       },
       eParameterError, parameterError("QLNmain::", text("qln:badmixertype"))},
      {"unknown amplitude module",
       [](Globals& g) {
         g.flag.mGainModelGiven = 1;
         g.mParams.mGainName = "bogus";
       },
       eParameterError, parameterError("QLNmain::", text("qln:badamptype"))},
      // Factories of the modules this build lacks refuse in their own words.
      {"an absent analysis", [](Globals& g) { g.mAnalyse[0].mAnaType = "reasfft"; }, eInternalError,
       "Quillon::InternalError::reassigned fft analysis is not available in this version of Quillon!\n"},
      {"an absent reading mode", [](Globals& g) { g.mCanal[0].mReadMode = "num-pos"; }, eKernelExit,
       " ica-num-pos  module not available! \n", true},
      {"a sound output to a file", [](Globals& g) { g.mParams.mOutputName = "out.wav"; }, eKernelExit,
       "ocanal/outfile/ocanal-son not available"},
      {"a data output to a file",
       [](Globals& g) {
         g.flag.mSynthesis = 0;
         g.mParams.mOutputName = "out.data";
       },
       eKernelExit, "ocanal/outfile/oca-data-cxx not available"},
      {"an absent amplitude module",
       [](Globals& g) {
         g.flag.mGainModelGiven = 1;
         // "tremolo" is a known name, so its own factory refuses with an internal error, while
         // "bogus" above fails earlier as a parameter error.
         g.mParams.mGainName = "tremolo";
       },
       eInternalError, "Quillon::InternalError::tremolo effect not available in this version of Quillon!\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Chain t;
    // Runs after the Chain constructor has reset gFake; in the other order the changes to rate and
    // canalBase would be lost.
    c.set(t.g);
    try {
      build_channel_patches(&t.g);
      ADD_FAILURE() << "no refusal";
    } catch (QLNError const& e) {
      EXPECT_EQ(e.getType(), c.type);
      EXPECT_EQ(std::string(e.what()), c.text);
      // Refusals of the kernel-exit kind carry code -42 here, the other kinds -1.
      EXPECT_EQ(e.getCode(), c.type == eKernelExit ? -42 : -1);
    }
    // A refused input channel leaves no patch; any later refusal leaves the patch being
    // built for the cleanup.
    EXPECT_EQ(t.g.mCurrentPatch != nullptr, !c.headRefused);
  }
}

TEST_F(ChainTest, ASingleTransferFilterCombinesAlone) {
  g.mFilters[0].resize(1);
  g.mFilters[0][0].mFilterType = "bande";
  try {
    build_channel_patches(&g);
    FAIL();
  } catch (InternalError const& e) {
    EXPECT_EQ(std::string(e.what()), "Quillon::InternalError::band filter is not available in this version of Quillon!\n");
  }
  // The mode starts at 0 and is 2 although the build failed, so it is set before the filter's
  // factory is called.
  EXPECT_EQ(g.mFCombineMode, 2);
}

// The sound output's settings are completed before its factory runs (and refuses, in this
// build, for a file).
TEST_F(ChainTest, ASoundOutputToAFileTakesItsSettingsFromTheOutputRecord) {
  struct Case {
    char const* name;
    int inPlace;
    int headerKind;
    std::string expectName;
    int expectCode, expectSize, expectKind;
  } const cases[] = {
      {"out.aif", 0, 0, "out.aif", 7, 3, 2},  // a file: the second record's format
      {"stdout", 0, 0, "stdout", 0, 4, 0},    // the standard output: floats
      {"out.aif", 0, 1, "out.aif", 1, 2, 1},  // a header kind given: nothing copied
      {"out.aif", 1, 1, "stdout", 7, 3, 2},   // in place: the format, not the name
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in place " << c.inPlace << " header " << c.headerKind);
    Chain t;
    t.g.mParams.mOutputName = c.name;
    t.g.mOcanal[0].mInPlace = c.inPlace;
    t.g.mOcanal[0].mOutHeaderKind = c.headerKind;
    // The second record gets values that differ from the first one's, so each expected number
    // shows which record it came from.
    t.g.mOcanal[1].mOutSampCode = 7;
    t.g.mOcanal[1].mOutSampSize = 3;
    t.g.mOcanal[1].mOutHeaderKind = 2;
    t.g.mOcanal[1].mChannelLayout = 4;
    // The factory refuses in each of the four cases, but the settings were completed before that
    // and can be read afterwards.
    EXPECT_THROW(build_channel_patches(&t.g), KernelExitError);
    ParametresOcanalSon const& o = t.g.mOcanal[0];
    EXPECT_EQ(o.mOutFileName, c.expectName);
    EXPECT_EQ(o.mOutSampCode, c.expectCode);
    EXPECT_EQ(o.mOutSampSize, c.expectSize);
    EXPECT_EQ(o.mOutHeaderKind, c.expectKind);
    // The layout is taken over in all four cases, even in the one where a given header kind keeps
    // the rest of the format.
    EXPECT_EQ(o.mChannelLayout, 4);
  }
}

TEST_F(ChainTest, ChannelsOfASelectedChannelInParallelPartsShareTheirLock) {
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    Chain t;
    t.g.mNumChannels = 2;
    t.g.mCanal[0].mKeepChannels = true;
    t.g.mCanal[0].mChannelSel = 0;
    t.g.mParams.mNumThreadLimit = limit;
    // The file name makes the output factory refuse, so only what was prepared before that call
    // can be checked.
    t.g.mParams.mOutputName = "out.aif";
    EXPECT_THROW(build_channel_patches(&t.g), KernelExitError);
    // With limit 1 there is no connector and the lock is not set up; with limit 2 it must be ready
    // before the output is created.
    EXPECT_EQ(t.g.mPartsMutexValid, limit == 2) << "a connector makes two parts";
  }
}
