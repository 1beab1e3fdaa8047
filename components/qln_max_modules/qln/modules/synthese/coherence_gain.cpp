// The power-matching gain of overlap-added blocks: smoothed power of the grains against that of
// the block, bounded by what grains adding in power can lose.
#include "qln/modules/synthese/coherence_gain.h"

#include <algorithm>
#include <cmath>

QLN_BEGIN_NAMESPACE

namespace {
// Below this both levels are silence: they are dropped rather than decayed into denormals.
constexpr double kSilence = 1e-24;
}  // namespace

void CoherenceGain::setSpan(int span) { mRate = 1.0 / std::max(span, 1); }

void CoherenceGain::reset() { mGrains = mOutput = 0.0; }

void CoherenceGain::apply(float* out, float const* power, float const* win, float const* quad, int d, bool count) {
  for (int j = 0; j < d; ++j) {
    double const y = out[j], y2 = y * y;
    double most = 1.0;  // the power grains adding in power lose, as a factor
    double p = y2;
    if (count && quad[j] > 0.0f) {
      p = power[j] / double(quad[j]);
      most = double(win[j]) * win[j] / quad[j];
    }
    mGrains += mRate * (p - mGrains);
    mOutput += mRate * (y2 - mOutput);
    if (mOutput < kSilence && mGrains < kSilence) {
      mGrains = mOutput = 0.0;
      continue;
    }
    if (!(mGrains > mOutput)) continue;
    // No more than grains adding in power lose; bounded in the state, so that the gain falls
    // from where it stands once counting stops.
    if (count && mGrains > most * mOutput) mGrains = most * mOutput;
    out[j] = static_cast<float>(y * std::sqrt(mGrains / mOutput));
  }
}

QLN_END_NAMESPACE
