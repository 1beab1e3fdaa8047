// The C interface under values it cannot serve: set-ups, setters, real-time slots and the
// output buffer refuse them by name in bounded time, and the handle still plays a tone after.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../../test_support/CaseWatchdog.h"
#include "InterfaceSupport.h"
#include "qln/core/Globals.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/MultiAnalysisSetup.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

using qln_test::errorText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kBlock = 64;
constexpr int kRate = 44100;
constexpr double kAmplitude = 0.3;

// The sanitizer builds play shorter and run the values that fail in different places only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr unsigned kCaseSeconds = 60;
constexpr int kPlayedBlocks = 80;
#else
constexpr bool kSanitized = false;
constexpr unsigned kCaseSeconds = 15;
constexpr int kPlayedBlocks = 300;
#endif

// A hang fails the case by itself: the process ends with the case's name.
struct Watchdog : qln_test::CaseWatchdog {
  explicit Watchdog(char const* name) : CaseWatchdog(name, kCaseSeconds) {}
};

struct Played {
  long frames = 0;     // output frames taken
  long nonFinite = 0;  // of their samples
  int failures = 0;    // process calls that returned -1
  double rms = 0.0;
};

// `blocks` blocks of a 440 Hz tone on every channel (into both inputs for a cross-synthesis),
// the output taken after each block.
Played play(QLN_handleS* h, int channels, int blocks, long& at, bool twoInputs = false) {
  std::vector<float> in(static_cast<size_t>(kBlock) * channels), out(in.size() * 4);
  Played p;
  double energy = 0.0;
  for (int b = 0; b < blocks; ++b) {
    for (int k = 0; k < kBlock; ++k, ++at)
      for (int c = 0; c < channels; ++c)
        in[static_cast<size_t>(k) * channels + c] = static_cast<float>(kAmplitude * std::sin(2 * M_PI * 440.0 * at / kRate));
    int const r = twoInputs ? qln_process2_f(h, in.data(), in.data(), kBlock) : qln_process_f(h, in.data(), kBlock);
    if (r < 0) ++p.failures;
    for (int n; (n = qln_getOutput_f(h, out.data(), static_cast<int>(out.size()) / channels)) > 0;) {
      for (int i = 0; i < n * channels; ++i) {
        if (!std::isfinite(out[i]))
          ++p.nonFinite;
        else
          energy += double(out[i]) * out[i];
      }
      p.frames += n;
    }
  }
  long const finite = p.frames * channels - p.nonFinite;
  p.rms = finite > 0 ? std::sqrt(energy / finite) : 0.0;
  return p;
}

// A tone goes through at its level: after the engine's latency (below 60 blocks here) every
// block gives a block, within two blocks, and the steady tone keeps its rms (0.3/sqrt 2) within
// 20 %, the spread of window overlap and envelope estimation over a second.
void expectPlaysATone(QLN_handleS* h, int channels, char const* when) {
  SCOPED_TRACE(when);
  long at = 0;
  play(h, channels, 60, at);
  int const blocks = kPlayedBlocks;
  Played const p = play(h, channels, blocks, at);
  EXPECT_EQ(p.failures, 0) << errorText();
  EXPECT_EQ(p.nonFinite, 0);
  EXPECT_NEAR(p.frames, long(blocks) * kBlock, 2 * kBlock);
  EXPECT_NEAR(p.rms, kAmplitude / std::sqrt(2.0), 0.2 * kAmplitude / std::sqrt(2.0));
}

QLN_handleS* transform(int switches, int channels = 1, int window = 1024, int fftOver = 1, int rate = kRate,
                       double oversamp = 4.0, int obuf = kBlock, double maxTrans = 1200.0) {
  return qln_init_cf_transform_sr(channels, window, fftOver, rate, rate, maxTrans, oversamp, obuf, switches, 1, 1);
}

QLN_handleS* cross(int channels = 1, int window = 1024, int fftOver = 0, int rate = kRate, double oversamp = 4.0,
                   int obuf = kBlock, double x0 = 0.1) {
  return qln_init_crossX(channels, window, window, fftOver, rate, oversamp, x0, 0.2, 0.3, 0.4, 0.5, 2.0, obuf, 0.0, 0);
}

