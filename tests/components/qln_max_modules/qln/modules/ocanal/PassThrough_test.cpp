// Sound through a chain of memory input channels and memory output channels, run step by
// step as the interface runs it: the output is the input, sample for sample, for any block
// size, after a reset too.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../icanal/MemoryInput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr int kChannels = 2;
constexpr int kWindow = 512;
constexpr double kRate = 44100.0;

// One patch per channel: the input channel's frames go straight to the output channel.
struct PassThrough {
  PassThrough() {
    qln_test::setPassThrough(g, kChannels, kWindow);
    g.mOcanal[0].mOutSampSize = 4;
    g.mOcanal[0].mOutSampCode = 0;
    for (int c = 0; c < kChannels; ++c) {
      in[c].reset(new_canal_num_mem(&g, &g.mCanal[0], c, 0));
      out[c].reset(new_ocanal_mem(&g, c));
      out[c]->connect(in[c]->mOutput);
    }
  }
  bool step() {
    bool more = true;
    for (int c = 0; c < kChannels; ++c) {
      if (in[c]->run(true) == ISEOF) more = false;
      out[c]->run(true);
    }
    return more;
  }
  void reset() {
    for (int c = 0; c < kChannels; ++c) {
      in[c]->reset();
      out[c]->reset();
    }
  }
  // Feeds `x` in blocks of the sizes given (repeated), reading the output after each block
  // as a host would; ends the input when `finish`.
  std::vector<float> run(std::vector<float> const& x, std::vector<int> const& blocks, bool finish) {
    qln_test::RingFeeder feeder(g, [this] { return step(); });
    std::vector<float> y;
    int const frames = static_cast<int>(x.size()) / kChannels;
    auto drain = [&] {
      int const n = g.mOutBuffer.available();
      size_t const at = y.size();
      y.resize(at + static_cast<size_t>(n) * kChannels);
      EXPECT_EQ(g.mOutBuffer.getData(y.data() + at, n), n);
      // What left the engine is what the output position says, and what is still inside is
      // less than one step.
      EXPECT_EQ(static_cast<int64_t>(y.size() / kChannels), g.mReadPos);
      EXPECT_LT(g.mWritePos - g.mReadPos, kWindow);
    };
    for (int i = 0, b = 0; i < frames; ++b) {
      int const n = std::min(blocks[b % blocks.size()], frames - i);
      feeder.process(x.data() + static_cast<size_t>(i) * kChannels, n);
      i += n;
      drain();
    }
    if (finish) {
      feeder.finish();
      EXPECT_TRUE(feeder.ended());
      int const n = g.mOutBuffer.available();
      size_t const at = y.size();
      y.resize(at + static_cast<size_t>(n) * kChannels);
      g.mOutBuffer.getData(y.data() + at, n);
      EXPECT_EQ(g.mOutBuffer.mChannelEnd[0] + g.mOutBuffer.mChannelEnd[1], kChannels);
    }
    return y;
  }

  Globals g;
  std::unique_ptr<Module> in[kChannels];
  std::unique_ptr<Module> out[kChannels];
};

std::vector<float> stereoNoise(int frames) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (float& v : x) v = u(gen);
  return x;
}

// A sine sweeping from 20 Hz to 20 kHz, the right channel a quarter period behind.
std::vector<float> sweep(int frames) {
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  double const k = std::log(1000.0) / frames;
  for (int i = 0; i < frames; ++i) {
    double const phase = 2.0 * M_PI * 20.0 * (std::exp(k * i) - 1.0) / (k * kRate);
    x[2 * i] = static_cast<float>(0.9 * std::sin(phase));
    x[2 * i + 1] = static_cast<float>(0.9 * std::cos(phase));
  }
  return x;
}

void expectSameThenSilence(std::vector<float> const& y, std::vector<float> const& x) {
  ASSERT_GE(y.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i)
    if (y[i] != x[i]) {
      ADD_FAILURE() << "frame " << i / kChannels << " channel " << i % kChannels << ": " << y[i] << " for " << x[i];
      return;
    }
  // The last frame of the input channels is filled up with zeros.
  EXPECT_LT(y.size() - x.size(), static_cast<size_t>(kWindow * kChannels));
  for (size_t i = x.size(); i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

TEST(PassThrough, SampleExactForEveryBlockSize) {
  struct Signal {
    char const* name;
    std::vector<float> x;
  } const signals[] = {{"stereo noise", stereoNoise(30011)}, {"swept sine", sweep(30011)}};
  std::vector<std::vector<int>> const blockings = {{1}, {64}, {512}, {4097}, {1, 7, 300, 64, 1000, 513, 2, 4097}};
  for (Signal const& s : signals) {
    for (auto const& blocks : blockings) {
      SCOPED_TRACE(std::string(s.name) + ", first block " + std::to_string(blocks[0]) + " of " +
                   std::to_string(blocks.size()));
      PassThrough p;
      expectSameThenSilence(p.run(s.x, blocks, true), s.x);
    }
  }
}

TEST(PassThrough, ResetStartsOverCleanly) {
  std::vector<float> const x = stereoNoise(9000);
  PassThrough p;
  std::vector<float> const half(x.begin(), x.begin() + 5003 * kChannels);
  p.run(half, {100}, false);
  p.reset();
  EXPECT_EQ(p.g.mOutBuffer.available(), 0);
  EXPECT_EQ(p.g.mReadPos, 0);
  EXPECT_EQ(p.g.mWritePos, 0);
  expectSameThenSilence(p.run(x, {64}, true), x);
}

}  // namespace
