// Where a transformation handle's output lines up with its input at stretch 1, fed as the
// player feeds it, against the delay it reports: the frame heard and the input held inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kFrames = 16384;

std::vector<float> stereoNoise(unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> d(0.0f, 0.1f);
  std::vector<float> x(static_cast<size_t>(kFrames) * kChannels);
  for (float& v : x) v = d(gen);
  return x;
}

struct Lag {
  int frames;   // output frame minus input frame of the same sound
  double peak;  // the correlation there over the input's energy: 1 for an exact copy
};

// The lag of channel 0 of `y` behind `x` within +-`most` frames, from the cross-correlation of
// 4096 frames of `x` from frame 4096 on, clear of the start and of the end of the sound.
Lag lagOf(std::vector<float> const& y, std::vector<float> const& x, int most) {
  int const from = 4096, n = 4096;
  long const outFrames = static_cast<long>(y.size() / kChannels);
  double energy = 0.0;
  for (int i = from; i < from + n; ++i) energy += double(x[size_t(i) * kChannels]) * x[size_t(i) * kChannels];
  Lag best{0, -1.0e30};
  for (int lag = -most; lag <= most; ++lag) {
    if (from + lag < 0 || from + n + lag > outFrames) continue;
    double c = 0.0;
    for (int i = from; i < from + n; ++i) c += double(x[size_t(i) * kChannels]) * y[size_t(i + lag) * kChannels];
    if (c > best.peak) best = {lag, c};
  }
  best.peak /= energy;
  return best;
}

struct Kind {
  char const* name;
  int switches;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWindows[] = {1024};
constexpr int kVectors[] = {64};
#else
constexpr int kWindows[] = {1024, 2048};
constexpr int kVectors[] = {64, 512};
#endif
// The plain vocoder, with the resampler of the transposition in the chain (which reads past
// each output), and with the transient-preserving phases (which look a hop further ahead).
constexpr Kind kKinds[] = {{"vocoder", 0x0}, {"resampling", 0x2}, {"transients", 0x6}};

// The host's loop feeds what the engine asks for until a vector is waiting, then takes one, so
// the output is the input from its frame 0 on: the delay is the input the engine holds
// beyond its output, which is what the player counts back from what it fed to find the
// frame being heard (for its markers and for where a rebuilt handle starts). The lag is read
// from the sound itself, so an engine that gave its output a window later, or one whose
// delay was off by the resampler's kernel or the transients' extra hop, fails here; reading
// the output must not move the delay, since the player reads it before and after. A pre-roll
// puts the window of zeros it ran on ahead of the input, frames the delay counts as output
// made, so with one the frame heard is a window behind what the delay alone gives.
TEST(ReportedDelay, TheFrameHeardIsTheInputFedLessTheDelayAndTheOutputWaiting) {
  std::vector<float> const x = stereoNoise(11);
  for (int window : kWindows)
    for (int vector : kVectors)
      for (Kind const& kind : kKinds)
        for (bool preroll : {false, true}) {
          SCOPED_TRACE(testing::Message() << "window " << window << ", vector " << vector << ", " << kind.name
                                          << (preroll ? ", pre-roll" : ""));
          QLN_handleS* h = qln_init_cf_transform_sr(kChannels, window, 0, 44100, 44100, 1200.0, 4.0, vector,
                                                    kind.switches | (preroll ? 0x100 : 0), 0, 1);
          ASSERT_NE(h, nullptr) << qln_test::errorText();
          qln_set_stretch(h, 1.0);
          qln_set_transpose(h, 0.0);
          int const lead = preroll ? window : 0;
          long fed = 0, taken = 0, heardAt = -1, fedAt = 0, delayAt = 0, levelAt = 0;
          std::vector<float> in, block(static_cast<size_t>(vector) * kChannels), y;
          while (taken < kFrames + 2 * window) {
            while (qln_getOBufSize(h) < vector) {
              int n = qln_getRequiredSampleFrames(h, 0);
              if (n == 0) n = vector;
              in.assign(static_cast<size_t>(n) * kChannels, 0.0f);
              for (long i = 0; i < n && fed + i < kFrames; ++i)
                std::copy_n(&x[size_t(fed + i) * kChannels], kChannels, &in[size_t(i) * kChannels]);
              ASSERT_GE(qln_process_f(h, in.data(), n), 0) << qln_test::errorText();
              fed += n;
            }
            int const delay = qln_getDelay(h);
            ASSERT_EQ(qln_getOutput_f(h, block.data(), vector), vector);
            ASSERT_EQ(qln_getDelay(h), delay) << "after " << taken << " frames out";
            taken += vector;
            y.insert(y.end(), block.begin(), block.end());
            // the block whose last frame plays the middle of the correlated span
            if (heardAt < 0 && taken - 1 - lead >= 6144) {
              heardAt = taken - 1;
              delayAt = delay;
              levelAt = qln_getOBufSize(h);
              fedAt = fed;
            }
          }
          qln_deinit(h);
          Lag const lag = lagOf(y, x, 3 * window);
          std::printf("window %d, vector %d, %s%s: delay %ld, output lag %d (correlation %.3f)\n", window, vector,
                      kind.name, preroll ? ", pre-roll" : "", delayAt, lag.frames, lag.peak);
          // a match, not a chance peak: 4096 frames of noise against others correlate within 0.05
          EXPECT_GT(lag.peak, 0.9);
          // within a frame: the output position is the time of a synthesised frame, rounded
          EXPECT_NEAR(lag.frames, lead, 1);
          // the input frame heard at the end of that block, from the sound and from the delay
          EXPECT_NEAR(heardAt - lag.frames, fedAt - delayAt - levelAt - 1 - lead, 1);
        }
}
}  // namespace