QLN_handleS* sourceFilter(int window = 1024, int fftOver = 0, int rate = kRate, int obuf = kBlock) {
  EnvelopeParams const filter{1, 500.0, 2.0, 30};
  return qln_init_source_filter(1, window, window, fftOver, rate, 4.0, 2, nullptr, &filter, nullptr, obuf, 0);
}

EnvelopeParams const kTrueEnvelope{1, 500.0, 2.0, 30};

QLN_handleS* sourceFilterWith(SourceRescalingParams const* source, EnvelopeParams const& filter,
                              RescalingFactors const* factors) {
  return qln_init_source_filter(1, 1024, 1024, 0, kRate, 4.0, 2, source, &filter, factors, kBlock, 0);
}

// True envelopes of source and filter, both factors of each at 1.
QLN_handleS* sourceAndFilter() {
  SourceRescalingParams const source{1, 500.0, 2.0, 30, 1.0, 1.0, 0};
  return sourceFilterWith(&source, kTrueEnvelope, nullptr);
}

QLN_handleS* crossWith(double q, double crossExp) {
  return qln_init_crossX(1, 1024, 1024, 0, kRate, 4.0, 0.1, 0.2, 0.3, 0.4, q, crossExp, kBlock, 0.0, 0);
}

QLN_handleS* multiAnalysis(int window) {
  AnaSyntCommonParams c;
  c.mWindowSize = window;
  c.mNp = 1;
  c.mSoundRate = kRate;
  F0Params f;
  f.mF0Min = 60;
  f.mF0Max = 900;
  f.mUpperFreq = 4000;
  return initMultiAnalyses(c, 4.0, nullptr, nullptr, &f, nullptr, nullptr, 0);
}

struct Refusal {
  char const* name;
  std::function<QLN_handleS*()> make;
  char const* named;  // the value as the text shows it
};

void expectRefused(Refusal const& c) {
  SCOPED_TRACE(c.name);
  Watchdog const dog(c.name);
  setErrorMessage("");
  QLN_handleS* h = c.make();
  EXPECT_EQ(h, nullptr);
  qln_deinit(h);
  std::string const text = errorText();
  EXPECT_NE(text.find(c.named), std::string::npos) << text;
  for (char const* misleading : {"needs a value", "Unknown std::exception", "less then a sample", "sum of window"})
    EXPECT_EQ(text.find(misleading), std::string::npos) << text;
}

constexpr int kMaxInt = std::numeric_limits<int>::max();

