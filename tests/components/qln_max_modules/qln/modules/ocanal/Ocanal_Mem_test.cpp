// The sound output channel: what it stores into the output buffer, its clip mark, the end
// marks, the output position, the start-up oversampling and the refused output formats.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

// Two output channels fed from frames of up to 8 samples at 44100 Hz.
struct Output {
  Output() {
    g.mNumChannels = 2;
    g.mOcanal[0].mOutSampSize = 4;
    g.mOcanal[0].mOutSampCode = 0;
    g.mSampleRateIn = 44100.0;
    for (int c = 0; c < 2; ++c) {
      in[c].reset(new_connexion(8, 4096, true));
      in[c]->fhead.mSampleRate = 44100.0;
      out[c].reset(new_ocanal_mem(&g, c));
    }
  }
  void connect() {
    for (int c = 0; c < 2; ++c) out[c]->connect(in[c].get());
  }
  // Both channels store `samples`, ending at `end` seconds of the input.
  void step(std::vector<float> const& samples, double end) {
    for (int c = 0; c < 2; ++c) {
      in[c]->resize(static_cast<int>(samples.size()), false);
      std::copy(samples.begin(), samples.end(), in[c]->mBD.begin());
      in[c]->fhead.origTimes.resize(2);
      in[c]->fhead.origTimes[0] = 0.0;
      in[c]->fhead.origTimes[1] = end;
      EXPECT_EQ(out[c]->run(true), ISZERO);
    }
  }
  std::vector<float> read() {
    std::vector<float> x(static_cast<size_t>(g.mOutBuffer.available()) * 2);
    g.mOutBuffer.getData(x.data(), g.mOutBuffer.available());
    return x;
  }

  Globals g;
  std::unique_ptr<DataFrame> in[2];
  std::unique_ptr<Module> out[2];
};

TEST(OcanalMem, MarksAClipWhereverInTheFrameItLies) {
  // One sample of each value at every place of frames of every length up to the block: the
  // test takes four samples at a time and the rest one by one, so every place and remainder
  // counts. A NaN is no clip, as it exceeds nothing.
  struct Case {
    float value;
    bool clips;
  };
  Case const cases[] = {{1.0000001f, true},  {-1.0000001f, true}, {INFINITY, true}, {-INFINITY, true},
                        {1.0f, false},       {-1.0f, false},      {NAN, false},     {-0.0f, false}};
  Output o;
  o.connect();
  for (Case const& c : cases)
    for (int n = 1; n <= 8; ++n)
      for (int at = 0; at < n; ++at) {
        std::vector<float> x(n, -0.75f);
        x[at] = c.value;
        o.g.mOutputOverload = false;
        o.step(x, n / 44100.0);
        EXPECT_EQ(o.g.mOutputOverload, c.clips) << c.value << " at " << at << " of " << n;
        o.read();
      }
}

TEST(OcanalMem, StoresSamplesUnchangedAndMarksClippingOnce) {
  Output o;
  o.connect();
  EXPECT_EQ(o.g.mOutBuffer.mBlockFrames, 8) << "the last channel sizes the blocks from its frame";
  EXPECT_EQ(o.g.mOutBuffer.mNumChannels, 2);
  EXPECT_DOUBLE_EQ(o.g.mSampleRateOut, 44100.0);
  EXPECT_EQ(o.in[1]->mReaders.size(), 1u);
  EXPECT_TRUE(o.g.mInterfaceMode);

  o.step({1.0f, -1.0f, 0.5f}, 3.0 / 44100.0);
  EXPECT_FALSE(o.g.mOutputOverload) << "full scale is not a clip";
  EXPECT_EQ(o.g.mReadPos, 3);
  o.step({1.0000001f, 0.0f}, 5.0 / 44100.0);
  EXPECT_TRUE(o.g.mOutputOverload);
  o.step({2.0f, -3.0f}, 7.0 / 44100.0);
  EXPECT_EQ(o.g.mReadPos, 7);
  std::vector<float> const expected = {1, 1, -1, -1, 0.5f, 0.5f, 1.0000001f, 1.0000001f, 0, 0, 2, 2, -3, -3};
  EXPECT_EQ(o.read(), expected) << "stored unchanged, also after the clip";

  // An empty frame stores nothing and leaves the position.
  o.step({}, 100.0);
  EXPECT_EQ(o.g.mReadPos, 7);
  EXPECT_EQ(o.g.mOutBuffer.available(), 0);
}

TEST(OcanalMem, EndOfStreamMarksAllChannelsOnlyFromTheLast) {
  Output o;
  o.connect();
  o.in[0]->fhead.mEndOfInput = true;
  EXPECT_EQ(o.out[0]->run(true), ISEOF);
  EXPECT_EQ(o.g.mOutBuffer.mChannelEnd[0] + o.g.mOutBuffer.mChannelEnd[1], 0);
  o.in[1]->fhead.mEndOfInput = true;
  EXPECT_EQ(o.out[1]->run(true), ISEOF);
  EXPECT_EQ(o.g.mOutBuffer.mChannelEnd[0], 1);
  EXPECT_EQ(o.g.mOutBuffer.mChannelEnd[1], 1);
  o.out[0]->reset();
  EXPECT_EQ(o.g.mOutBuffer.mChannelEnd[1], 0);
}

TEST(OcanalMem, StartUpOversamplingEndsWithTheFirstOutput) {
  Output o;
  o.g.mOversampStartup = 4.0;
  o.g.mMinSyntOversampStartup = 6.0;  // equal to the standard value: no start-up phase
  o.g.mMinSyntOversamp = 6.0;
  o.out[0]->reset();
  EXPECT_FALSE(o.g.mAnaStartupOver);
  EXPECT_TRUE(o.g.mSynStartupOver);
  o.connect();
  o.step({0.25f}, 1.0 / 44100.0);
  EXPECT_TRUE(o.g.mAnaStartupOver);
  o.g.mParts.emplace_back();
  o.g.mParts.emplace_back();
  EXPECT_THROW(o.out[0]->reset(), InternalError) << "several thread parts";
}

TEST(OcanalMem, RefusesOtherSampleFormats) {
  initLibrary(false);
  struct Case {
    int size, code;
  } const cases[] = {{2, 1}, {8, 0}, {4, 1}};
  for (Case const& c : cases) {
    Globals g;
    g.mNumChannels = 1;
    g.mOcanal[0].mOutSampSize = c.size;
    g.mOcanal[0].mOutSampCode = c.code;
    EXPECT_THROW(new_ocanal_mem(&g, 0), KernelExitError) << c.size << " bytes, code " << c.code;
  }
}

TEST(OcanalMem, ReportsTheOutputRateInKilohertz) {
  initLibrary(false);
  qln_test::loadShippedCatalogue();
  Output o;
  o.connect();
  qln_test::ErrfileCapture capture;
  o.out[0]->print();
  EXPECT_NE(capture.take().find("44.1"), std::string::npos);
}

}  // namespace
