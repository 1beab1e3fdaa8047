// Stretch 1 at 0 cents gives the input back, aligned at output frame 0 (the host's loop
// feeds what the engine asks for before the first vector, so input frame 0 leaves first):
// the phase vocoder alone on stereo noise and a harmonic tone, and with the resampler kept
// at ratio 1 on the band-limited tone. Identical channels stay identical; a reset and a
// second run repeat the output bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "libfft/SWindow.h"
#include "qln/modules/resample/Module_Resampler.h"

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
    ASSERT_EQ(r.error, "");
    for (int ch = 0; ch < kChannels; ++ch) EXPECT_GE(snr(x, r.out, ch), c.minSnr) << ch;
  }
}

// Noise band-limited to 0.8 of Nyquist: 300 sines a channel at random frequencies and phases.
struct BandNoise {
  std::vector<float> x;
  std::vector<double> freq, amp;  // radians a sample; both channels
};
BandNoise bandNoise() {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> w(0.002 * M_PI, 0.8 * M_PI), ph(0.0, 2.0 * M_PI);
  int const K = 300;
  double const a = 0.2 * std::sqrt(2.0 / K);  // RMS 0.2
  BandNoise n;
  std::vector<double> acc(static_cast<size_t>(kFrames) * kChannels, 0.0);
  for (int c = 0; c < kChannels; ++c)
    for (int k = 0; k < K; ++k) {
      double const f = w(gen), p = ph(gen);
      n.freq.push_back(f);
      n.amp.push_back(a);
      for (int i = 0; i < kFrames; ++i) acc[static_cast<size_t>(i) * kChannels + c] += a * std::sin(f * i + p);
    }
  n.x.assign(acc.begin(), acc.end());
  return n;
}

// The resampler's error on these sines, from its design for this set-up: the 50 dB Kaiser
// low-pass for a range of 1200 cents (transition pi / 20, the rate halved at the lowest) and
// its highest table (cut-off pi minus half the transition), read at whole samples, so its
// phase-0 row: the prototype at whole-sample taps, scaled as the module scales every table.
// Its gain H(w) at each sine's frequency gives the error energy sum a^2 |H(w) - 1|^2 / 2.
double resamplerSnrFromDesign(BandNoise const& n) {
  float const trans = static_cast<float>(0.5 * M_PI / 10.0);
  QLN_NAMESPACE::KaiserDesign const d = QLN_NAMESPACE::designKaiserLowpass(50.0, trans);
  int const N = d.mHalfLength, L = d.mFilterOver, taps = (2 * N + 1) * L, c = N * L + (L - 1) / 2;
  QLN_NAMESPACE::SWindow win;
  win.init(QLN_NAMESPACE::lf_Kaiser, taps, static_cast<float>(d.mBeta));
  auto const& w = win.window();
  float const cut = static_cast<float>(M_PI - trans / 2.0), fPi = static_cast<float>(M_PI);
  std::vector<float> h(taps);
  double sum = 0.0;
  for (int x = 1; x <= c; ++x) {
    float const t = static_cast<float>(x) / static_cast<float>(L);
    h[c - x] = h[c + x] = std::sin(cut * t) * w[c + x] / (fPi * t);
    sum += h[c + x];
  }
  h[c] = cut * w[c] / fPi;
  float const scale = static_cast<float>(L / (h[c] + 2.0 * sum));
  double err = 0.0, sig = 0.0;
  for (size_t i = 0; i < n.freq.size(); ++i) {
    double H = double(h[c] * scale);
    for (int x = 1; x <= N; ++x) H += 2.0 * double(h[c + x * L] * scale) * std::cos(n.freq[i] * x);
    err += n.amp[i] * n.amp[i] * (H - 1.0) * (H - 1.0);
    sig += n.amp[i] * n.amp[i];
  }
  return 10.0 * std::log10(sig / err);
}

