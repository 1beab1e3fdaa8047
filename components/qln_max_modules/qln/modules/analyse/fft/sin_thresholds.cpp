// The sinusoid classification thresholds of an analysis window: white noise simulated through
// the window and FFT size, the distribution of its peaks' normalised bandwidths, and the
// sinusoid share of noise bands, set at chosen quantiles of what pure noise produces.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_interp.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/noise_frame_runs.h"
#include "qln/modules/analyse/fft/sin_threshold_cache.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr int kEdges = 201;
constexpr int kNoisePeaks = 40000;
constexpr int kNoiseBands = 2000;
// Simulated frames after which the band phase gives up: a band layout that yields no band
// per frame would otherwise never end.
constexpr int kMaxBandFrames = 100000;

// The histogram's counting (a value at the last edge in the last bin, a value outside the
// edges or NaN nowhere, else the bin whose edge is the largest at or below it) with the bin
// found from the edges' spacing of 1/400 and moved onto the right edge, not by bisection.
void countBandwidths(std::vector<float> const& values, LorvekVector<float> const& edges, std::vector<int>& counts) {
  int const n = edges.size();
  float const first = edges[0], last = edges[n - 1];
  for (float const v : values) {
    if (v == last) {
      ++counts[n - 1];
      continue;
    }
    if (!(v >= first && v < last)) continue;
    int j = std::min(static_cast<int>(v * 400.0f), n - 2);
    while (j > 0 && edges[j] > v) --j;
    while (j < n - 2 && edges[j + 1] <= v) ++j;
    ++counts[j];
  }
}

// Frames still to simulate for `missing` more items, at the rate of `have` items in `made`
// frames; as many again as made when none came yet.
int framesToGo(int missing, int have, int made) {
  if (have <= 0) return std::max(made, 1);
  return static_cast<int>(std::ceil(static_cast<double>(missing) * made / have));
}

// The sinusoid share of each band of W + 1 bins, `advance` bins apart, in one frame: the bins
// of peaks narrower than `thresh` over all bins, summed in bin order.
void bandRatios(NoisePeakFrames const& frame, float thresh, int W, int advance, std::vector<float>& sinAmp,
                std::vector<float>& ratios) {
  LorvekVector<float> const& amp = frame.amp();
  LorvekVector<int> const& minPos = frame.minPos();
  LorvekVector<int> const& maxPos = frame.maxPos();
  std::vector<float> const& nbd = frame.bandwidths();
  int const K = amp.size();
  std::fill(sinAmp.begin(), sinAmp.end(), 0.0f);
  int const P = maxPos.size();
  for (int i = 0; i < P; ++i)
    if (nbd[i] < thresh)
      for (int k = minPos[i]; k <= minPos[i + 1]; ++k) sinAmp[k] = amp[k];
  ratios.clear();
  int s = minPos[0] == maxPos[0] && minPos.size() > 1 ? minPos[1] : minPos[0];
  for (int e = s + W; e < K; s += advance, e += advance) {
    float sum = 0.0f, sin = 0.0f;
    for (int k = s; k <= e; ++k) {
      sum += amp[k];
      sin += sinAmp[k];
    }
    ratios.push_back(sum > 1.17549435e-38f ? sin / sum : 0.0f);
  }
}

}  // namespace

float Fft::mainLobeBins() const {
  Globals const& g = globals();
  int const t = track();
  int const L = g.mWindows[t].back().size();
  int const Lmin = g.mMinWindowSize[t] > 0 ? g.mMinWindowSize[t] : L;
  return static_cast<float>(Lmin) * mtdBWSing / static_cast<float>(L);
}

