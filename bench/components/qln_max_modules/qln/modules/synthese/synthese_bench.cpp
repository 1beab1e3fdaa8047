// Per-frame cost of the synthesis: one shape-invariant delay estimation on an analysed frame
// of a harmonic pulse train (centred and cross-correlation ways), and one output block of an
// overlap-add at a quarter-window hop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "harmonic_frame.h"
#include "qln/core/Globals.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

namespace {
struct Synth : Module_Synthese {
  explicit Synth(Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return ISZERO; }
};

void windows(Globals& g, int L, char const* name = "hanning") {
  g.mWindows[0].resize(1);
  g.mWindows[0][0].init(name, L, 0.0f);
  g.mWindowSizes[0].push_back(L);
  g.mMinWindowSize[0] = g.mMaxWindowSize[0] = L;
  g.mPeakShapes[0].resize(1);
  g.mWindowsReady[0] = true;
}

// Arg: the overlap method (1 centred, 2 cross-correlation).
void BM_ShapeInvDelay(benchmark::State& state) {
  int const method = static_cast<int>(state.range(0));
  harmonic::Train t;
  t.f0 = method == 1 ? 110.25 : 220.5;
  Globals g;
  windows(g, t.winLen);
  g.mParams.mShape = 2;
  g.mParams.mShOvMod = method;
  Synth s(&g);
  harmonic::Frame ana = harmonic::analyse(t);
  s.connect(ana.frame.get());
  s.mInFrame = ana.frame.get();
  int const bins = t.fftSize / 2 + 1;
  s.mShapePrevAmps.resize(bins, 0.0f);
  s.mPhases.resize(bins, 0.0f);
  s.mLastSinCplx.resize(bins, cplx<float>());
  for (int k = 0; k < bins; ++k) {
    s.mShapePrevAmps[k] = ana.frame->mAmp[k];
    s.mPhases[k] = static_cast<float>(ana.frame->mPha[k] - 2.0 * M_PI * ana.trueFreq[k] * 256.0 / t.sampleRate);
    s.mLastSinCplx[k] = ana.frame->fhead.mPeakCplx[k];
  }
  for (auto _ : state) {
    s.mShapeDelayInfo = ShapeDelayInfo();
    benchmark::DoNotOptimize(s.getShapeInvDelay(0, 256.0, true, 0, 0.0, 1.0, true));
  }
}
BENCHMARK(BM_ShapeInvDelay)->Arg(1)->Arg(2);

// One block of L/4 samples from grains of L = 2048 at hop L/4, the grains recycled (a
// hamming window: the first grain starts the output, and hanning ends on zeros).
void BM_OutputBlock(benchmark::State& state) {
  int const L = 2048, N = 4096, hop = L / 4;
  Globals g;
  windows(g, L, "hamming");
  Synth s(&g);
  DataFrame in(N + 2, eComplex, false);
  in.fhead.mSampleRate = 44100.0;
  s.connect(&in);
  s.mInputEnded = true;
  long long pos = 0;
  auto step = [&] {
    SynthFrame* grain = s.mFrameQueue.getRecycled();
    if (grain) {
      grain->reinit(L, L);
    } else {
      grain = new SynthFrame(&s, L, L, N, 44100.0);
    }
    s.mFrameQueue.push_back(grain);
    grain->mCode = eTimeSignal;
    grain->mStartPos = pos;
    grain->mBD.fill(0.25f);
    FrameHeaderBase h;
    SegInfo* seg = s.mSegQueue.getRecycled();
    if (seg) {
      seg->set(pos, pos + hop, 1.0, h);
    } else {
      seg = new SegInfo(pos, pos + hop, 1.0, h);
    }
    s.mSegQueue.push_back(seg);
    seg->mHeader.origTimes.resize(2, 0.0);
    seg->mHeader.origTimes[0] = pos / 44100.0;
    seg->mHeader.origTimes[1] = (pos + hop) / 44100.0;
    int const d = s.blockLength(4611686018427387904.0);
    if (d > 0) s.overlapAdd(d);
    if (d >= 0) {
      s.normalise(d);
      s.writeOutputHeader(d);
    }
    pos += hop;
  };
  for (int i = 0; i < 8; ++i) step();
  for (auto _ : state) step();
  state.SetItemsProcessed(state.iterations() * hop);
}
BENCHMARK(BM_OutputBlock);
}  // namespace
BENCHMARK_MAIN();
