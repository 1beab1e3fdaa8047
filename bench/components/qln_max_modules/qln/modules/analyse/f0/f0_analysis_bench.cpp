// One analysis hop (512 samples, window and FFT 4096 at 44.1 kHz) of a "-Af0" instance on a
// harmonic tone: the FFT front module and analysis, the estimate, and with "C" the rating;
// with "Cdem" the tone has a vibrato, so that each rated frame is resampled along its f0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/RecordReaders.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace qln_2_99_139;

namespace {

void F0Hop(benchmark::State& state) {
  static char const* const kOptions[] = {"", "C", "wsm=5,C,Csm=5", "M0.26", "Cdem"};
  char const* const options = kOptions[state.range(0)];
  initLibrary(false);
  set_quiet();
  std::vector<char const*> args{"qln", "-quiet", "-Imem", "-nmt", "-numC", "1", "-R44100", "-M4096", "-N4096", "-Af0"};
  if (*options) args.push_back(options);
  args.push_back("--");
  P_handle* h = nullptr;
  if (qlninit(static_cast<int>(args.size()), args.data(), &h, 4096, 0, nullptr)) {
    state.SkipWithError("qlninit failed");
    return;
  }
  double const sr = 44100;
  // 6 Hz vibrato of +-100 cents for "Cdem"
  double const extent = state.range(0) == 4 ? 100.0 / 1200 : 0.0;
  std::vector<float> x(static_cast<size_t>(sr));
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    for (int k = 1; k <= 20; ++k) x[i] += float(0.3 / k * std::sin(k * phase));
    phase += 2 * M_PI * 220 * std::pow(2.0, extent * std::sin(2 * M_PI * 6 * double(i) / sr)) / sr;
  }
  std::vector<F0Info> out(16);
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + 512 > x.size()) pos = 0;
    process<float const, float const>(h, x.data() + pos, 512, nullptr, 0);
    pos += 512;
    while (getOutput(h, out.data(), static_cast<int>(out.size()), nullptr) > 0) {
    }
  }
  shutdown(h);
}

}  // namespace

BENCHMARK(F0Hop)->ArgName("options")->DenseRange(0, 4);

BENCHMARK_MAIN();