TEST(BadInput, SetUpsRefuseWhatTheyCannotServe) {
  Refusal const cases[] = {
      {"transform window above 2^30", [] { return transform(0, 1, (1 << 30) + 1); }, "1073741825"},
      {"transform window 2^31-1", [] { return transform(0, 1, kMaxInt); }, "2147483647"},
      {"transform window 1", [] { return transform(0, 1, 1); }, "window length 1"},
      {"transform window 2", [] { return transform(0, 1, 2); }, "window length 2"},
      {"transform fft oversampling -1", [] { return transform(0, 1, 1024, -1); }, "fft oversampling -1"},
      {"transform fft oversampling -1000", [] { return transform(0, 1, 1024, -1000); }, "fft oversampling -1000"},
      {"transform fft oversampling 40", [] { return transform(0, 1, 1024, 40); }, "fft oversampling 40"},
      {"transform fft size above 2^30", [] { return transform(0, 1, 1 << 20, 11); }, "above 2^30"},
      {"transform oversampling NaN", [] { return transform(0, 1, 1024, 1, kRate, kNaN); }, "oversampling nan"},
      {"transform oversampling Inf", [] { return transform(0, 1, 1024, 1, kRate, kInf); }, "oversampling inf"},
      {"transform sample rate 0", [] { return transform(0, 1, 1024, 1, 0); }, "sample rate 0"},
      {"transform sample rate -44100", [] { return transform(0, 1, 1024, 1, -44100); }, "sample rate -44100"},
      {"transform channels -1", [] { return transform(0, -1); }, "channel count -1"},
      {"transform channels 0", [] { return transform(0, 0); }, "channel count 0"},
      {"transform 2^31-1 channels in phase", [] { return transform(0x1, kMaxInt); }, "channel count 2147483647"},
      {"transform largest transposition NaN", [] { return transform(0x2, 1, 1024, 1, kRate, 4.0, kBlock, kNaN); },
       "largest transposition nan"},
      {"cross window above 2^30", [] { return cross(1, (1 << 30) + 1); }, "1073741825"},
      {"cross fft oversampling 40", [] { return cross(1, 1024, 40); }, "fft oversampling 40"},
      {"cross fft oversampling 20", [] { return cross(1, 1024, 20); }, "fft oversampling 20"},
      {"cross window 2", [] { return cross(1, 2); }, "window length 2"},
      {"cross oversampling NaN", [] { return cross(1, 1024, 0, kRate, kNaN); }, "oversampling nan"},
      {"cross sample rate 0", [] { return cross(1, 1024, 0, 0); }, "sample rate 0"},
      {"cross channels -1", [] { return cross(-1); }, "channel count -1"},
      {"cross x0 NaN", [] { return cross(1, 1024, 0, kRate, 4.0, kBlock, kNaN); }, "x0 nan"},
      {"source-filter window 2^31-1", [] { return sourceFilter(kMaxInt); }, "2147483647"},
      {"source-filter fft oversampling 40", [] { return sourceFilter(1024, 40); }, "fft oversampling 40"},
      {"source-filter sample rate -44100", [] { return sourceFilter(1024, 0, -44100); }, "sample rate -44100"},
      {"multi-analysis window 2^31-1", [] { return multiAnalysis(kMaxInt); }, "2147483647"},
      // Each made the output non-finite, or 40 dB too loud, from the first frame on.
      {"source-filter filter factor -10",
       [] {
         RescalingFactors const f{-10.0, 1.0};
         return sourceFilterWith(nullptr, kTrueEnvelope, &f);
       },
       "filter rescale factor -10"},
      {"source-filter source factor 100",
       [] {
         SourceRescalingParams const source{1, 500.0, 2.0, 30, 1.0, 100.0, 0};
         return sourceFilterWith(&source, kTrueEnvelope, nullptr);
       },
       "source rescale factor 100"},
      {"source-filter filter f0 maximum 22050",
       [] { return sourceFilterWith(nullptr, EnvelopeParams{1, 22050.0, 2.0, 30}, nullptr); },
       "filter f0 maximum 22050"},
      {"cross exponent 10", [] { return crossWith(0.5, 10.0); }, "cross exponent 10"},
      {"cross product weight 1e300", [] { return crossWith(1e300, 2.0); }, "q 1e+300"},
  };
  for (Refusal const& c : cases) expectRefused(c);
  Watchdog const dog("valid set-ups after the refusals");
  QLN_handleS* h = transform(0x2);
  ASSERT_NE(h, nullptr) << errorText();
  expectPlaysATone(h, 1, "a valid transformation");
  qln_deinit(h);
  // The tone crossed with itself: a block for a block, nothing but finite samples.
  h = cross();
  ASSERT_NE(h, nullptr) << errorText();
  long at = 0;
  play(h, 1, 60, at, true);
  Played const p = play(h, 1, 100, at, true);
  EXPECT_EQ(p.failures + p.nonFinite, 0) << errorText();
  EXPECT_NEAR(p.frames, 100L * kBlock, 2 * kBlock);
  qln_deinit(h);
}

