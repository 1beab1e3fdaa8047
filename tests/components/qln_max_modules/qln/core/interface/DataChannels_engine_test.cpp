// Analysis data through whole instances, no synthesis: spectra streamed in from memory and
// whole frames handed to a following instance (directly or by a handle's post-processing)
// come back as records unchanged and per channel; raw FFT records are the windowed frames'
// DFT; FFT frames handed in analyse as their sound does; amplitude records carry the
// analysis frames in the chosen encoding; an addition of two inputs gives the weighted sum
// of their spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"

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

// Record r is spectrum s of channel c of the stream, unchanged.
void expectStreamed(ComplexSpecInfo const& r, int s, int c) {
  SCOPED_TRACE(testing::Message() << "spectrum " << s << " channel " << c);
  EXPECT_EQ(r.channel, c);
  ASSERT_EQ(static_cast<int>(r.spectrum.size()) * 2, kFft);
  for (int j = 0; j < kFft / 2; ++j) {
    ASSERT_EQ(r.spectrum[j].real(), value(s, c, 2 * j)) << "value " << 2 * j;
    ASSERT_EQ(r.spectrum[j].imag(), value(s, c, 2 * j + 1)) << "value " << 2 * j + 1;
  }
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
    expectStreamed(r[k], k / kChannels, k % kChannels);
    if (k >= kChannels) {
      EXPECT_NEAR(r[k].time - r[k - kChannels].time, 8.0 / 44100.0, 1e-12) << "a step of M / 8";
    }
  }

  // After a reset the stream starts over: the first spectrum again, at the first time.
  static_cast<Globals*>(h)->reset();
  ASSERT_GE((process<float const, float const>(h, x.data(), kValues, nullptr, 0)), 0) << qln_test::errorText();
  std::vector<ComplexSpecInfo> again(kChannels);
  ASSERT_EQ(getOutput(h, again.data(), kChannels, nullptr), kChannels);
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(again[c].time, r[c].time);
    EXPECT_EQ(again[c].spectrum, r[c].spectrum);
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
      EXPECT_EQ(r[c].time, frames[s * kChannels + c]->fhead.mInTime);
      expectStreamed(r[c], s, c);
    }
  }
  // Nothing handed in: the following instance waits.
  ASSERT_GE((process<float const, float const>(b, nullptr, 0, nullptr, 0)), 0);
  EXPECT_EQ(getOBufLevel(b), 0);
  shutdown(b);
  shutdown(a);
}

