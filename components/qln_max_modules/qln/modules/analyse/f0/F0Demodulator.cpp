// The f0 demodulation of a rated frame: its signal resampled along the f0 track's rate
// factors, the analysis window read by the resampler's own law so that both line up.
#include "qln/modules/analyse/f0/F0Demodulator.h"

#include <algorithm>
#include <cmath>

#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/resample/Module_Resampler.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr double kEps = 2.220446049250313e-16;

float readLinear(float const* w, int nw, double p) {
  double const fi = std::floor(p);
  if (!(fi > -2.0 && fi < nw)) return 0.0f;
  int const i = static_cast<int>(fi);
  float const a = i >= 0 ? w[i] : 0.0f;
  float const c = i + 1 < nw ? w[i + 1] : 0.0f;
  return static_cast<float>(a + (p - fi) * (c - a));
}

}  // namespace

void readAlongMap(float const* w, int nw, double const* pos, double const* v, int n, float* out, int b) {
  double start = 0.0;  // output position where the segment begins
  int k = 0;
  for (int i = 1; i < n && k < b; ++i) {
    double const L = pos[i] - pos[i - 1];
    if (L < kEps) continue;  // no input, no output
    double const v0 = v[i - 1], v1 = v[i];
    double const A = (v1 * v1 - v0 * v0) / (4.0 * L);
    double const end = start + 2.0 * L / (v0 + v1);
    for (; k < b && k < end; ++k) {
      double const j = k - start;
      out[k] = readLinear(w, nw, pos[i - 1] + (v0 + A * j) * j);
    }
    start = end;
  }
  std::fill(out + k, out + b, 0.0f);
}

F0Demodulator::F0Demodulator(Globals* globals, int channel) : mResampler(new Module_Resampler(globals, channel)) {}

F0Demodulator::~F0Demodulator() = default;

void F0Demodulator::connect(int size, double sr, int moduleType, int points) {
  mSampleRate = sr;
  if (!mResCon) mResCon.reset(new_connexion(size, eTimeSignal, true));
  mResCon->fhead.mSampleRate = sr;
  mResCon->mModuleType = moduleType;
  // The resampler's output header and segment records are reserved like this header.
  mResCon->fhead.reserveTimeMap(points);
  mResampler->init(sr, true, 50.0f, 1.5f, 0);
  mResampler->connect(mResCon.get());
}

bool F0Demodulator::demodulate(float const* x, int b, double const* pos, double const* v, int n, float const* w,
                               int nw, float* y, float* wy) {
  if (n < 2 || !mResCon || b > mResCon->mBD.size()) return false;
  for (int i = 0; i < n; ++i)
    if (!(v[i] > 0.0) || !std::isfinite(v[i])) return false;
  DataFrame& in = *mResCon;
  double const sr = mSampleRate;
  FrameHeader& h = in.fhead;
  h.origTimes.resize(n);
  h.mTransposition.resize(n);
  h.mDilation.resize(n);
  h.mDilation.fill(1.0);
  h.mvOriToVSegFactors.resize(0);
  h.mvNumOriToVSegFactors.resize(0);
  for (int i = 0; i < n; ++i) {
    h.origTimes[i] = pos[i] / sr;
    h.mTransposition[i] = v[i];
  }
  // Scaled by the mean of 1 / v, the segments' output counts 2 L / (v0 + v1) add up to the
  // frame's length again.
  double const s =
      breakpointFactorMean<FactorMean::eInverse>(h.origTimes, h.mTransposition, [] { warnExtremeTransposition(); });
  for (int i = 0; i < n; ++i) h.mTransposition[i] *= s;
  mScale = s;
  h.mOriTime = h.origTimes[n - 1];
  h.mInTime = 0.0;
  h.mWinLength = b;
  h.mEndOfInput = false;
  std::copy(x, x + b, in.mBD.data());
  std::fill(in.mBD.data() + b, in.mBD.data() + in.mBD.size(), 0.0f);

  // Each frame is a stream of its own: no cache, segment or factor of the last one stays.
  Module_Resampler& rs = *mResampler;
  rs.reset();
  rs.init(sr, true, 50.0f, 1.5f, 0);
  int got = 0;
  auto collect = [&] {
    DataFrame const& o = *rs.mOutput;
    int const m = std::min({o.fhead.mWinLength, o.mBD.size(), b - got});
    if (m > 0) std::copy(o.mBD.data(), o.mBD.data() + m, y + got);
    got += std::max(m, 0);
  };
  rs.run(true);
  collect();
  h.mEndOfInput = true;
  rs.run(true);
  collect();
  std::fill(y + got, y + b, 0.0f);

  readAlongMap(w, nw, pos, h.mTransposition.data(), n, wy, b);
  // Samples the resampler did not deliver are unknown, not silent.
  std::fill(wy + got, wy + b, 0.0f);
  return true;
}

QLN_END_NAMESPACE
