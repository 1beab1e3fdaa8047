// Test support of the transient-detection tests through whole instances: the test sound
// (a chord, twenty percussive onsets, a crescendo, a vibrato tone) and its records.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../core/interface/InterfaceSupport.h"
#include "qln/core/ArgumentVector.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/RecordReaders.h"
#include "qln/core/TransformSetup.h"
#include "qln/modules/frames/IODataTag.h"

namespace qln_test {
using namespace QLN_NAMESPACE;

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kOnsets = 20;
constexpr double kFirstOnset = 1.0, kOnsetSpacing = 0.3;
constexpr double kCrescendo = 7.0;  // 200 ms of +12 dB

inline double onsetTime(int k) { return kFirstOnset + kOnsetSpacing * k; }
// From -6 dB down to -30 dB relative to the chord.
inline double onsetLevelDb(int k) { return -6.0 - 24.0 * k / (kOnsets - 1); }

struct TestSound {
  std::vector<float> x;
  double chordRms = 0.0;
};

constexpr double kBandLow = 2000.0, kBandHigh = 8000.0;  // the onsets' band, above the chord

// 10 s: a three-note chord of six harmonics each (up to 2 kHz) and a 600 Hz tone with a 5 Hz
// vibrato, faded in and out over 0.5 s, white noise 60 dB below the chord, the crescendo, and
// the onsets: noise of the band 2 to 8 kHz at full level from their first sample, decaying
// with 15 ms.
inline TestSound makeSound(unsigned seed) {
  int const n = static_cast<int>(10.0 * kRate);
  TestSound s;
  s.x.assign(n, 0.0f);
  std::vector<double> chord(n);
  double const f0[3] = {220.0, 277.18, 329.63};
  double sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    double const t = i / kRate;
    double v = 0.0;
    for (double f : f0)
      for (int h = 1; h <= 6; ++h) v += 0.03 / h * std::sin(2 * kPi * f * h * t + h);
    v += 0.03 * std::sin(2 * kPi * 600.0 * t + 0.02 * 600.0 / 5.0 * std::sin(2 * kPi * 5.0 * t));
    double const fade = t < 0.5 ? 0.5 - 0.5 * std::cos(kPi * t / 0.5) : t > 9.5 ? 0.5 + 0.5 * std::cos(kPi * (t - 9.5) / 0.5) : 1.0;
    double const cresc = t < kCrescendo ? 1.0 : t < kCrescendo + 0.2 ? 1.0 + 3.0 * (t - kCrescendo) / 0.2 : 4.0;
    chord[i] = v * fade * cresc;
    if (t > 0.5 && t < kCrescendo) sum2 += v * v;
  }
  s.chordRms = std::sqrt(sum2 / ((kCrescendo - 0.5) * kRate));
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int i = 0; i < n; ++i) s.x[i] = static_cast<float>(chord[i] + s.chordRms * 1e-3 * noise(rng));
  constexpr int kPartials = 100;
  int const length = static_cast<int>(0.25 * kRate);
  std::vector<double> burst(length);
  for (int k = 0; k < kOnsets; ++k) {
    std::fill(burst.begin(), burst.end(), 0.0);
    for (int p = 0; p < kPartials; ++p) {
      double const w = 2 * kPi * (kBandLow + (kBandHigh - kBandLow) * uni(rng)) / kRate, ph = 2 * kPi * uni(rng);
      for (int j = 0; j < length; ++j) burst[j] += std::sin(w * j + ph);
    }
    // Unit RMS (a partial's is 1/√2), then the level over the first 15 ms of the decay.
    double const decay = 0.015 * kRate;
    double const rmsShape = std::sqrt((1 - std::exp(-2.0)) / 2.0);
    double const a = s.chordRms * std::pow(10.0, onsetLevelDb(k) / 20.0) / rmsShape / std::sqrt(kPartials / 2.0);
    int const i0 = static_cast<int>(std::lround(onsetTime(k) * kRate));
    for (int j = 0; j < length; ++j) s.x[i0 + j] += static_cast<float>(a * std::exp(-j / decay) * burst[j]);
  }
  return s;
}

struct Record {
  TransientInfo info;
  std::vector<std::pair<float, float>> bands;
};

struct Records {
  std::vector<Record> found;
  std::string error;
  long allocations = 0;  // inside the processing and output calls, when counted
};


// Attacks of one onset in frames closer than 50 ms keep the stronger (without it an onset can
// be published twice, see TransientDetection_test).
inline TransDetectParams onsetSettings() {
  TransDetectParams td;
  td.mMinOff = 0.05;
  return td;
}

// The sound through an instance that analyses with the settings of a transient-detection
// transformation (window 1024, oversampling 4) and outputs transient records, with their bands
// when `extended`; `count`, when given, is the program's allocation count. x holds `channels`
// interleaved channels.
inline Records detect(std::vector<float> const& x, bool extended = false, TransDetectParams const& td = onsetSettings(),
                      long (*count)() = nullptr, int channels = 1) {
  auto allocations = [count] { return count ? count() : 0L; };
  ArgumentVector args;
  for (char const* w : {"qln", "-quiet", "-M1024", "-N2048", "-A", "-Imem", "-nmt", "-numC"}) args.add(w);
  args.addf("%d", channels);
  args.add("-oversamp");
  args.add("4");
  addTransientArgs(td, args);
  args.add("-R44100");
  args.add(extended ? "-OTE" : "-OT");
  args.add("--");
  Records r;
  P_handle* h = nullptr;
  if (qlninit(args.argc(), args.argv(), &h, 256, 0, nullptr)) {
    r.error = qln_test::errorText();
    return r;
  }
  constexpr int kBuf = 16, kCap = 1024;
  std::vector<TransientInfo> plain(kBuf);
  std::vector<ExtendedTransientInfo> ext(kBuf);
  std::vector<float> lower(kBuf * kCap), upper(kBuf * kCap);
  for (int i = 0; i < kBuf; ++i) {
    ext[i].lower = &lower[i * kCap];
    ext[i].upper = &upper[i * kCap];
    ext[i].capacity = kCap;
  }
  auto drain = [&] {
    for (;;) {
      long const before = allocations();
      int const got = extended ? getOutput(h, ext.data(), kBuf, nullptr) : getOutput(h, plain.data(), kBuf, nullptr);
      r.allocations += allocations() - before;
      if (got <= 0) return;
      for (int i = 0; i < got; ++i) {
        Record rec;
        rec.info = extended ? static_cast<TransientInfo const&>(ext[i]) : plain[i];
        if (extended)
          for (int b = 0; b < std::min(ext[i].count, kCap); ++b) rec.bands.emplace_back(ext[i].lower[b], ext[i].upper[b]);
        r.found.push_back(rec);
      }
    }
  };
  int const n = static_cast<int>(x.size()) / channels;
  for (int i = 0; i < n && r.error.empty(); i += 4096) {
    long const before = allocations();
    if (process<float const, float const>(h, x.data() + static_cast<size_t>(i) * channels, std::min(4096, n - i), nullptr, 0) < 0)
      r.error = qln_test::errorText();
    r.allocations += allocations() - before;
    drain();
  }
  if (r.error.empty() && processToEOF(h) < 0) r.error = qln_test::errorText();
  drain();
  shutdown(h);
  return r;
}

}  // namespace qln_test