TEST(BadInput, OutputBufferIsBounded) {
  Refusal const cases[] = {
      {"transform 2^31-1 frames", [] { return transform(0, 1, 1024, 1, kRate, 4.0, kMaxInt); }, "2147483647 frames"},
      {"transform 2^22+1 frames", [] { return transform(0, 1, 1024, 1, kRate, 4.0, (1 << 22) + 1); }, "4194305 frames"},
      {"stereo transform 2^21+1 frames", [] { return transform(0, 2, 1024, 1, kRate, 4.0, (1 << 21) + 1); },
       "2097153 frames of 2 channels"},
      {"cross 2^31-1 frames", [] { return cross(1, 1024, 0, kRate, 4.0, kMaxInt); }, "2147483647 frames"},
      // A block of no frames would never fill.
      {"cross 0 frames", [] { return cross(1, 1024, 0, kRate, 4.0, 0); }, "0 frames"},
      {"cross -1 frames", [] { return cross(1, 1024, 0, kRate, 4.0, -1); }, "-1 frames"},
      {"source-filter 2^31-1 frames", [] { return sourceFilter(1024, 0, kRate, kMaxInt); }, "2147483647 frames"},
  };
  for (Refusal const& c : cases) expectRefused(c);
  Watchdog const dog("the largest output buffer");
  // The bound itself is served, with a host reading a block at a time out of it.
  QLN_handleS* h = transform(0, 2, 1024, 1, kRate, 4.0, 1 << 21);
  ASSERT_NE(h, nullptr) << errorText();
  expectPlaysATone(h, 2, "an output buffer of 2^22 samples");
  qln_deinit(h);
}

TEST(BadInput, SettersRefuseAndTheHandleRecovers) {
  struct Case {
    char const* name;
    int switches;
    std::function<void(QLN_handleS*)> bad;
    char const* named;
  };
  double const warpFrom[3] = {0.0, 1000.0, 22050.0}, warpTo[3] = {0.0, 5000.0, 1000.0};
  double const shortFrom[2] = {0.0, 1000.0}, shortTo[2] = {0.0, 5000.0};
  double const nanTo[2] = {0.0, kNaN};
  std::vector<Case> cases;
  std::vector<double> const stretches =
      kSanitized ? std::vector<double>{kNaN, 0.0, 1e9} : std::vector<double>{kNaN, 0.0, -1.0, kInf, -kInf, 1e-9, 1e9, 1e6};
  std::vector<double> const transpositions =
      kSanitized ? std::vector<double>{kNaN, 1e5} : std::vector<double>{kNaN, kInf, 1e9, -1e5, 1e5};
  for (double s : stretches)
    cases.push_back({"stretch", 0x2, [s](QLN_handleS* h) { qln_set_stretch(h, s); }, "stretch"});
  for (double t : transpositions)
    cases.push_back({"transposition", 0x2, [t](QLN_handleS* h) { qln_set_transpose(h, t); }, "transposition"});
  cases.push_back({"keep-envelope transposition", 0x2 | 0x80, [](QLN_handleS* h) { qln_set_transpose_keepenv(h, kNaN); },
                   "transposition nan"});
  cases.push_back({"decreasing warp targets", 0x200,
                   [&](QLN_handleS* h) { EXPECT_EQ(qln_set_env_warp_array(h, 3, warpFrom, warpTo), -1); }, "decrease"});
  cases.push_back({"warp short of half the rate", 0x200,
                   [&](QLN_handleS* h) { EXPECT_EQ(qln_set_env_warp_array(h, 2, shortFrom, shortTo), -1); }, "cover"});
  cases.push_back({"warp target NaN", 0x200,
                   [&](QLN_handleS* h) { EXPECT_EQ(qln_set_env_warp_array(h, 2, shortFrom, nanTo), -1); }, "finite"});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog const dog(c.name);
    QLN_handleS* h = transform(c.switches);
    ASSERT_NE(h, nullptr) << errorText();
    setErrorMessage("");
    c.bad(h);
    EXPECT_NE(errorText().find(c.named), std::string::npos) << errorText();
    // The refused value changed nothing: the tone keeps playing at its speed and level.
    expectPlaysATone(h, 1, "after the refused value");
    qln_reset(h);
    expectPlaysATone(h, 1, "after a reset");
    qln_deinit(h);
  }
}

