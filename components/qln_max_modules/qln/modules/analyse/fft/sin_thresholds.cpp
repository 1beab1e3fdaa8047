// The sinusoid classification thresholds an analysis connects with: the noise simulation's
// outcome for its window, sizes and error levels, kept or simulated.
#include <algorithm>
#include <cmath>
#include <vector>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/sin_threshold_simulation.h"

QLN_BEGIN_NAMESPACE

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

  // The simulation is a function of these alone: a rebuild at the same settings, or the
  // settings hosts start with, take its outcome instead of simulating again.
  SinThresholdInputs const inputs{std::vector<float>(w, w + Lw), N, W, advance, p, q, vector, mNoiseRng.state()};
  SinThresholdOutcome outcome;
  if (!findSinThresholds(inputs, outcome)) {
    simulateSinThresholds(inputs, outcome);
    keepSinThresholds(inputs, outcome);
  }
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
}

QLN_END_NAMESPACE
