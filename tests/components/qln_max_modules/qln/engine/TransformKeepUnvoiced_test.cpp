// Transposition from the engine's command line with the envelope stage: "-keepUV T" leaves the
// noise bursts between vowels untransposed while the vowels move, also when the envelope
// itself is not transposed, and "-syntr" (the envelope work left to the synthesis,
// transposing in the spectral domain) transposes a vowel.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "peak_frequency.h"
#include "synthetic_vowel.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = qlntest::kVowelRate;
constexpr long kPart = 22050;  // half a second of vowel, then half a second of noise

// Two vowels, each followed by a burst of noise low-passed twice at 1.5 kHz (its spectral
// centroid near 2 kHz, well below the band edges a 500-cent shift would reach), stereo.
qlntest::Sound vowelsAndBursts() {
  std::vector<float> const v = qlntest::vowel(kPart, 1);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  double const a = std::exp(-2 * M_PI * 1500.0 / kRate);
  double y1 = 0, y2 = 0;
  qlntest::Sound s;
  s.channels = kChannels;
  s.samplerate = kRate;
  for (int part = 0; part < 4; ++part)
    for (long i = 0; i < kPart; ++i) {
      y1 = (1 - a) * noise(rng) + a * y1;
      y2 = (1 - a) * y1 + a * y2;
      float const x = part % 2 ? static_cast<float>(y2) : v[i];
      s.samples.push_back(x);
      s.samples.push_back(x);
    }
  return s;
}

// The power-weighted mean frequency of channel 0 up to 11 kHz (where a shifted burst still
// lies inside the band), its power spectrum averaged over Hann windows of 1024 frames, half
// overlapping, over [from, from + n): short-time spectra, which the vocoder carries over from
// the input frame by frame, where one long periodogram of the noise would scatter by several
// per cent between its input and its resynthesis.
double centroid(qlntest::Sound const& s, long from, long n) {
  int const L = 1024;
  std::vector<double> in(L), power(L / 2 + 1, 0.0);
  std::vector<fftw_complex> out(L / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(L, in.data(), out.data(), FFTW_ESTIMATE);
  for (long start = from; start + L <= from + n; start += L / 2) {
    for (int i = 0; i < L; ++i) in[i] = s.at(start + i, 0) * (0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / L));
    fftw_execute(plan);
    for (int k = 0; k <= L / 2; ++k) power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
  }
  fftw_destroy_plan(plan);
  double num = 0, den = 0;
  for (int k = 1; k * kRate / L <= 11000.0; ++k) {
    num += power[k] * k * kRate / L;
    den += power[k];
  }
  return num / den;
}

// `in` through an instance made from the command line of a transposition with an envelope,
// the true envelope (largest f0 100 Hz) or LPC (order 30), plus `extra`, transposed by
// `cents`; the error text when it fails. The FFT is twice the window: with "-shape 1" at
// N = M the vowels came out 12 cents flat, a matter of the shape-invariant road, not of these
// tests.
qlntest::Sound transposed(qlntest::Sound const& in, bool lpc, std::vector<char const*> const& extra, double cents,
                          std::string& error) {
  // The transformation set-up's words for 0x2 | 0x80 (| 0x800), the slot given its value.
  std::vector<char const*> args = {"qln", "-Afft", lpc ? "20" : "1t", lpc ? "-lpcorder" : "-envf0max",
                                   lpc ? "30" : "100"};
  for (char const* w : {"-resS",   "50",       "-Z",     "-Imem",       "-nmt",
                        "-quiet",  "-numC",    "2",      "-oversamp",   "4.000000/4.000000,,5.333333",
                        "-synsub", "4",        "-M1024", "-N2048",      "-P0",
                        "-D1",     "-R44100",  "-resM",  "1200.000000", "-trans",
                        "0",       "-transke", "0",      "-envmo",      "513"})
    args.push_back(w);
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  HostResult r = hostRunCommandLine(args, in.samples, static_cast<int>(in.frames() / kVector),
                                    [cents](QLN_handleS* h) { qln_set_transpose(h, cents); });
  error = r.error;
  return stereo(std::move(r.out));
}

// The vowels' pitch from their fifth harmonic over the middle quarter second of each (a bias
// below 0.01 Hz there), 2 cents being 1.2 Hz at 1 kHz; in each burst the centroid over its
// middle 0.3 s within 5 % of the input's there. A transposed burst's centroid is 33 % higher.
TEST(TransformKeepUnvoiced, NoiseBurstsStayWhileTheVowelsMove) {
  qlntest::Sound const in = vowelsAndBursts();
  double const up = std::exp2(500.0 / 1200.0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  bool const roads[] = {false};  // the true envelope only there: the sanitizer looks for memory faults
#else
  bool const roads[] = {false, true};
#endif
  for (bool lpc : roads)
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(lpc ? "lpc, " : "true envelope, ") + (keep ? "-keepUV T" : "every frame transposed"));
      std::string error;
      std::vector<char const*> extra = {"-shape", "1", "-Vuf", "-4", "-transmo", "1"};
      if (keep) extra.insert(extra.end(), {"-keepUV", "T"});
      qlntest::Sound const out = transposed(in, lpc, extra, 500.0, error);
      ASSERT_EQ(error, "");
      for (int part = 0; part < 4; ++part) {
        SCOPED_TRACE(part);
        long const mid = part * kPart + kPart / 2;
        if (part % 2 == 0) {
          double const want = 5 * qlntest::kVowelF0 * up;
          double const hz = qlntest::peak_hz(out, 0, mid - 5512, 11025, 0.95 * want, 1.05 * want);
          EXPECT_NEAR(qlntest::cents(hz, want), 0.0, 2.0) << hz << " Hz";
          continue;
        }
        double const ratio = centroid(out, mid - 6615, 13230) / centroid(in, mid - 6615, 13230);
        if (keep)
          EXPECT_NEAR(ratio, 1.0, 0.05);
        else
          EXPECT_NEAR(ratio, up, 0.05 * up);
      }
    }
}

// "-syntr" with transposition in the spectral domain: the vowel comes out 500 cents up.
TEST(TransformKeepUnvoiced, TransientsAtSynthesisTransposeTheVowel) {
  qlntest::Sound const in = stereo(qlntest::vowel(2 * kPart, kChannels));
  std::string error;
  qlntest::Sound const out = transposed(in, false, {"-transmo", "2", "-syntr"}, 500.0, error);
  ASSERT_EQ(error, "");
  double const want = 5 * qlntest::kVowelF0 * std::exp2(500.0 / 1200.0);
  double const hz = qlntest::peak_hz(out, 0, kPart - 5512, 11025, 0.95 * want, 1.05 * want);
  EXPECT_NEAR(qlntest::cents(hz, want), 0.0, 2.0) << hz << " Hz";
}
}  // namespace