TEST(BadInput, ControlsTheHandleWasNotMadeForAreRefused) {
  struct Case {
    char const* name;
    int switches;
    void (*set)(QLN_handleS*, double);
    char const* named;
  } const cases[] = {
      // Applied as a speed, an octave down would take two blocks in for every block out.
      {"transposition without transposition", 0, qln_set_transpose, "without transposition"},
      {"keeping the envelope without transposition", 0, qln_set_transpose_keepenv, "without envelope-keeping"},
      // Without its envelope part an octave down came out at five times the tone's level.
      {"keeping the envelope without its envelope", 0x2, qln_set_transpose_keepenv, "without envelope-keeping"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog const dog(c.name);
    QLN_handleS* h = transform(c.switches);
    ASSERT_NE(h, nullptr) << errorText();
    for (double cents : {-1200.0, 1200.0}) {
      setErrorMessage("");
      c.set(h, cents);
      EXPECT_NE(errorText().find(c.named), std::string::npos) << errorText();
      expectPlaysATone(h, 1, cents < 0 ? "after -1200 cents" : "after 1200 cents");
    }
    qln_deinit(h);
  }
}

TEST(BadInput, RealTimeSlotsHoldTheirLastAcceptedValue) {
  struct Case {
    char const* name;
    int switches;
    std::function<void(QLN_handleS*, double)> set;
    double valid;
    std::vector<double> ends;     // accepted, and the output stays finite there
    std::vector<double> outside;  // finite but refused: each made the output non-finite or 1e32
  } const cases[] = {
      {"envelope rescale", 0x200, [](QLN_handleS* h, double v) { qln_set_env_rescale(h, v, v); }, 1.0,
       {QLN_ENVSCALE_MIN, QLN_ENVSCALE_MAX}, {-10.0, 1000.0}},
      {"sinusoid remix", 0x10, [](QLN_handleS* h, double v) { qln_setSNReMixVal(h, v, 1.0, 1.0); }, 1.0,
       {-QLN_REMIX_LEVEL_MAX, QLN_REMIX_LEVEL_MAX}, {1e38, -1e300}},
      {"noise remix", 0x10, [](QLN_handleS* h, double v) { qln_setSNReMixVal(h, 1.0, v, 1.0); }, 1.0,
       {QLN_REMIX_LEVEL_MAX}, {1e300}},
      {"transient level", 0x8, [](QLN_handleS* h, double v) { qln_setTrReMixVal(h, v, 0.1, 1.0); }, 1.0,
       {QLN_REMIX_LEVEL_MAX}, {1e300}},
      {"transient relaxation target", 0x8, [](QLN_handleS* h, double v) { qln_setTrReMixVal(h, 1.0, 0.1, v); }, 1.0,
       {QLN_REMIX_LEVEL_MAX}, {1e38}},
      {"envelope f0 maximum", 0x200, [](QLN_handleS* h, double v) { qln_set_f0max(h, v); }, 500.0, {}, {}},
  };
  for (Case const& c : cases) {
    std::vector<double> refused = kSanitized ? std::vector<double>{kNaN} : std::vector<double>{kNaN, kInf, -kInf};
    refused.insert(refused.end(), c.outside.begin(), c.outside.end());
    for (double bad : refused) {
      SCOPED_TRACE(c.name + std::string(" ") + std::to_string(bad));
      Watchdog const dog(c.name);
      QLN_handleS* h = transform(c.switches);
      ASSERT_NE(h, nullptr) << errorText();
      c.set(h, c.valid);
      setErrorMessage("");
      c.set(h, bad);
      EXPECT_NE(errorText().find(std::isfinite(bad) ? "outside" : "finite"), std::string::npos) << errorText();
      expectPlaysATone(h, 1, "while the refused value was the last one given");
      qln_deinit(h);
    }
    for (double end : kSanitized ? std::vector<double>{} : c.ends) {
      SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(end));
      Watchdog const dog(c.name);
      QLN_handleS* h = transform(c.switches);
      ASSERT_NE(h, nullptr) << errorText();
      setErrorMessage("");
      c.set(h, end);
      EXPECT_EQ(errorText(), "");
      long at = 0;
      Played const p = play(h, 1, 160, at);
      EXPECT_EQ(p.failures + p.nonFinite, 0) << errorText();
      EXPECT_GT(p.frames, 90L * kBlock);
      qln_deinit(h);
    }
  }
}

