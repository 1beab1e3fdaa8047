// The memory sound input channel: construction from its channel record, the frames it cuts
// from the input ring, the first frame's control values, and the end of the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "MemoryInput.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/icanal/Module_Horloge.h"

using namespace QLN_NAMESPACE;

namespace {

// Input frame f carries f + 1 on channel 0 and -(f + 1) on channel 1: every sample says
// where it came from, and none is 0.
std::vector<float> numberedFrames(int first, int n, int channels) {
  std::vector<float> x(static_cast<size_t>(n) * channels);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) x[static_cast<size_t>(i) * channels + c] = (c % 2 ? -1.0f : 1.0f) * (first + i + 1);
  return x;
}

struct Channels {
  explicit Channels(Globals& g) {
    for (int c = 0; c < g.mNumChannels; ++c) list.emplace_back(new Canal_Num_Mem(&g, &g.mCanal[0], c, 0));
  }
  std::vector<std::unique_ptr<Canal_Num_Mem>> list;
};

TEST(CanalNumMem, CentredFramesComeFromTheRingAtTheirPositionForEveryChannel) {
  // The ring may hold more than one window (a larger window elsewhere in the set-up): the
  // frame is cut from the newest frames either way.
  for (int largest : {1024, 2048}) {
    SCOPED_TRACE(largest);
    Globals g;
    qln_test::setMemoryInput(g, 2, 1024);
    g.mCanal[0].mMaxWinSamples = largest;
    Channels ch(g);
    // The first window is centred on sample 0: its first 511 samples lie before the input.
    EXPECT_EQ(g.mRequiredFrames[0], 513);
    EXPECT_DOUBLE_EQ(ch.list[0]->framePos(), 0.5);

    int steps = 0;
    qln_test::RingFeeder feeder(g, [&]() -> bool {
      for (auto& c : ch.list) {
        EXPECT_EQ(c->run(true), ISZERO);
        DataFrame const& f = *c->mOutput;
        EXPECT_EQ(f.size(), 1024);
        if (f.size() != 1024) return false;
        // The window's first sample is frame (centre - 511.5).
        double const start = f.fhead.mInTime * 44100.0 - 511.5;
        EXPECT_NEAR(start, std::rint(start), 1e-6);
        int const a = static_cast<int>(std::lrint(start));
        float const sign = c.get() == ch.list[0].get() ? 1.0f : -1.0f;
        for (int i = 0; i < 1024; ++i) {
          float const expected = a + i < 0 ? 0.0f : sign * (a + i + 1);
          if (f.mBD[i] != expected) {
            ADD_FAILURE() << "step " << steps << " sample " << i << ": " << f.mBD[i] << " for " << expected;
            return false;
          }
        }
        EXPECT_LE(a + 1024, g.mWritePos) << "a frame reads only stored input";
      }
      ++steps;
      return true;
    });
    std::vector<float> x = numberedFrames(0, 20000, 2);
    for (int i = 0; i < 20000; i += 700) {
      int const n = std::min(700, 20000 - i);
      feeder.process(x.data() + static_cast<size_t>(i) * 2, n);
    }
    EXPECT_GT(steps, 70);  // 20000 frames at a hop of 128
  }
}

TEST(CanalNumMem, InputEndGivesZerosThenOneFrameBeyondThenTheEnd) {
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  int beyond = 0;  // frames cut with the read position past the input's end
  bool emptyEnd = false;
  qln_test::RingFeeder feeder(g, [&] {
    bool const past = ch.readPos() > 5000.0;
    int32_t const s = ch.run(true);
    if (past && s == ISZERO) ++beyond;
    DataFrame const& f = *ch.mOutput;
    if (s == ISEOF) {
      emptyEnd = f.size() == 0 && f.fhead.mEndOfInput && f.mIsZero;
      return false;
    }
    // Samples of frames past the input's 5000 frames are zeros.
    int const a = static_cast<int>(std::lrint(f.fhead.mInTime * 44100.0 - 511.5));
    for (int i = 0; i < f.size(); ++i)
      if (a + i >= 5000) {
        EXPECT_EQ(f.mBD[i], 0.0f);
      }
    return true;
  });
  std::vector<float> x = numberedFrames(0, 5000, 1);
  feeder.process(x.data(), 5000);
  feeder.finish();
  ASSERT_TRUE(feeder.ended());
  EXPECT_TRUE(emptyEnd);
  EXPECT_EQ(beyond, 1);
  EXPECT_EQ(ch.run(true), ISEOF) << "the end stays";
}