void Fft::adaptSinThresholds(int L, float B) {
  Globals& g = globals();
  int const t = track();
  int const N = mFftSize;
  int const K = N / 2 + 1;
  float const Wf = std::nearbyint(mVuNumBands * B);
  if (!(Wf < static_cast<float>(N / 2)))
    throw ParameterError("Fft::adaptSinThresholds\n", LookupMessage("analyse-fft:vu_nument_too_small"), -1);
  int const W = static_cast<int>(Wf);
  // At least one bin, or a band walk with a main lobe below a quarter bin never moves.
  int const advance = std::max(1, static_cast<int>(std::nearbyint(std::max(0.5f * mVuNumBands, 2.0f) * B)));

  Globals::SinClassThresholds& T = g.mSinClassThresholds[t];
  RtParamVector const& rt = g.mRtParams;
  float const p = mNoiseErrLevel(0.0, rt);
  float const q = mNoiseErrLevelFade.isInitialised() ? std::max(mNoiseErrLevelFade(0.0, rt), 0.0f) : -1.0f;
  SWindow const& window = g.mWindows[t][g.getWindowIndex(t, L)];
  float const* w = window.window().data();
  int const Lw = std::min({L, window.size(), N});
  bool const vector = g.mSseSimple;
  LorvekVector<float>& edges = mSinThresholds;

  // The simulation is a function of these alone: a rebuild at the same settings takes its
  // outcome instead of simulating again.
  SinThresholdInputs const inputs{std::vector<float>(w, w + Lw), N, W, advance, p, q, vector, mNoiseRng.state()};
  SinThresholdOutcome outcome;
  if (findSinThresholds(inputs, outcome)) {
    auto copy = [](auto const& from, auto& to) {
      to.resize(static_cast<int>(from.size()));
      std::copy(from.begin(), from.end(), to.begin());
    };
    copy(outcome.edges, edges);
    copy(outcome.prob, mvNoiseNBDProb);
    copy(outcome.hist, mvNoiseNBDHist);
    T = outcome.thresholds;
    mNoiseRng.seed(outcome.rngState);
    ComplexMessage("adaptSinThresholds: bthresh %f \n", T.mSinNBDThresh);
    double const tr = T.mNoiseRatioThresh;
    ComplexMessage("noisthresh %f (<%f) all noise above %f\n", mVuRth * (1.0 - tr) + tr,
                   static_cast<double>(mVuRthParsA), static_cast<double>(mVuRthParsB));
    return;
  }

  mvNoiseNBDHist.clear();
  edges.resize(kEdges);
  for (int i = 0; i < kEdges - 1; ++i) edges[i] = static_cast<float>(i) / 400.0f;
  edges[kEdges - 1] = 1.0f;
  mvNoiseNBDHist.resize(kEdges, 0);
  NoiseFrameSource const source{w, Lw, N, vector};
  int const threads = noiseFrameThreads(N);
  std::uint64_t const start = mNoiseRng.state();

  // Phase 1: the bandwidths of at least 40000 noise peaks, whole frames at a time.
  struct Counts {
    std::vector<int> hist;
    int peaks = 0;
  };
  int peaks = 0, made = 0;
  int const phase1 = runNoiseFrames<Counts>(
      source, start, std::numeric_limits<int>::max(), threads,
      [&](NoisePeakFrames const& frame, int, Counts& r) {
        r.hist.assign(kEdges, 0);
        countBandwidths(frame.bandwidths(), edges, r.hist);
        r.peaks = static_cast<int>(frame.bandwidths().size());
      },
      [&](Counts const& r) {
        for (int j = 0; j < kEdges; ++j) mvNoiseNBDHist[j] += r.hist[j];
        peaks += r.peaks;
        ++made;
        return peaks >= kNoisePeaks ? 0 : framesToGo(kNoisePeaks - peaks, peaks, made);
      });
  std::uint64_t const afterPhase1 = rand48After(start, static_cast<std::uint64_t>(phase1) * static_cast<std::uint64_t>(Lw));

  // Exclusive running sum, normalised: the probability of a smaller bandwidth.
  int const H = mvNoiseNBDHist.size();
  mvNoiseNBDProb.resize(H);
  float run = 0.0f, total = 0.0f;
  for (int j = 0; j < H; ++j) total += static_cast<float>(mvNoiseNBDHist[j]);
  for (int j = 0; j < H; ++j) {
    mvNoiseNBDProb[j] = run;
    run += static_cast<float>(mvNoiseNBDHist[j]);
  }
  float const inv = 1.0f / total;
  bool any = false;
  for (int j = 0; j < H; ++j) {
    mvNoiseNBDProb[j] *= inv;
    any = any || mvNoiseNBDProb[j] != 0.0f;
  }
  if (!any) throw InternalError("Fft::adaptSinThresholds\n", "all elements of mvNoiseNBDProb are zero\n", -1);

  // Crop to a non-decreasing map from probability to bandwidth: one 0 before, the first 1.
  int i0 = 0;
  while (i0 < H && mvNoiseNBDProb[i0] == 0.0f) ++i0;
  int i1 = 0;
  while (i1 < H && mvNoiseNBDProb[i1] != 1.0f) ++i1;
  int const lo = std::max(i0 - 1, 0);
  int const hi = std::min(i1, H - 1);
  int const hiE = std::min(hi, edges.size() - 1);
  for (int j = lo; j <= hi; ++j) mvNoiseNBDProb[j - lo] = mvNoiseNBDProb[j];
  mvNoiseNBDProb.resize(hi - lo + 1);
  for (int j = lo; j <= hiE; ++j) edges[j - lo] = edges[j];
  edges.resize(hiE - lo + 1);

  T.mSinErrLevel = p;
  lorvek::base_algo::interp1m(mvNoiseNBDProb, edges, p, T.mSinNBDThresh);
  T.mSinNBDFade = 0.0f;
  if (q >= 0.0f) {
    float const p2 = std::max(p - q, 0.0f);
    float below = 0.0f;
    lorvek::base_algo::interp1m(mvNoiseNBDProb, edges, p2, below);
    T.mSinNBDFade = T.mSinNBDThresh - below;
  }
  ComplexMessage("adaptSinThresholds: bthresh %f \n", T.mSinNBDThresh);

  // Phase 2: the sinusoid share of bands of W bins in noise, at least 2000 of them.
  std::vector<float> ratios;
  ratios.reserve(kNoiseBands);
  std::vector<std::vector<float>> sinAmp(static_cast<size_t>(threads), std::vector<float>(static_cast<size_t>(K)));
  float const thresh = T.mSinNBDThresh;
  made = 0;
  int const phase2 = runNoiseFrames<std::vector<float>>(
      source, afterPhase1, kMaxBandFrames, threads,
      [&](NoisePeakFrames const& frame, int worker, std::vector<float>& r) {
        bandRatios(frame, thresh, W, advance, sinAmp[worker], r);
      },
      [&](std::vector<float> const& r) {
        ratios.insert(ratios.end(), r.begin(), r.end());
        ++made;
        int const have = static_cast<int>(ratios.size());
        return have >= kNoiseBands ? 0 : framesToGo(kNoiseBands - have, have, made);
      });
  if (phase2 < 0)
    throw InternalError("Fft::adaptSinThresholds\n",
                        "the simulated noise gives no voicing band; give a larger FFT size or a smaller \"-vu_nument\"\n",
                        -1);
  mNoiseRng.seed(rand48After(afterPhase1, static_cast<std::uint64_t>(phase2) * static_cast<std::uint64_t>(Lw)));

  int const c = static_cast<int>(ratios.size());
  int const k = std::clamp(static_cast<int>(std::nearbyint(0.1 * c)), 1, c);
  std::vector<float> largest(k);
  std::partial_sort_copy(ratios.begin(), ratios.end(), largest.begin(), largest.end(), std::greater<float>());
  T.mNoiseRatioThresh = largest[k - 1];
  double const tr = T.mNoiseRatioThresh;
  ComplexMessage("noisthresh %f (<%f) all noise above %f\n", mVuRth * (1.0 - tr) + tr, static_cast<double>(mVuRthParsA),
                 static_cast<double>(mVuRthParsB));

  outcome.edges.assign(edges.begin(), edges.end());
  outcome.prob.assign(mvNoiseNBDProb.begin(), mvNoiseNBDProb.end());
  outcome.hist.assign(mvNoiseNBDHist.begin(), mvNoiseNBDHist.end());
  outcome.thresholds = T;
  outcome.rngState = mNoiseRng.state();
  keepSinThresholds(inputs, outcome);
}

QLN_END_NAMESPACE
