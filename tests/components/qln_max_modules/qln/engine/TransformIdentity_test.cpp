// Stretch 1 at 0 cents gives the input back, aligned at output frame 0 (the host's loop
// feeds what the engine asks for before the first vector, so input frame 0 leaves first):
// the phase vocoder alone on stereo noise and a harmonic tone, and with the resampler kept
// at ratio 1 on the band-limited tone. Identical channels stay identical; a reset and a
// second run repeat the output bit for bit. Runs once analysed spectra decode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr int kFrames = 44100;

std::vector<float> stereoNoise() {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> x(kFrames * kChannels);
  for (float& v : x) v = u(gen);
  return x;
}

// The tone's partials reach 2.2 kHz, far inside the resampler's pass band.
std::vector<float> tone() { return harmonicTone(kFrames); }

// SNR in dB of channel c of y against x over the steady middle (away from the start and the
// end, where the first grain and the zeros after the sound are).
double snr(std::vector<float> const& x, std::vector<float> const& y, int c) {
  double e = 0.0, s = 0.0;
  for (int i = 5000; i < kFrames - 5000; ++i) {
    double const d = y[i * kChannels + c] - x[i * kChannels + c];
    e += d * d;
    s += x[i * kChannels + c] * x[i * kChannels + c];
  }
  return 10.0 * std::log10(s / e);
}

bool decodes(HostResult const& r) {
  return r.error.find("not available") == std::string::npos;
}

TEST(TransformIdentity, StretchOneGivesTheInputBack) {
  struct Case {
    char const* name;
    int switches;
    std::vector<float> (*signal)();
    double minSnr;
  };
  // The phase vocoder alone rounds in single precision through one forward and one inverse
  // transform per grain and the overlap-add: far above 60 dB. The resampler's design keeps
  // its pass-band error near -66 dB up to 0.8 of Nyquist, so a band-limited signal passes
  // 60 dB (full-band noise does not: the design cuts above 0.95 pi).
  Case const cases[] = {{"noise, vocoder alone", 0, stereoNoise, 60.0},
                        {"tone, vocoder alone", 0, tone, 60.0},
                        {"tone, resampler at ratio 1", 0x2, tone, 60.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, c.switches, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_stretch(h, 1.0);
    qln_set_transpose(h, 0.0);
    std::vector<float> const x = c.signal();
    HostResult const r = hostRun(h, x, kFrames / kVector);
    qln_deinit(h);
    if (!decodes(r)) GTEST_SKIP() << r.error;
    ASSERT_EQ(r.error, "");
    for (int ch = 0; ch < kChannels; ++ch) EXPECT_GE(snr(x, r.out, ch), c.minSnr) << ch;
  }
}

TEST(TransformIdentity, IdenticalChannelsAndRepeatedRunsAgreeBitForBit) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  qln_set_stretch(h, 1.5);
  qln_set_transpose(h, 300.0);
  std::vector<float> const x = tone();
  HostResult const first = hostRun(h, x, kFrames / kVector);
  if (!decodes(first)) {
    qln_deinit(h);
    GTEST_SKIP() << first.error;
  }
  ASSERT_EQ(first.error, "");
  for (size_t i = 0; i < first.out.size(); i += kChannels) ASSERT_EQ(first.out[i], first.out[i + 1]) << i;
  qln_reset(h);
  HostResult const second = hostRun(h, x, kFrames / kVector);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(first.out, second.out);
  qln_deinit(h);
}
}  // namespace
