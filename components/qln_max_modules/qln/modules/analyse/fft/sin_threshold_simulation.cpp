// The sinusoid classification thresholds of an analysis window: white noise simulated through
// the window and FFT size, the distribution of its peaks' normalised bandwidths, and the
// sinusoid share of noise bands, set at chosen quantiles of what pure noise produces.
#include "qln/modules/analyse/fft/sin_threshold_simulation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "lorvek/lorvek.h"
#include "lorvek/lorvek_interp.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/noise_frame_runs.h"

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

void simulateSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out) {
  int const N = in.N;
  int const K = N / 2 + 1;
  int const W = in.W;
  int const advance = in.advance;
  float const p = in.errLevel;
  float const q = in.fade;
  float const* w = in.window.data();
  int const Lw = static_cast<int>(in.window.size());
  bool const vector = in.vector;
  Globals::SinClassThresholds& T = out.thresholds;
  T = Globals::SinClassThresholds{};
  LorvekVector<float> edges, prob;
  LorvekVector<int> hist;

  edges.resize(kEdges);
  for (int i = 0; i < kEdges - 1; ++i) edges[i] = static_cast<float>(i) / 400.0f;
  edges[kEdges - 1] = 1.0f;
  hist.resize(kEdges, 0);
  NoiseFrameSource const source{w, Lw, N, vector};
  int const threads = noiseFrameThreads(N);
  std::uint64_t const start = in.rngState;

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
        for (int j = 0; j < kEdges; ++j) hist[j] += r.hist[j];
        peaks += r.peaks;
        ++made;
        return peaks >= kNoisePeaks ? 0 : framesToGo(kNoisePeaks - peaks, peaks, made);
      });
  std::uint64_t const afterPhase1 = rand48After(start, static_cast<std::uint64_t>(phase1) * static_cast<std::uint64_t>(Lw));

  // Exclusive running sum, normalised: the probability of a smaller bandwidth.
  int const H = hist.size();
  prob.resize(H);
  float run = 0.0f, total = 0.0f;
  for (int j = 0; j < H; ++j) total += static_cast<float>(hist[j]);
  for (int j = 0; j < H; ++j) {
    prob[j] = run;
    run += static_cast<float>(hist[j]);
  }
  float const inv = 1.0f / total;
  bool any = false;
  for (int j = 0; j < H; ++j) {
    prob[j] *= inv;
    any = any || prob[j] != 0.0f;
  }
  if (!any) throw InternalError("Fft::adaptSinThresholds\n", "all elements of mvNoiseNBDProb are zero\n", -1);

  // Crop to a non-decreasing map from probability to bandwidth: one 0 before, the first 1.
  int i0 = 0;
  while (i0 < H && prob[i0] == 0.0f) ++i0;
  int i1 = 0;
  while (i1 < H && prob[i1] != 1.0f) ++i1;
  int const lo = std::max(i0 - 1, 0);
  int const hi = std::min(i1, H - 1);
  int const hiE = std::min(hi, edges.size() - 1);
  for (int j = lo; j <= hi; ++j) prob[j - lo] = prob[j];
  prob.resize(hi - lo + 1);
  for (int j = lo; j <= hiE; ++j) edges[j - lo] = edges[j];
  edges.resize(hiE - lo + 1);

  T.mSinErrLevel = p;
  lorvek::base_algo::interp1m(prob, edges, p, T.mSinNBDThresh);
  T.mSinNBDFade = 0.0f;
  if (q >= 0.0f) {
    float const p2 = std::max(p - q, 0.0f);
    float below = 0.0f;
    lorvek::base_algo::interp1m(prob, edges, p2, below);
    T.mSinNBDFade = T.mSinNBDThresh - below;
  }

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
  out.rngState = rand48After(afterPhase1, static_cast<std::uint64_t>(phase2) * static_cast<std::uint64_t>(Lw));

  int const c = static_cast<int>(ratios.size());
  int const k = std::clamp(static_cast<int>(std::nearbyint(0.1 * c)), 1, c);
  std::vector<float> largest(k);
  std::partial_sort_copy(ratios.begin(), ratios.end(), largest.begin(), largest.end(), std::greater<float>());
  T.mNoiseRatioThresh = largest[k - 1];

  out.edges.assign(edges.begin(), edges.end());
  out.prob.assign(prob.begin(), prob.end());
  out.hist.assign(hist.begin(), hist.end());
}

QLN_END_NAMESPACE
