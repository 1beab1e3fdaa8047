// The re-analysis of a frame for its cut-off: a copy of the frame's windowed signal whose pitch
// glide is flattened through the resampler, or whose amplitude trend is divided out, analysed
// and classified in a scratch frame, since a gliding partial widens into a noise-like peak.
#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/peaks/getMinMaxLists.h"
#include "qln/modules/resample/Module_Resampler.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr float kEps = 1.1920929e-7f;

double energy(VectorSlice<float> const& a) {
  double e = 0.0;
  for (int k = 0; k < a.size(); ++k) e += static_cast<double>(a[k]) * a[k];
  return e;
}

// Divides K samples by their linear amplitude trend, rising at least 0.9 mean / h. The trend
// is floored far above 0, so a steep rise never divides by zero at the frame's start.
void demodulate(float* x, int K) {
  if (K < 2) return;
  double const h = (K - 1) / 2.0;
  double sum = 0.0, cross = 0.0, square = 0.0;
  for (int k = 0; k < K; ++k) {
    double const a = std::fabs(x[k]);
    sum += a;
    cross += a * (k - h);
    square += (k - h) * (k - h);
  }
  double const mean = sum / K;
  if (!(mean > 0.0)) return;
  float const slope = static_cast<float>(std::max(0.9 * mean / h, cross / square));
  float const m = static_cast<float>(mean);
  float const floor = 1e-3f * m;
  for (int k = 0; k < K; ++k) x[k] /= std::max((static_cast<float>(k) - static_cast<float>(h)) * slope + m, floor);
}

}  // namespace

// The f0 function that gives the frame its f0, read at evenly spread times from the frame's
// input time over one window length; only the flattening reads the track.
void Fft::fillF0Track(AnaFrame* frame) const {
  LorvekVectorDC<double>& v = frame->mvF0Track;
  MBPF const& f0 = globals().mMbpfA[track()];
  if (!(mDemodBits & 0x1) || f0.rows() == 0 || f0.times(0).size() == 0 || !needSinClassification()) {
    v.clear();
    return;
  }
  int const row = f0.rowOfChannel(mChannel);
  double const t0 = frame->fhead.mInTime, span = frame->fhead.mWindowSize / mSampleRate;
  v.resize(kF0TrackPoints);
  for (int i = 0; i < kF0TrackPoints; ++i) v[i] = f0.getVal(row, t0 + i * span / (kF0TrackPoints - 1));
}

