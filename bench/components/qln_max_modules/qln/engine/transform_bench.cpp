// Real-time factor (output seconds per second of processing, one thread) of the player's
// transformation set-up on a 10 s stereo 44.1 kHz sound read with libsndfile, 64-frame blocks.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "qln/core/QLNLibrary.h"
#include "qln/core/qln_interface.h"

namespace {

// Builds a ten-second stereo test sound once, then times how fast the engine turns it into
// stretched and transposed output. Transform fetches the sound before its timed loop, so synthesis
// and file access stay out of the measurement, and calls processOnce once per iteration. Each pass
// creates its own handle, feeds input on demand, pulls output in blocks of kVector frames and
// releases the handle, so set-up and teardown count towards the time.
constexpr int kChannels = 2;
constexpr int kRate = 44100;
constexpr int kVector = 64;

// Harmonic tones, noise and clicks, written to a temporary file and read back as the
// player would read a sound.
std::vector<float> const& testSound() {
  // The lambda runs on the first call only; a failed open leaves the vector empty for the rest of
  // the process, which Transform tests for.
  static std::vector<float> const sound = [] {
    int const frames = 10 * kRate;
    std::vector<float> x(static_cast<size_t>(frames) * kChannels);
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    double const f0[kChannels] = {220.0, 330.0};
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < kChannels; ++c) {
        double v = 0.0;
        for (int k = 1; k <= 10; ++k) v += 0.05 / k * std::sin(2.0 * M_PI * f0[c] * k * i / kRate);
        if (i % kRate < 64) v += 0.5 * (1.0 - (i % kRate) / 64.0);  // a click every second
        x[static_cast<size_t>(i) * kChannels + c] = static_cast<float>(v) + noise(gen);
      }
    char path[] = "/tmp/qln_bench_XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0) return std::vector<float>();
    // mkstemp creates and opens the file, but only its name is needed, since libsndfile opens it
    // by path.
    close(fd);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* w = sf_open(path, SFM_WRITE, &info);
    if (!w) return std::vector<float>();
    sf_writef_float(w, x.data(), frames);
    sf_close(w);
    SF_INFO rinfo{};
    SNDFILE* r = sf_open(path, SFM_READ, &rinfo);
    std::vector<float> y;
    if (r) {
      y.resize(static_cast<size_t>(rinfo.frames) * rinfo.channels);
      sf_readf_float(r, y.data(), rinfo.frames);
      sf_close(r);
    }
    std::remove(path);
    return y;
  }();
  return sound;
}

// One pass of the sound through a fresh handle; false with the engine's text on failure.
bool processOnce(double stretch, double cents, std::string& error, long long& outFrames) {
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, kRate, kRate, 1200.0, 4.0, kVector, 0x2, 0, 1);
  char buf[256];
  if (!h) {
    qln_getErrorMessage(buf, sizeof buf);
    error = buf;
    return false;
  }
  qln_set_stretch(h, stretch);
  qln_set_transpose(h, cents);
  std::vector<float> const& x = testSound();
  int const frames = static_cast<int>(x.size() / kChannels);
  // The outer loop ends at the first multiple of 64 that reaches this: 1.5 * 441000 = 661500 takes
  // 10336 blocks, or 661504 frames.
  long long const wanted = static_cast<long long>(stretch * frames);
  std::vector<float> in, out(kVector * kChannels);
  int fed = 0;
  outFrames = 0;
  bool ok = true;
  while (ok && outFrames < wanted) {
    while (ok && qln_getOBufSize(h) < kVector) {
      int n = qln_getRequiredSampleFrames(h, 0);
      // Feeding nothing could leave the inner loop without progress, so a request of zero or less
      // becomes one vector.
      if (n <= 0) n = kVector;
      // The zero fill supplies silence once the sound is used up, so input can continue until the
      // wanted length is out.
      in.assign(static_cast<size_t>(n) * kChannels, 0.0f);
      for (int i = 0; i < n && fed + i < frames; ++i)
        for (int c = 0; c < kChannels; ++c) in[i * kChannels + c] = x[static_cast<size_t>(fed + i) * kChannels + c];
      fed += n;
      ok = qln_process_f(h, in.data(), n) >= 0;
    }
    ok = ok && qln_getOutput_f(h, out.data(), kVector) >= 0;
    benchmark::DoNotOptimize(out.data());
    outFrames += kVector;
  }
  if (!ok) {
    qln_getErrorMessage(buf, sizeof buf);
    error = buf;
  }
  qln_deinit(h);
  return ok;
}

void Transform(benchmark::State& state) {
  // The comma expression makes a static initialiser of the call, so the library is set up once
  // although Transform runs repeatedly.
  static bool const started = (QLN_NAMESPACE::initLibrary(false), true);
  (void)started;
  double const stretch = state.range(0) / 100.0;
  double const cents = static_cast<double>(state.range(1));
  if (testSound().empty()) {
    state.SkipWithError("the test sound could not be written or read");
    return;
  }
  double outSeconds = 0.0, busy = 0.0;
  for (auto _ : state) {
    std::string error;
    long long frames = 0;
    auto const t0 = std::chrono::steady_clock::now();
    bool const ok = processOnce(stretch, cents, error, frames);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    outSeconds += static_cast<double>(frames) / kRate;
  }
  // A ratio of totals over the iterations: 661504 frames are about 15 s, so passes of 0.5 s each
  // give 30.
  state.counters["rtf"] = busy > 0.0 ? outSeconds / busy : 0.0;
}
BENCHMARK(Transform)->Args({150, 300})->Args({100, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