// `blocks` blocks of the tone into both inputs of each handle: the outputs taken after each
// block, with the count of their non-finite samples.
struct Outputs {
  std::vector<float> samples[2];
  long nonFinite = 0;
};
Outputs playBoth(QLN_handleS* a, QLN_handleS* b, int blocks) {
  std::vector<float> in(kBlock), out(4 * kBlock);
  Outputs o;
  QLN_handleS* const h[2] = {a, b};
  for (int k = 0; k < blocks * kBlock; ++k) {
    in[k % kBlock] = static_cast<float>(kAmplitude * std::sin(2 * M_PI * 440.0 * k / kRate));
    if (k % kBlock != kBlock - 1) continue;
    for (int i = 0; i < 2; ++i) {
      if (!h[i]) continue;
      EXPECT_GE(qln_process2_f(h[i], in.data(), in.data(), kBlock), 0) << errorText();
      for (int n; (n = qln_getOutput_f(h[i], out.data(), static_cast<int>(out.size()))) > 0;)
        for (int j = 0; j < n; ++j) {
          o.nonFinite += !std::isfinite(out[j]);
          o.samples[i].push_back(out[j]);
        }
    }
  }
  return o;
}

TEST(BadInput, SourceFilterAndCrossSlotsKeepTheirLastAcceptedValue) {
  struct Case {
    char const* name;
    QLN_handleS* (*make)();
    std::function<void(QLN_handleS*, double)> set;
    double valid;
    std::vector<double> ends;     // accepted, and the output stays finite there
    std::vector<double> outside;  // finite but refused
    char const* named;            // the refusal's words
  };
  auto cross = [] { return crossWith(0.5, 2.0); };
  auto crossAt = [](int k) {
    return [k](QLN_handleS* h, double v) {
      double p[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 2.0};
      p[k] = v;
      qln_set_crossx_params(h, p[0], p[1], p[2], p[3], p[4], p[5]);
    };
  };
  // Before, -10 and 100 gave non-finite output; 2 for both was +33 dB on a full-scale tone,
  // and -1 lifted a quiet tone to 1e13; f0 maxima above a quarter of the rate gave the
  // envelope order 1, 40 dB too loud; a product exponent of 10 or weights of 1e300 overflowed.
  Case const cases[] = {
      {"source factors", sourceAndFilter, [](QLN_handleS* h, double v) { qln_set_env_rescale(h, v, v); }, 1.0,
       {QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX}, {-10.0, -1.0, 100.0}, "envelope factor"},
      {"filter factors", sourceAndFilter, [](QLN_handleS* h, double v) { qln_set_filter_env_rescale(h, v, v); }, 1.0,
       {QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX}, {-10.0, 2.0, 100.0}, "envelope factor"},
      {"filter f0 maximum", sourceAndFilter, [](QLN_handleS* h, double v) { qln_set_tenv_filter_f0max(h, v); },
       500.0, {-1.0, 0.0, kRate / 4.0}, {15000.0, 1e9}, "f0 maximum"},
      {"source f0 maximum",
       [] {
         QLN_handleS* h = sourceAndFilter();
         qln_set_env_rescale(h, 1.5, 1.5);  // where the source's envelope shows
         return h;
       },
       [](QLN_handleS* h, double v) { qln_set_f0max(h, v); }, 500.0, {kRate / 4.0}, {22050.0}, "f0 maximum"},
      {"transformation f0 maximum",
       [] {
         QLN_handleS* h = transform(0x200);
         qln_set_env_rescale(h, 1.5, 1.5);
         return h;
       },
       [](QLN_handleS* h, double v) { qln_set_f0max(h, v); }, 500.0, {kRate / 4.0}, {20000.0}, "f0 maximum"},
      {"cross product weight", cross, crossAt(4), 0.5, {-QLN_CROSS_WEIGHT_MAX, QLN_CROSS_WEIGHT_MAX},
       {1e300, -1e9}, "weight"},
      {"cross frequency weight", cross, crossAt(2), 0.3, {QLN_CROSS_WEIGHT_MAX}, {1e9}, "weight"},
      {"cross exponent", cross, crossAt(5), 2.0, {-QLN_CROSS_WEIGHT_MAX, QLN_CROSS_EXP_MAX}, {10.0, 1e9},
       "exponent"},
  };
  int const blocks = kSanitized ? 80 : 200;
  for (Case const& c : cases) {
    std::vector<double> refused = kSanitized ? std::vector<double>{kNaN} : std::vector<double>{kNaN, kInf};
    refused.insert(refused.end(), c.outside.begin(), c.outside.end());
    for (double bad : refused) {
      SCOPED_TRACE(c.name + std::string(" ") + std::to_string(bad));
      Watchdog const dog(c.name);
      QLN_handleS* const kept = c.make();
      QLN_handleS* const reference = c.make();
      ASSERT_NE(kept, nullptr) << errorText();
      ASSERT_NE(reference, nullptr) << errorText();
      c.set(kept, c.valid);
      c.set(reference, c.valid);
      setErrorMessage("");
      c.set(kept, bad);
      EXPECT_NE(errorText().find(std::isfinite(bad) ? c.named : "finite"), std::string::npos) << errorText();
      // The handle as it was: sample for sample what the handle that never saw the value gives.
      Outputs const o = playBoth(kept, reference, blocks);
      EXPECT_EQ(o.nonFinite, 0);
      EXPECT_GT(o.samples[0].size(), size_t(blocks - 60) * kBlock);
      EXPECT_TRUE(o.samples[0] == o.samples[1]);
      qln_deinit(kept);
      qln_deinit(reference);
    }
    for (double end : kSanitized ? std::vector<double>{} : c.ends) {
      SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(end));
      Watchdog const dog(c.name);
      QLN_handleS* const h = c.make();
      ASSERT_NE(h, nullptr) << errorText();
      setErrorMessage("");
      c.set(h, end);
      EXPECT_EQ(errorText(), "");
      Outputs const o = playBoth(h, nullptr, blocks);
      EXPECT_EQ(o.nonFinite, 0);
      EXPECT_GT(o.samples[0].size(), size_t(blocks - 60) * kBlock);
      qln_deinit(h);
    }
  }
}