TEST(CanalNumMem, FirstFrameCarriesTheCompensatedControls) {
  // Resampling mode: a constant -1200 cents halves the stretch of the first frame.
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  g.mAnalyse[0].mTransMode = 0;
  g.mBreakPoints.initBP(BPT_TRANS, -1200.0);
  g.mBreakPoints.initBP(BPT_DILATION, 1.5);
  g.mBreakPoints.initBP(BPT_TRANSKE, 1200.0);
  // Real-time slots: a plain value, and one driven by a breakpoint function.
  g.mRtParams.resize(2);
  g.mRtParams[0] = 0.5;
  g.mRtParams[1] = 7.0;
  g.mRtParamBpfs.resize(2);
  g.mRtParamBpfs[1] = std::make_unique<BPF>();
  g.mRtParamBpfs[1]->push_back(0.0, 3.0);
  g.mRtParamBpfs[1]->push_back(1.0, 5.0);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  std::vector<float> x(513, 0.25f);
  // One step: the first frame.
  qln_test::RingFeeder feeder(g, [&] {
    ch.run(true);
    return false;
  });
  feeder.process(x.data(), 513);
  FrameHeader const& h = ch.mOutput->fhead;
  ASSERT_EQ(h.mDilation.size(), 1);
  EXPECT_DOUBLE_EQ(h.mDilation[0], 0.75);
  ASSERT_EQ(h.mTransposition.size(), 2);
  EXPECT_DOUBLE_EQ(h.mTransposition[0], 0.5);
  EXPECT_DOUBLE_EQ(h.mTransposition[1], 0.5);
  EXPECT_DOUBLE_EQ(h.mEnvTransFactor, 2.0);
  EXPECT_DOUBLE_EQ(h.mFrameStep, 128.0);  // an eighth of the window
  EXPECT_FALSE(ch.mOutput->mIsZero);
  ASSERT_EQ(h.mRtParamIndex.size(), 2);
  EXPECT_EQ(h.mRtParamIndex[0], 0.5);
  EXPECT_DOUBLE_EQ(h.mRtParamIndex[1], 3.0 + 2.0 * h.mInTime);
}

