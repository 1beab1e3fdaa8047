// The resampler's throughput in output samples per second: 44.1 to 48 kHz at 70 dB, and a
// transposition gliding over +-1200 cents with the 50 dB, 1200-cent design of the host set-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/resample/Module_Resampler.h"

using namespace qln_2_99_139;

namespace {

constexpr int kFrame = 512;
constexpr double kRate = 44100;

// A stream of frames of one segment each, as the synthesis writes them.
class Stream {
 public:
  Stream(double newRate, bool transpose, float att, float covered, bool vector)
      : mIn(new_connexion(kFrame, eTimeSignal, false)), mRs(&mGlobals, 0) {
    mGlobals.mSseSimple = vector;
    mIn->fhead.mSampleRate = kRate;
    for (int i = 0; i < kFrame; ++i) mIn->mBD[i] = static_cast<float>(std::sin(0.07 * i) + 0.3 * std::sin(0.9 * i));
    mRs.init(newRate, transpose, att, covered, 0);
    mRs.connect(mIn.get());
  }

  // One frame with factors v0 at its start and v1 at its end; the output samples emitted.
  int step(double v0, double v1) {
    FrameHeader& h = mIn->fhead;
    h.origTimes.resize(0);
    h.origTimes.push_back(mTime);
    mTime += kFrame / kRate;
    h.origTimes.push_back(mTime);
    h.mOriTime = mTime;
    h.mDilation.resize(0);
    h.mDilation.push_back(1.0);
    h.mTransposition.resize(0);
    h.mTransposition.push_back(v0);
    h.mTransposition.push_back(v1);
    h.mWinLength = kFrame;
    mRs.run(true);
    return mRs.mOutput->fhead.mWinLength;
  }

 private:
  Globals mGlobals;
  std::unique_ptr<DataFrame> mIn;
  Module_Resampler mRs;
  double mTime = 0;
};

void FixedRate44To48(benchmark::State& state) {
  initLibrary(false);
  Stream s(48000, false, 70, 0, state.range(0) != 0);
  int64_t outputs = 0;
  for (auto _ : state) outputs += s.step(1, 1);
  state.SetItemsProcessed(outputs);
}

void GlidingTransposition(benchmark::State& state) {
  initLibrary(false);
  Stream s(0, true, 50, 1200, state.range(0) != 0);
  // -1200 to +1200 cents and back over 16 frames.
  auto factor = [](int i) { return std::exp2((std::abs(i % 16 - 8) - 4) / 4.0); };
  int64_t outputs = 0;
  int i = 0;
  for (auto _ : state) {
    outputs += s.step(factor(i), factor(i + 1));
    ++i;
  }
  state.SetItemsProcessed(outputs);
}

BENCHMARK(FixedRate44To48)->ArgName("sse")->Arg(0)->Arg(1);
BENCHMARK(GlidingTransposition)->ArgName("sse")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