TEST(BadInput, LpcOrdersAreServedWithinTheSpectrum) {
  // The analysis holds any order within 0 .. its FFT size - 1: the ends of int play on.
  for (int order : {std::numeric_limits<int>::min(), 0, kMaxInt}) {
    SCOPED_TRACE(order);
    Watchdog const dog("an LPC order at the ends of int");
    QLN_handleS* h = transform(0x200 | 0x800);
    ASSERT_NE(h, nullptr) << errorText();
    qln_set_env_rescale(h, 1.5, 1.5);  // where the envelope shows
    qln_set_lpcorder(h, order);
    long at = 0;
    Played const p = play(h, 1, kSanitized ? 80 : 160, at);
    EXPECT_EQ(p.failures + p.nonFinite, 0) << errorText();
    EXPECT_GT(p.frames, (kSanitized ? 20L : 100L) * kBlock);
    qln_deinit(h);
  }
}

TEST(BadInput, BreakPointListsRefuseWhatTheSettersRefuse) {
  struct Case {
    int switches, type;
    double value;
  };
  // Before: a dilation of 1e4 never returned, one of 0, -1 or NaN stopped the output for
  // good, a transposition of NaN or -1e9 did the same and one of +-Inf or -1e9 kept the
  // envelope at 1e9.
  std::vector<Case> cases = {{0x82, BPT_DILATION, kNaN}, {0x82, BPT_DILATION, 0.0}, {0x82, BPT_DILATION, 1e4},
                             {0x82, BPT_TRANS, kNaN},     {0x82, BPT_TRANS, -1e9},  {0x82, BPT_TRANSNC, -kInf},
                             {0x82, BPT_TRANSKE, kInf},   {0x82, BPT_TRANSKE, -1e9}, {0x82, BPT_WINSIZE0, kNaN},
                             {0, BPT_TRANSNC, 1200.0}};  // a handle made without transposition
  if (kSanitized) cases.resize(3);
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "list " << c.type << " value " << c.value);
    Watchdog const dog("a breakpoint value the setters refuse");
    QLN_handleS* h = transform(c.switches);
    ASSERT_NE(h, nullptr) << errorText();
    double const time = 0.0;
    setErrorMessage("");
    EXPECT_EQ(qln_setBPFEntries(h, c.type, 0, 1, &time, &c.value), 0);
    char named[64];
    std::snprintf(named, sizeof named, "value %g of list %d", c.value, c.type);
    EXPECT_NE(errorText().find(named), std::string::npos) << errorText();
    expectPlaysATone(h, 1, "after the refused point");
    qln_deinit(h);
  }
  // The ends of the ranges play on: the stretch range, and as transposition the sum of both.
  struct End {
    int type;
    double value;
  } const ends[] = {{BPT_DILATION, QLN_STRETCH_MIN}, {BPT_DILATION, QLN_STRETCH_MAX},
                    {BPT_TRANS, -2 * QLN_TRANSPOSE_MAX_CENTS}, {BPT_TRANS, 2 * QLN_TRANSPOSE_MAX_CENTS}};
  for (End const& e : kSanitized ? std::vector<End>{} : std::vector<End>(std::begin(ends), std::end(ends))) {
    SCOPED_TRACE(testing::Message() << "list " << e.type << " at " << e.value);
    Watchdog const dog("a breakpoint value at the end of its range");
    QLN_handleS* h = transform(0x82);
    ASSERT_NE(h, nullptr) << errorText();
    double const time = 0.0;
    EXPECT_EQ(qln_setBPFEntries(h, e.type, 0, 1, &time, &e.value), 1) << errorText();
    long at = 0;
    Played const p = play(h, 1, 160, at);
    EXPECT_EQ(p.failures + p.nonFinite, 0) << errorText();
    // At the low ends these 10,240 input frames make less output than the latency.
    if (e.value > 1.0) {
      EXPECT_GT(p.frames, 0);
    }
    qln_deinit(h);
  }
}