TEST(CanalNumMem, ConstructionFollowsTheChannelRecord) {
  initLibrary(false);
  struct Case {
    char const* name;
    int channels, window, fftSize, fftOversamp;
    bool keepMulti;
    int expectFft, expectLayout;
    bool warns;
  };
  Case const cases[] = {
      {"fft grown, oversampled once", 1, 1500, 512, 1, false, 4096, 1, false},
      {"fft grown, exponent below 0", 1, 1500, 512, -1, false, 2048, 1, true},
      {"fft large enough", 2, 1024, 2048, 0, false, 2048, 2, false},
      {"three channels", 3, 1024, 1024, 0, false, 1024, 5, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g;
    qln_test::setMemoryInput(g, c.channels, c.window);
    g.mAnalyse[0].mFftSize = c.fftSize;
    g.mAnalyse[0].mFftOversamp = c.fftOversamp;
    qln_test::ErrfileCapture out;
    Channels ch(g);
    EXPECT_EQ(g.mAnalyse[0].mFftSize, c.expectFft);
    if (c.fftOversamp > 0) {
      EXPECT_EQ(g.mAnalyse[0].mFftOversamp, 0);
    }
    EXPECT_EQ(g.mOcanal[1].mChannelLayout, c.expectLayout);
    EXPECT_EQ(g.mOcanal[1].mOutSampSize, 4);
    EXPECT_EQ(out.take().find("leccmd:Mtoobig") != std::string::npos, c.warns);
    EXPECT_TRUE(g.mInputActive[0]);
    ASSERT_EQ(static_cast<int>(g.mInputShared[0].size()), c.channels);
    EXPECT_EQ(g.mInputShared[0][0], ch.list[0].get());
    EXPECT_EQ(ch.list[0]->matchesType(Module_Canal_Base::mCanalBaseID), ch.list[0].get());
    EXPECT_EQ(ch.list[0]->matchesType(Module_Canal::mCanalID), ch.list[0].get());
    EXPECT_EQ(ch.list[0]->connect(nullptr), nullptr);
    EXPECT_TRUE(ch.list[0]->is_forward());
    EXPECT_EQ(ch.list[0]->mSex, Module::male);
  }
}

TEST(CanalNumMem, OneSelectedChannelKeepsTheOthersIdle) {
  Globals g;
  qln_test::setMemoryInput(g, 2, 1024);
  g.mCanal[0].mChanSelected = true;
  g.mCanal[0].mKeepChannels = true;
  g.mCanal[0].mChannelSel = 1;
  g.mCanal[0].mProgressInterval = 0.5;
  Channels ch(g);
  EXPECT_FALSE(ch.list[0]->centred());
  EXPECT_TRUE(ch.list[1]->centred());
  EXPECT_EQ(ch.list[0]->clock(), nullptr);
  ASSERT_NE(ch.list[1]->clock(), nullptr);
  EXPECT_DOUBLE_EQ(ch.list[1]->clock()->mInterval, 0.5);
}

TEST(CanalNumMem, VoicedFrequencyConstantMapsEveryChannel) {
  // A negative constant asks for the cut-off to be estimated; a positive one does not.
  for (char const* vuf : {"-1", "3000"}) {
    SCOPED_TRACE(vuf);
    Globals g;
    qln_test::setMemoryInput(g, 2, 1024);
    g.mCanal[0].mVuf = vuf;
    Channels ch(g);
    EXPECT_EQ(g.mVufEstimation, vuf[0] == '-');
    ASSERT_EQ(g.mVufBpf[0].rows(), 1);
    EXPECT_EQ(g.mVufBpf[0].rowOfChannel(1), 0);
    EXPECT_EQ(g.mVufBpf[0].getVal(0, 1.0), std::atof(vuf));
  }
}

// "-F0": a breakpoint file or a constant reaches every channel's frames as the f0 at the
// frame's input time; a table a host filled first is kept, and the file is then not read.
TEST(CanalNumMem, F0FromFileOrConstantReachesTheFramesAtTheirTimes) {
  initLibrary(false);
  std::string const path = testing::TempDir() + "canal_num_mem_f0.txt";
  {
    std::ofstream out(path);
    out << "0 100\n0.1 300\n0.3 200\n";
  }
  // Linear between the points, held beyond the last one.
  auto const fromFile = [](double t) { return t < 0.1 ? 100 + 2000 * t : t < 0.3 ? 300 - 500 * (t - 0.1) : 200.0; };
  struct Case {
    char const* what;
    std::string text;
    std::function<double(double)> f0;
    bool hostFilled;
  } const cases[] = {
      {"file", path, fromFile, false},
      {"constant", "150", [](double) { return 150.0; }, false},
      {"host table", "no-such-f0-file.txt", [](double) { return 220.0; }, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Globals g;
    qln_test::setMemoryInput(g, 2, 1024);
    g.mCanal[0].mF0File = c.text;
    if (c.hostFilled) g.mMbpfA[0].push_back(0, 0.0, 220.0);
    Channels ch(g);
    int frames = 0;
    double last = 0;
    qln_test::RingFeeder feeder(g, [&]() -> bool {
      for (auto& m : ch.list) {
        if (m->run(true) == ISEOF) return false;
        FrameHeader const& h = m->mOutput->fhead;
        EXPECT_NEAR(h.mF0, c.f0(h.mInTime), 1e-9) << "time " << h.mInTime;
        last = h.mInTime;
      }
      ++frames;
      return true;
    });
    std::vector<float> x = numberedFrames(0, 22050, 2);
    feeder.process(x.data(), 22050);
    EXPECT_GT(frames, 30);
    EXPECT_GT(last, 0.4) << "the frames pass every point of the file";
  }
  std::remove(path.c_str());
}

// An f0 file that cannot be read stops the construction with a message naming the problem.
TEST(CanalNumMem, UnreadableF0FileStopsWithAMessage) {
  initLibrary(false);
  qln_test::loadShippedCatalogue();
  std::string const empty = testing::TempDir() + "canal_num_mem_empty_f0.txt";
  std::ofstream(empty).close();
  struct Case {
    std::string text;
    std::string message;
  } const cases[] = {
      {"/no/such/dir/f0.txt", "/no/such/dir/f0.txt"},
      {empty, LookupMessage("brkpf:fileempty")},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Globals g;
    qln_test::setMemoryInput(g, 1, 1024);
    g.mCanal[0].mF0File = c.text;
    try {
      Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
      ADD_FAILURE() << "accepted";
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  std::remove(empty.c_str());
}

TEST(CanalNumMem, SettingsReport) {
  initLibrary(false);
  qln_test::loadShippedCatalogue();
  Globals g;
  qln_test::setMemoryInput(g, 3, 1024);
  g.mParams.mModulation1 = {5.0, 5.0, 20.0, 20.0, 0.2};
  Canal_Num_Mem ch(&g, &g.mCanal[0], 2, 0);
  qln_test::ErrfileCapture out;
  ch.print();
  std::string const text = out.take();
  for (char const* line : {"input", "window size", "1024", "many", "32-bit float", "44.1 kHz", "duration", "unknown",
                           "processed channels", "unset", "pitch modulation frequency", "5 Hz"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST(CanalNumMem, RefusedRecords) {
  initLibrary(false);
  for (char const* mode : {"num-mem ", "num", "num-num"}) {
    Globals g;
    qln_test::setMemoryInput(g, 1, 1024);
    g.mCanal[0].mReadMode = mode;
    try {
      new_canal_num_mem(&g, &g.mCanal[0], 0, 0);
      ADD_FAILURE() << mode << " accepted";
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(LookupMessage("qln:badchantype1")), std::string::npos) << e.what();
    }
  }
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  g.mCanal[0].mSyncPc = true;
  g.mCanal[0].mStepDefault = false;
  EXPECT_THROW(Canal_Num_Mem(&g, &g.mCanal[0], 0, 0), ParameterError);
  g.mCanal[0].mSyncPc = false;
  EXPECT_THROW(Canal_Num_Mem(&g, &g.mCanal[0], 0, 1), KernelExitError) << "record of another input";
  // A window of one sample is refused by the window ladder; the failed channel is not listed.
  g.mCanal[0].mWinSamples = 1;
  g.mCanal[0].mMaxWinSamples = 1;
  EXPECT_THROW(Canal_Num_Mem(&g, &g.mCanal[0], 0, 0), ParameterError);
  EXPECT_TRUE(g.mInputShared[0].empty());
}

}  // namespace
