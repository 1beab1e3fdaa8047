// Test support of the f0 analysis: an engine instance analysing a sound with "-Af0 <options>"
// into memory output, the F0Info records read back, and the test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../../core/interface/InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/RecordReaders.h"

namespace f0test {

using namespace QLN_NAMESPACE;

struct Settings {
  double sr = 44100;
  int window = 4096;
  int fft = 4096;
  std::string options;
};

inline std::vector<std::string> arguments(Settings const& s) {
  std::vector<std::string> a{"qln", "-quiet", "-Imem", "-nmt", "-numC", "1"};
  a.push_back("-R" + std::to_string(static_cast<int>(s.sr)));
  a.push_back("-M" + std::to_string(s.window));
  a.push_back("-N" + std::to_string(s.fft));
  a.push_back("-Af0");
  if (!s.options.empty()) a.push_back(s.options);
  a.push_back("--");
  return a;
}

// A started instance, null with the error text when qlninit refuses.
inline P_handle* start(Settings const& s, std::string* error = nullptr) {
  std::vector<std::string> const a = arguments(s);
  std::vector<char const*> argv;
  for (auto const& w : a) argv.push_back(w.c_str());
  P_handle* h = nullptr;
  if (qlninit(static_cast<int>(argv.size()), argv.data(), &h, 4096, 0, nullptr)) {
    if (error) *error = qln_test::errorText();
    return nullptr;
  }
  return h;
}

// Every record of a whole sound, pushed in blocks of 512 frames, then flushed to the end.
// A negative level (an error) fails the test where it is read.
inline std::vector<F0Info> analyse(P_handle* h, std::vector<float> const& x) {
  std::vector<F0Info> out;
  std::vector<F0Info> buf(256);
  auto drain = [&] {
    for (;;) {
      int const n = getOutput(h, buf.data(), static_cast<int>(buf.size()), nullptr);
      if (n <= 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
  };
  for (size_t i = 0; i < x.size(); i += 512) {
    int const n = static_cast<int>(std::min<size_t>(512, x.size() - i));
    EXPECT_GE((process<float const, float const>(h, x.data() + i, n, nullptr, 0)), 0) << qln_test::errorText();
    drain();
  }
  // Each call flushes until records are queued: read them and call again until none come.
  for (int level = processToEOF(h); level > 0; level = processToEOF(h)) drain();
  drain();
  return out;
}

// A whole sound through a new instance, which is shut down after.
inline std::vector<F0Info> analyseSound(Settings const& s, std::vector<float> const& x) {
  P_handle* h = start(s);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return {};
  auto r = analyse(h, x);
  shutdown(h);
  return r;
}

inline std::vector<float> harmonicTone(double f0, int partials, double sr, double seconds, double amp = 0.3) {
  std::vector<float> x(static_cast<size_t>(seconds * sr));
  for (int k = 1; k <= partials; ++k) {
    if (k * f0 >= sr / 2) break;
    double const phase = 0.7 * k * k;
    for (size_t i = 0; i < x.size(); ++i) x[i] += static_cast<float>(amp / k * std::sin(2 * M_PI * k * f0 * i / sr + phase));
  }
  return x;
}

inline std::vector<float> whiteNoise(double sr, double seconds, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> d(0.0f, 0.1f);
  std::vector<float> x(static_cast<size_t>(seconds * sr));
  for (float& v : x) v = d(gen);
  return x;
}

inline double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

}  // namespace f0test

namespace f0test {

// A vowel of three formants (700, 1220 and 2600 Hz) on f0(t) = f0 2^(cents/1200 sin 2 pi rate t):
// each harmonic's amplitude follows the formant envelope at its instantaneous frequency.
inline double vibratoF0(double f0, double rate, double extentCents, double t) {
  return f0 * std::pow(2.0, extentCents / 1200 * std::sin(2 * M_PI * rate * t));
}

inline std::vector<float> vibratoVowel(double f0, double rate, double extentCents, double sr, double seconds) {
  double const F[3] = {700, 1220, 2600}, B[3] = {130, 70, 160}, G[3] = {1.0, 0.5, 0.25};
  auto envelope = [&](double f) {
    double a = 0;
    for (int i = 0; i < 3; ++i) a += G[i] / std::sqrt(1 + std::pow((f - F[i]) / (B[i] / 2), 2));
    return a;
  };
  std::vector<float> x(static_cast<size_t>(seconds * sr));
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double const f = vibratoF0(f0, rate, extentCents, i / sr);
    double v = 0;
    for (int k = 1; k * f < 0.45 * sr && k <= 60; ++k) v += envelope(k * f) * std::sin(k * phase);
    x[i] = static_cast<float>(0.1 * v);
    phase += 2 * M_PI * f / sr;
  }
  return x;
}

}  // namespace f0test