// With switch 0x2 the resampler stays in the chain at ratio 1. On noise band-limited to 0.8 of
// Nyquist its error is what its design gives at those frequencies (near -66 dB); the phase
// vocoder's own rounding, measured alone on the same sound with switch 0, adds to it as an
// independent error, so the output's SNR is the power sum of the two. The margin of 1.5 dB is
// for the cross term of two independent errors over 34000 samples of 300 sines and the float
// rounding of the kernel (near -140 dB); 60 dB is the floor either way.
TEST(TransformIdentity, ResamplerAtRatioOneMeetsItsDesignOnBandLimitedNoise) {
  BandNoise const n = bandNoise();
  double snr0[kChannels] = {}, snr2[kChannels] = {};
  for (int switches : {0, 0x2}) {
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_stretch(h, 1.0);
    qln_set_transpose(h, 0.0);
    HostResult const r = hostRun(h, n.x, kFrames / kVector);
    qln_deinit(h);
    ASSERT_EQ(r.error, "");
    for (int ch = 0; ch < kChannels; ++ch) (switches ? snr2 : snr0)[ch] = snr(n.x, r.out, ch);
  }
  double const design = resamplerSnrFromDesign(n);
  for (int ch = 0; ch < kChannels; ++ch) {
    double const both = -10.0 * std::log10(std::pow(10.0, -snr0[ch] / 10.0) + std::pow(10.0, -design / 10.0));
    std::printf("channel %d: vocoder alone %.1f dB, resampler design %.1f dB, together %.1f dB, measured %.1f dB\n",
                ch, snr0[ch], design, both, snr2[ch]);
    EXPECT_GE(snr0[ch], 60.0) << ch;
    EXPECT_GE(snr2[ch], std::max(60.0, both - 1.5)) << ch;
  }
}

// How the reported delay lines the output up: qln_getDelay is what the engine holds, the
// frames it was fed less the output frames it made, all it was fed until output begins and
// constant from then on: W + 1 = 1025 for the vocoder, and with the resampler in the chain at
// least the half length of its kernel more (it reads that far past each output). The host's
// loop feeds what the engine asks for before it takes the first vector, so input frame 0
// leaves as output frame 0, which is how the identity tests above align input and output; a
// host that feeds one vector per vector out hears the input qln_getDelay late.
TEST(TransformIdentity, OutputTrailsTheInputByTheReportedDelay) {
  int const halfKernel = QLN_NAMESPACE::designKaiserLowpass(50.0, static_cast<float>(0.5 * M_PI / 10.0)).mHalfLength;
  for (int switches : {0, 0x2}) {
    SCOPED_TRACE(switches);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_stretch(h, 1.0);
    qln_set_transpose(h, 0.0);
    long held = -1;  // once output has begun
    long fed = 0, taken = 0;
    std::vector<float> in, out(kVector * kChannels);
    for (int b = 0; b < 100; ++b) {
      while (qln_getOBufSize(h) < kVector) {
        int n = qln_getRequiredSampleFrames(h, 0);
        if (n == 0) n = kVector;
        in.assign(static_cast<size_t>(n) * kChannels, 0.1f);
        ASSERT_GE(qln_process_f(h, in.data(), n), 0) << qln_test::errorText();
        fed += n;
        long const delay = qln_getDelay(h);
        ASSERT_EQ(taken + qln_getOBufSize(h), fed - delay) << "block " << b;
        if (held < 0 && fed > delay) held = delay;
        ASSERT_EQ(delay, held < 0 ? fed : held) << "block " << b;
      }
      ASSERT_EQ(qln_getOutput_f(h, out.data(), kVector), kVector);
      taken += kVector;
    }
    if (switches)
      EXPECT_GE(held, 1025 + halfKernel);
    else
      EXPECT_EQ(held, 1025);
    std::printf("switch %#x: delay %ld once output begins\n", switches, held);
    qln_deinit(h);
  }
}

TEST(TransformIdentity, IdenticalChannelsAndRepeatedRunsAgreeBitForBit) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  qln_set_stretch(h, 1.5);
  qln_set_transpose(h, 300.0);
  std::vector<float> const x = tone();
  HostResult const first = hostRun(h, x, kFrames / kVector);
  ASSERT_EQ(first.error, "");
  for (size_t i = 0; i < first.out.size(); i += kChannels) ASSERT_EQ(first.out[i], first.out[i + 1]) << i;
  qln_reset(h);
  HostResult const second = hostRun(h, x, kFrames / kVector);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(first.out, second.out);
  qln_deinit(h);
}
}  // namespace