// The same through a handle: each group of whole frames that the instance queues, one per
// channel, goes to every post-processor in turn, and the group's records are then used up.
// An instance whose records carry no frames is refused with a message.
TEST(DataChannelsEngine, PostProcessorsOfAHandleTakeEveryGroupOfWholeFrames) {
  Args const post = {"qln", "-quiet", "-nmt", "-numC", "2", "-memana", "-N64", "-M64", "--"};
  QLNConfigInfo handle(make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-isdata", "S", "-N64", "-M64", "--data_frame"}), 0);
  ASSERT_NE(handle.mInstance, nullptr);
  for (int i = 0; i < 2; ++i) {
    handle.mPostProcessors.push_back({make(post), 2});
    ASSERT_NE(handle.mPostProcessors.back().mInstance, nullptr);
  }
  std::vector<float> const x = stream();
  // Blocks that do not line up with the spectra: some give a group, some none.
  int level = 0;
  for (int i = 0; i < kSpectra * kValues; i += 50) {
    level = handle.process(x.data() + i * kChannels, std::min(50, kSpectra * kValues - i));
    ASSERT_GE(level, 0) << qln_test::errorText();
    EXPECT_EQ(getOBufLevel(handle.mInstance), 0) << "every group is used up";
  }
  EXPECT_EQ(level, 2 * kChannels * kSpectra) << "the post-processors' levels summed";
  for (QLNConfigInfo::PostProcessor const& p : handle.mPostProcessors) {
    std::vector<ComplexSpecInfo> r(kChannels * kSpectra + 1);
    ASSERT_EQ(getOutput(p.mInstance, r.data(), static_cast<int>(r.size()), nullptr), kChannels * kSpectra);
    for (int k = 0; k < kChannels * kSpectra; ++k) expectStreamed(r[k], k / kChannels, k % kChannels);
  }

  QLNConfigInfo spectra(make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-isdata", "S", "-N64", "-M64", "--"}), 0);
  ASSERT_NE(spectra.mInstance, nullptr);
  spectra.mPostProcessors.push_back({make(post), 2});
  EXPECT_EQ(spectra.process(x.data(), kValues), -1);
  EXPECT_NE(qln_test::errorText().find("records without frames"), std::string::npos) << qln_test::errorText();
}

// "-Araw" with records: per channel and step an FFT frame whose complex form is the DFT of
// the windowed input frame with its phases referred to the window centre, (L - 1) / 2.
TEST(DataChannelsEngine, RawFftRecordsAreTheWindowedFramesDft) {
  constexpr int kL = 64, kInput = 2048;
  P_handle* h = make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-Araw", "-M64", "--"});
  ASSERT_NE(h, nullptr);
  Globals& g = *static_cast<Globals*>(h);
  // Two different tones, so that a channel mix-up shows.
  auto sample = [](int n, int c) {
    if (n < 0 || n >= kInput) return 0.0;
    return c == 0 ? 0.5 * std::sin(0.3 * n) : 0.25 * std::cos(0.71 * n + 0.2);
  };
  std::vector<float> x;
  for (int n = 0; n < kInput; ++n)
    for (int c = 0; c < kChannels; ++c) x.push_back(static_cast<float>(sample(n, c)));
  ASSERT_GE((process<float const, float const>(h, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();

  int const queued = getOBufLevel(h);
  ASSERT_GE(queued, 2 * kChannels);
  std::vector<std::unique_ptr<FftFrame>> frames;
  std::vector<DataFrame*> out;
  for (int k = 0; k < queued; ++k) {
    frames.push_back(std::make_unique<FftFrame>(g.mAnalyse[0].mFftSize + 2));
    out.push_back(frames.back().get());
  }
  ASSERT_EQ(getOutput(h, out.data(), queued, nullptr), queued);
  int const N = g.mAnalyse[0].mFftSize;
  constexpr double kPi = 3.14159265358979323846;
  for (int k = 0; k + 1 < queued; ++k) {
    FftFrame const& f = *frames[k];
    int const c = k % kChannels;
    int const L = f.fhead.mWindowSize;
    ASSERT_EQ(L, kL);
    SCOPED_TRACE(testing::Message() << "record " << k << " at " << f.fhead.mInTime);
    auto const& w = g.mWindows[0][g.getWindowIndex(0, L)].window();
    // The frame's first sample: its time is the window centre.
    int const start = static_cast<int>(std::lrint(f.fhead.mInTime * 44100.0 - (L - 1) / 2.0));
    ASSERT_EQ(f.mCplx.size(), N / 2);
    double scale = 0.0;  // the largest magnitude, for a tolerance relative to the spectrum
    std::vector<std::complex<double>> X(N / 2 + 1);
    for (int b = 0; b <= N / 2; ++b) {
      for (int n = 0; n < L; ++n)
        X[b] += w[n] * sample(start + n, c) * std::polar(1.0, -2.0 * kPi * b * (n - (L - 1) / 2.0) / N);
      scale = std::max(scale, std::abs(X[b]));
    }
    // Float transforms of 64 points: errors stay near 1e-6 of the largest bin.
    double const tol = 1e-5 * scale + 1e-7;
    EXPECT_NEAR(f.mCplx[0].real(), X[0].real(), tol) << "DC";
    for (int b = 1; b < N / 2; ++b) {
      EXPECT_NEAR(f.mCplx[b].real(), X[b].real(), tol) << "bin " << b;
      EXPECT_NEAR(f.mCplx[b].imag(), X[b].imag(), tol) << "bin " << b;
    }
  }
  shutdown(h);
}

// An analysis of FFT frames handed in equals the analysis of the sound they came from: the
// raw FFT frames of one instance fed to a following instance give the "-Afft" records of the
// sound, frame for frame, and those complex records are the raw frames' spectra. Complete frames ("-memfullfft", every form requested) go straight
// to the analysis; frames with the complex form only ("-memfft") get the rest from the raw FFT
// module in partial mode.
TEST(DataChannelsEngine, AnalysisOfHandedInFftFramesEqualsTheSoundsAnalysis) {
  struct Case {
    char const* request;
    char const* mode;
  };
  Case const cases[] = {{"511", "-memfullfft"}, {"2", "-memfft"}};
  constexpr int kInput = 8192;
  std::vector<float> x(kInput);
  for (int n = 0; n < kInput; ++n) x[n] = static_cast<float>(0.5 * std::sin(0.05 * n) + 0.2 * std::sin(0.31 * n));
  P_handle* direct = make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-Afft", "-M256", "--"});
  ASSERT_NE(direct, nullptr);
  ASSERT_GE((process<float const, float const>(direct, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();
  std::vector<ComplexSpecInfo> want(getOBufLevel(direct));
  want.resize(getOutput(direct, want.data(), static_cast<int>(want.size()), nullptr));
  shutdown(direct);
  ASSERT_GT(want.size(), 100u);

  for (Case const& c : cases) {
    SCOPED_TRACE(c.mode);
    P_handle* raw = make({"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-Araw", c.request, "-M256", "--"});
    P_handle* post = make({"qln", "-quiet", "-Imem", c.mode, "-nmt", "-numC", "1", "-Afft", "-M256", "--"});
    ASSERT_TRUE(raw && post);
    ASSERT_GE((process<float const, float const>(raw, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();
    int const frames = getOBufLevel(raw);
    FftFrame f(static_cast<Globals*>(raw)->mAnalyse[0].mFftSize + 2);
    DataFrame* slot = &f;
    std::vector<ComplexSpecInfo> got;
    ComplexSpecInfo r;
    ASSERT_EQ(frames, static_cast<int>(want.size()));
    for (int k = 0; k < frames; ++k) {
      ASSERT_EQ(getOutput(raw, &slot, 1, nullptr), 1);
      // The sound's complex records are these zero-phase spectra themselves.
      ASSERT_EQ(f.fhead.mInTime, want[k].time);
      ASSERT_EQ(static_cast<size_t>(f.mCplx.size()), want[k].spectrum.size());
      for (size_t j = 0; j < want[k].spectrum.size(); ++j) {
        ASSERT_EQ(std::complex<float>(f.mCplx[j].real(), f.mCplx[j].imag()), want[k].spectrum[j]) << "frame " << k << " bin " << j;
      }
      post->mInputFrames.resize(1);
      post->mInputFrames[0] = &f;
      ASSERT_GE((process<float const, float const>(post, nullptr, 0, nullptr, 0)), 0) << qln_test::errorText();
      while (getOutput(post, &r, 1, nullptr) == 1) got.push_back(r);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "record " << k);
      EXPECT_EQ(got[k].time, want[k].time);
      ASSERT_EQ(got[k].spectrum.size(), want[k].spectrum.size());
      for (size_t j = 0; j < want[k].spectrum.size(); ++j) ASSERT_EQ(got[k].spectrum[j], want[k].spectrum[j]) << "bin " << j;
    }
    shutdown(post);
    shutdown(raw);
  }
}

// Amplitude records of "-Afft" carry the analysis frames in the encoding the options choose.
// The reference is the analysis module's own output: the whole frames ("--data_frame") of an
// instance with the same options and sound; their amplitudes and phases are the polar form
// of the "-Araw" spectra of that sound. Two channels hold tones of their own, so a
// channel mix-up or a wrong view (amplitudes, phases and frequencies interleave in a frame)
// shows, and where a tone dominates a bin, that bin's frequency is the tone's.
TEST(DataChannelsEngine, AmplitudeRecordsCarryTheAnalysisFramesInTheChosenEncoding) {
  struct Case {
    Args options;
    int code;  // the records' encoding
    int hasPhase;
  };
  Case const cases[] = {
      {{"-ON"}, 512, 0},           // amplitude and phase
      {{"-OS4"}, 1024, 0},         // amplitude and frequency
      {{"-OS4", "-P0"}, 2048, 1},  // amplitude, frequency and phase
  };
  constexpr int kInput = 8192;
  constexpr double kSr = 44100.0, kPi = 3.14159265358979323846;
  // Tones between bins (32.3 and 45.7 of 256), far from their mirror images below 0 Hz.
  double const tone[kChannels] = {32.3 * kSr / 256.0, 45.7 * kSr / 256.0};
  std::vector<float> x;
  for (int n = 0; n < kInput; ++n)
    for (int c = 0; c < kChannels; ++c) x.push_back(static_cast<float>(0.5 * std::sin(2.0 * kPi * tone[c] / kSr * n)));
  auto run = [&](Args const& options, char const* output) {
    Args args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-Afft", "-M256"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output);
    P_handle* h = make(args);
    if (h) {
      EXPECT_GE((process<float const, float const>(h, x.data(), kInput, nullptr, 0)), 0) << qln_test::errorText();
    }
    return h;
  };

  // The FFT front module's zero-phase spectra of the same sound (held to the windowed DFT
  // above): the amplitudes and phases of every encoding are theirs in polar form.
  P_handle* raw = run({"-Araw"}, "--");
  ASSERT_NE(raw, nullptr);
  std::vector<std::unique_ptr<FftFrame>> spectra;
  std::vector<DataFrame*> rawSlots;
  for (int k = getOBufLevel(raw); k > 0; --k) {
    spectra.push_back(std::make_unique<FftFrame>(static_cast<Globals*>(raw)->mAnalyse[0].mFftSize + 2));
    rawSlots.push_back(spectra.back().get());
  }
  ASSERT_EQ(getOutput(raw, rawSlots.data(), static_cast<int>(rawSlots.size()), nullptr), static_cast<int>(spectra.size()));
  shutdown(raw);

  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.code);
    P_handle* records = run(c.options, "--");
    P_handle* whole = run(c.options, "--data_frame");
    ASSERT_TRUE(records && whole);
    int const N = static_cast<Globals*>(whole)->mAnalyse[0].mFftSize;
    std::vector<AmPhFrSpecInfo> r(getOBufLevel(records) + 1);
    r.resize(getOutput(records, r.data(), static_cast<int>(r.size()), nullptr));
    std::vector<std::unique_ptr<DataFrameAna>> frames;
    std::vector<DataFrame*> slots;
    for (int k = getOBufLevel(whole); k > 0; --k) {
      frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
      slots.push_back(frames.back().get());
    }
    ASSERT_EQ(getOutput(whole, slots.data(), static_cast<int>(slots.size()), nullptr), static_cast<int>(frames.size()));
    ASSERT_GT(r.size(), 200u);
    ASSERT_EQ(r.size(), frames.size());
    ASSERT_EQ(r.size(), spectra.size());
    // Whole frames always carry frequencies: they are 1024 frames unless 2048 is chosen.
    EXPECT_EQ(frames[0]->mCode & eMULTI_REP, c.code == 2048 ? 2048 : 1024);

    int checkedBins = 0;
    for (size_t k = 0; k < r.size(); ++k) {
      DataFrameAna const& f = *frames[k];
      int const ch = static_cast<int>(k % kChannels);
      SCOPED_TRACE(testing::Message() << "record " << k << " at " << r[k].time);
      EXPECT_EQ(r[k].channel, ch);
      EXPECT_EQ(r[k].hasPhase, c.hasPhase);
      EXPECT_EQ(r[k].time, f.fhead.mInTime);
      ASSERT_EQ(static_cast<int>(r[k].amp.size()), N / 2 + 1);
      ASSERT_EQ(static_cast<int>(r[k].pha.size()), N / 2 + 1);
      ASSERT_EQ(r[k].amp.size(), f.mAmp.size());
      ASSERT_EQ(r[k].pha.size(), f.mPha.size());
      float peak = 0.0f;
      for (float a : r[k].amp) peak = std::max(peak, a);
      // Polar form of a float spectrum: amplitudes within float rounding of the largest bin,
      // phases within that of the rotation (see below) where the amplitude carries them.
      FftFrame const& X = *spectra[k];
      ASSERT_EQ(X.fhead.mInTime, r[k].time);
      for (int b = 1; b < N / 2; ++b) {
        std::complex<double> const z(X.mCplx[b].real(), X.mCplx[b].imag());
        ASSERT_NEAR(r[k].amp[b], std::abs(z), 1e-5 * peak) << "bin " << b;
        if (r[k].amp[b] > 1e-3f * peak) {
          ASSERT_NEAR(std::remainder(r[k].pha[b] - std::arg(z), 2.0 * kPi), 0.0, 1e-4) << "bin " << b;
        }
      }
      // A 512 analysis adds the zero-phase rotation while converting to polar form, the
      // frequency forms after it: the same amplitudes up to float rounding of the largest bin,
      // phases up to the float rounding of a rotation of up to 400 rad (3e-5 rad); identical
      // where the encodings agree.
      bool const same = c.code != 512;
      for (int b = 0; b <= N / 2; ++b) {
        if (same) {
          ASSERT_EQ(r[k].amp[b], f.mAmp[b]) << "bin " << b;
          ASSERT_EQ(r[k].pha[b], f.mPha[b]) << "bin " << b;
        } else {
          ASSERT_NEAR(r[k].amp[b], f.mAmp[b], 1e-5 * peak) << "bin " << b;
          // Phases are compared only where the amplitude carries them above rounding.
          if (r[k].amp[b] > 1e-3f * peak) {
            ASSERT_NEAR(std::remainder(r[k].pha[b] - f.mPha[b], 2.0 * kPi), 0.0, 1e-4) << "bin " << b;
          }
        }
      }
      if (c.code == 512) {
        EXPECT_TRUE(r[k].freq.empty());
        continue;
      }
      ASSERT_EQ(r[k].freq.size(), f.mFre.size());
      for (int b = 0; b <= N / 2; ++b) ASSERT_EQ(r[k].freq[b], f.mFre[b]) << "bin " << b;

      // Frequencies by phase difference need this frame and the one before wholly inside the
      // sound. In a bin of at least half the peak the tone's mirror image, 63 bins and more
      // away, leaks through the Hann window's sidelobes at under 3e-6 of the tone, which moves
      // each phase by as much and the phase advance by twice that; at sr / (2 pi step) = 219 Hz
      // per radian (step 32) that is under 1.5e-3 Hz. Float rounding of an expected advance of
      // up to 40 rad adds about 1e-3 Hz, and floats near 5 to 8 kHz are 5e-4 Hz apart: 0.01 Hz
      // leaves room.
      if (k < static_cast<size_t>(kChannels)) continue;
      double const step = (r[k].time - r[k - kChannels].time) * kSr;
      double const first = r[k].time * kSr - (f.fhead.mWindowSize - 1) / 2.0 - step;
      if (first < 0 || first + step + f.fhead.mWindowSize > kInput) continue;
      ASSERT_NEAR(step, 32.0, 1e-6) << "a step of M / 8";
      for (int b = 1; b < N / 2; ++b)
        if (r[k].amp[b] >= 0.5f * peak) {
          EXPECT_NEAR(r[k].freq[b], tone[ch], 0.01) << "bin " << b;
          ++checkedBins;
        }
    }
    if (c.code != 512) {
      EXPECT_GT(checkedBins, 400) << "about two bins per channel and frame";
    }
    shutdown(whole);
    shutdown(records);
  }
}

// The complex records of an addition of two mono inputs, weights 0.25 and 0.75.
std::vector<ComplexSpecInfo> added(std::vector<float> const& in1, std::vector<float> const& in2) {
  P_handle* h = make({"qln", "-quiet", "-Imem", "-imem", "-nmt", "-numC", "1", "-Gadd", "-Afft", "-afft", "-M64", "-X0.25",
                      "-x0.75", "--"});
  std::vector<ComplexSpecInfo> r;
  if (!h) return r;
  int const n = static_cast<int>(in1.size());
  for (int i = 0; i < n; i += 256) {
    int const m = std::min(256, n - i);
    EXPECT_GE((process<float const, float const>(h, in1.data() + i, m, in2.data() + i, m)), 0) << qln_test::errorText();
  }
  r.resize(getOBufLevel(h));
  r.resize(getOutput(h, r.data(), static_cast<int>(r.size()), nullptr));
  shutdown(h);
  return r;
}

// Each record of A + B is the weighted sum of the spectra of A and of B. The spectra of one
// input are those of A + A and B + B divided by the weights' sum, so that no scale of the
// analysis enters; the weights sum to 1, so (A, B) = 0.25 (A, A) + 0.75 (B, B).
TEST(DataChannelsEngine, AdditionGivesTheWeightedSumOfTheSpectra) {
  constexpr int kInput = 4096;
  std::vector<float> a(kInput), b(kInput);
  for (int n = 0; n < kInput; ++n) {
    a[n] = static_cast<float>(0.5 * std::sin(0.2 * n));
    b[n] = static_cast<float>(0.3 * std::sin(1.1 * n + 0.4) + 0.1 * std::cos(0.05 * n));
  }
  std::vector<ComplexSpecInfo> const ab = added(a, b), aa = added(a, a), bb = added(b, b);
  ASSERT_GT(ab.size(), 100u);
  ASSERT_EQ(aa.size(), ab.size());
  ASSERT_EQ(bb.size(), ab.size());
  for (size_t k = 0; k < ab.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "record " << k);
    ASSERT_EQ(ab[k].spectrum.size(), aa[k].spectrum.size());
    ASSERT_EQ(ab[k].spectrum.size(), bb[k].spectrum.size());
    EXPECT_EQ(ab[k].time, aa[k].time);
    double scale = 0.0;
    for (auto const& v : aa[k].spectrum) scale = std::max(scale, static_cast<double>(std::abs(v)));
    for (auto const& v : bb[k].spectrum) scale = std::max(scale, static_cast<double>(std::abs(v)));
    // Float sums of float spectra: a few units in the last place of the largest bin.
    double const tol = 1e-6 * scale + 1e-9;
    for (size_t j = 0; j < ab[k].spectrum.size(); ++j) {
      std::complex<double> const want = 0.25 * std::complex<double>(aa[k].spectrum[j]) + 0.75 * std::complex<double>(bb[k].spectrum[j]);
      ASSERT_NEAR(ab[k].spectrum[j].real(), want.real(), tol) << "bin " << j;
      ASSERT_NEAR(ab[k].spectrum[j].imag(), want.imag(), tol) << "bin " << j;
    }
  }
}

}  // namespace