bool Fft::reanalyseForVuf(AnaFrame const* frame, float sinEnergy, int& firstSinBin) {
  DataFrame* in = mDemodInput.get();
  if (!in || in->mBD.size() == 0 || in->fhead.mWinLength <= 0) return false;
  double const E1 = energy(frame->mAmp);
  if (!(sinEnergy > kEps) || !(frame->fhead.mF0 > 0.0)) return false;

  int const N = mFftSize;
  LorvekVectorDC<double> const& f0s = frame->mvF0Track;
  bool flatten = false;
  if ((mDemodBits & 0x1) && !f0s.empty()) {
    auto const mm = std::minmax_element(f0s.begin(), f0s.end());
    double const fmin = *mm.first, fmax = *mm.second;
    flatten = f0s.size() >= 2 && fmax > fmin * 1.0000001192092896 &&
              fmax < fmin + 4.0 * mainLobeBins() * (mSampleRate / N);
  }
  if (!flatten && !(mDemodBits & 0x2)) return false;
  Module_Resampler* rs =
      mDemodResampler ? static_cast<Module_Resampler*>(mDemodResampler->matchesType(Module_Resampler::mResamplerID))
                      : nullptr;
  if (!rs) flatten = false;

  Globals& g = globals();
  int const t = track();
  FrameHeader& ih = in->fhead;
  int const L = std::min(frame->fhead.mWindowSize > 0 ? frame->fhead.mWindowSize : ih.mWindowSize, in->mBD.size());
  float* x = in->mBD.data();
  int const held = std::min(ih.mWinLength, in->mBD.size());
  bool prepared = false;
  if (held < L) {
    // A short last frame: its tail continues along the window at the level of its last sample.
    SWindow const& w = g.mWindows[t][g.getWindowIndex(t, L)];
    float const* ws = w.window().data();
    int const M = std::min(w.size(), in->mBD.size());
    float const wl = held > 0 && held <= M ? ws[held - 1] : 0.0f;
    float const r = wl != 0.0f ? x[held - 1] / wl : 0.0f;  // a window sample of 0 gives a silent tail
    for (int k = std::max(held, 0); k < M; ++k) x[k] = ws[k] * r;
    for (int k = M; k < in->mBD.size(); ++k) x[k] = 0.0f;
    ih.mWinLength = L;
  } else if (mDemodBits & 0x2) {
    demodulate(x, held);
    prepared = true;
  }

  float* y = mDemodSignal.mBD.data();
  int const Y = std::min(mDemodSignal.mBD.size(), N);
  if (flatten) {
    // Breakpoints over the window that hold the pitch at the track's time mean, scaled so
    // that the frame keeps its length.
    int const K = f0s.size();
    double const rate = mSampleRate;
    auto time = [&](int i) { return i * (static_cast<double>(L) / (K - 1)) / rate; };
    double num = 0.0, pairs = 0.0;
    for (int i = 0; i + 1 < K; ++i) {
      num += (time(i + 1) - time(i)) * (f0s[i] + f0s[i + 1]);
      pairs += 0.5 * (f0s[i] + f0s[i + 1]);
    }
    double const den = 2.0 * (time(K - 1) - time(0));
    double const mean = std::fabs(den) > 2.220446049250313e-16 ? num / den : pairs / (K - 1);
    ih.origTimes.resize(K);
    ih.mTransposition.resize(K);
    ih.mDilation.resize(K - 1);
    ih.mDilation.fill(1.0);
    ih.mvNumOriToVSegFactors.clear();
    for (int i = 0; i < K; ++i) {
      ih.origTimes[i] = time(i);
      ih.mTransposition[i] = mean / f0s[i];
    }
    double const D = breakpointFactorMean<FactorMean::eInverse>(ih.origTimes, ih.mTransposition,
                                                                 [] { warnExtremeTransposition(); });
    for (int i = 0; i < K; ++i) ih.mTransposition[i] *= D;
    ih.mOriTime = time(K - 1);
    ih.mEndOfInput = false;
    rs->reset();
    rs->init(rate, true, 50.0f, 1.5f, 0);
    int n = 0;
    auto collect = [&] {
      DataFrame const& o = *rs->mOutput;
      int const m = std::min(o.fhead.mWinLength, o.mBD.size());
      for (int k = 0; k < m && n < Y; ++k) y[n++] = o.mBD[k];
    };
    rs->run(true);
    collect();
    ih.mEndOfInput = true;
    rs->run(true);
    collect();
    std::fill(y + std::min(n, L), y + Y, 0.0f);
    prepared = true;
  } else if (prepared) {
    int const m = std::min(L, Y);
    std::copy(x, x + m, y);
    std::fill(y + m, y + Y, 0.0f);
  }
  if (!prepared) return false;

  // The prepared signal analysed and classified like a frame of its own.
  AnaFrame& v = mDemodFrame;
  if (v.mBD.size() != N + 2) v.resize(N + 2, true);
  v.fhead.assignBase(frame->fhead);
  v.fhead.assignExt(frame->fhead);
  v.fhead.mWindowSize = L;
  v.mIsZero = false;
  float* b = v.mBD.data();
  int const m = std::min(L, Y);
  std::copy(y, y + m, b);
  std::fill(b + m, b + N + 2, 0.0f);
  if (!libfft::realfft(b, b, N, 1, mDemodFftList)) lorvek::LorvekError("realfft_vec:: Error in realfft");
  libfft::carpactopol(b, b + N, b);
  getMinMaxLists(v.mAmp, v.mMinPos, v.mMaxPos);
  v.mPeakBorders.resize(v.mMinPos.size());
  std::copy(v.mMinPos.begin(), v.mMinPos.end(), v.mPeakBorders.begin());
  float sin2 = 0.0f;
  classifySinusoidsNew(&v, v.mBinMask, firstSinBin, sin2, v.mPeakBorders);
  double const E2 = energy(v.mAmp);
  return E1 > kEps && E2 > kEps;
}

QLN_END_NAMESPACE
