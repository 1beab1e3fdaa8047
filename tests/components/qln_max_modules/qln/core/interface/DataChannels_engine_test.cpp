// Analysis data through whole instances, no synthesis: spectra streamed in from memory come
// back out as records unchanged and per channel, and the whole frames one instance delivers
// are read back by the analysis-frame input of a following instance, frame for frame.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/RecordReaders.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;
using Args = std::vector<char const*>;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kFft = 64;
constexpr int kValues = kFft + 2;  // one packed spectrum with its Nyquist pair
constexpr int kChannels = 2;
constexpr int kSpectra = 6;

P_handle* make(Args const& args) {
  P_handle* h = nullptr;
  EXPECT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &h, 256, 0, nullptr)) << qln_test::errorText();
  return h;
}

// Value j of spectrum s of channel c: each says where it came from, and channels differ in sign.
float value(int s, int c, int j) { return (c == 0 ? 1.0f : -1.0f) * (100.0f * (s + 1) + 0.5f * j); }

// kSpectra spectra per channel as the host streams them: N + 2 frames of interleaved channels each.
std::vector<float> stream() {
  std::vector<float> x;
  for (int s = 0; s < kSpectra; ++s)
    for (int j = 0; j < kValues; ++j)
      for (int c = 0; c < kChannels; ++c) x.push_back(value(s, c, j));
  return x;
}

TEST(DataChannelsEngine, SpectraFromMemoryComeBackAsRecordsPerChannel) {
  P_handle* h = make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-isdata", "S", "-N64", "-M64", "--"});
  ASSERT_NE(h, nullptr);
  std::vector<float> const x = stream();
  // Blocks that do not line up with the spectra.
  for (int i = 0; i < kSpectra * kValues; i += 50) {
    int const frames = std::min(50, kSpectra * kValues - i);
    ASSERT_GE((process<float const, float const>(h, x.data() + i * kChannels, frames, nullptr, 0)), 0) << qln_test::errorText();
  }
  std::vector<ComplexSpecInfo> r(2 * kSpectra + 2);
  int level = -1;
  int const n = getOutput(h, r.data(), static_cast<int>(r.size()), &level);
  ASSERT_EQ(n, kChannels * kSpectra);
  EXPECT_EQ(level, 0);
  for (int k = 0; k < n; ++k) {
    int const s = k / kChannels, c = k % kChannels;
    SCOPED_TRACE(testing::Message() << "spectrum " << s << " channel " << c);
    EXPECT_EQ(r[k].channel, c);
    ASSERT_EQ(static_cast<int>(r[k].spectrum.size()) * 2, kFft);
    for (int j = 0; j < kFft / 2; ++j) {
      ASSERT_EQ(r[k].spectrum[j].real(), value(s, c, 2 * j));
      ASSERT_EQ(r[k].spectrum[j].imag(), value(s, c, 2 * j + 1));
    }
    if (k >= kChannels) {
      EXPECT_NEAR(r[k].time - r[k - kChannels].time, 8.0 / 44100.0, 1e-12) << "a step of M / 8";
    }
  }
  shutdown(h);
}

// The post-processing path: a first instance queues whole frames, a second one takes each
// group of one frame per channel through its input frame slots and delivers it as records.
TEST(DataChannelsEngine, WholeFramesOfOneInstanceAreReadBackByTheNext) {
  P_handle* a = make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-isdata", "S", "-N64", "-M64", "--data_frame"});
  P_handle* b = make({"qln", "-quiet", "-nmt", "-numC", "2", "-memana", "-N64", "-M64", "--"});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<float> const x = stream();
  ASSERT_GE((process<float const, float const>(a, x.data(), kSpectra * kValues, nullptr, 0)), 0) << qln_test::errorText();

  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = 0; k < kChannels * kSpectra; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(kValues, 0));
    slots.push_back(frames.back().get());
  }
  int level = -1;
  ASSERT_EQ(getOutput(a, slots.data(), static_cast<int>(slots.size()), &level), kChannels * kSpectra);
  EXPECT_EQ(level, 0);

  std::vector<ComplexSpecInfo> r(kChannels);
  for (int s = 0; s < kSpectra; ++s) {
    SCOPED_TRACE(testing::Message() << "spectrum " << s);
    b->mInputFrames.resize(kChannels);
    for (int c = 0; c < kChannels; ++c) b->mInputFrames[c] = slots[s * kChannels + c];
    ASSERT_GE((process<float const, float const>(b, nullptr, 0, nullptr, 0)), 0) << qln_test::errorText();
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(b->mInputFrames[c], nullptr) << "each frame is taken once";
    ASSERT_EQ(getOutput(b, r.data(), kChannels, &level), kChannels);
    for (int c = 0; c < kChannels; ++c) {
      EXPECT_EQ(r[c].channel, c);
      EXPECT_EQ(r[c].time, frames[s * kChannels + c]->fhead.mInTime);
      ASSERT_EQ(static_cast<int>(r[c].spectrum.size()) * 2, kFft);
      for (int j = 0; j < kFft / 2; ++j) {
        ASSERT_EQ(r[c].spectrum[j].real(), value(s, c, 2 * j)) << "channel " << c;
        ASSERT_EQ(r[c].spectrum[j].imag(), value(s, c, 2 * j + 1)) << "channel " << c;
      }
    }
  }
  // Nothing handed in: the following instance waits.
  ASSERT_GE((process<float const, float const>(b, nullptr, 0, nullptr, 0)), 0);
  EXPECT_EQ(getOBufLevel(b), 0);
  shutdown(b);
  shutdown(a);
}

}  // namespace