TEST(BadInput, ResetRevivesAChainThatAFrameFailureEnded) {
  Watchdog const dog("a frame the envelope stage refuses");
  QLN_handleS* h = transform(0x200);
  ASSERT_NE(h, nullptr) << errorText();
  // Warp points the setter would refuse, put where the analysis copies them into its frames:
  // the envelope stage refuses the first frame that carries them, which ends the chain.
  Globals& g = *static_cast<Globals*>(static_cast<QLNConfigInfo*>(h)->mInstance);
  float const uncovered[6] = {0.0f, 1000.0f, 22050.0f, 0.0f, 5000.0f, 1000.0f};
  g.mEnvWarpArrays.init(0, 6);
  for (int k = 0; k < 6; ++k) g.mEnvWarpArrays[0][k] = uncovered[k];
  long at = 0;
  EXPECT_GT(play(h, 1, 100, at).failures, 0);
  double const identity[2] = {0.0, double(kRate)};
  ASSERT_EQ(qln_set_env_warp_array(h, 2, identity, identity), 0);
  qln_reset(h);
  expectPlaysATone(h, 1, "after the identity and a reset");
  qln_deinit(h);
}

}  // namespace

// An exact tone makes the all-pole model put its poles on the unit circle with a vanishing
// prediction error: a source-filter handle on LPC envelopes (filter alone, or both) divided by
// what was left of |A| and gave levels of 1e34 at factors of 1 and overflow at 1.5. At every
// factor in range its output stays finite and within 40 dB of the tone (rms below 20).
TEST(BadInput, AnLpcSourceFilterStaysFiniteOnAnExactTone) {
  EnvelopeParams const lpc{0, 500.0, 2.0, 30};
  for (int trueSource : {0, 1})
    for (double f : {1.0, QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX}) {
      SCOPED_TRACE(testing::Message() << (trueSource ? "true-envelope" : "LPC") << " source, factors " << f);
      Watchdog const dog("lpc source-filter");
      SourceRescalingParams const source{trueSource, 500.0, 2.0, 30, f, f, 0};
      RescalingFactors const factors{f, f};
      QLN_handleS* const h = sourceFilterWith(&source, lpc, &factors);
      ASSERT_NE(h, nullptr) << errorText();
      long at = 0;
      play(h, 1, 60, at, true);
      Played const p = play(h, 1, kPlayedBlocks, at, true);
      EXPECT_EQ(p.failures, 0) << errorText();
      EXPECT_EQ(p.nonFinite, 0);
      EXPECT_GT(p.frames, 0);
      EXPECT_LT(p.rms, 20.0);
      qln_deinit(h);
    }
}
