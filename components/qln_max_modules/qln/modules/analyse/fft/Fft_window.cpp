// What the FFT analysis derives from its input's analysis windows once per connection:
// effective duration, main-lobe width, and the transient-detection constants and history.
#include <atomic>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/fft_vector_transforms.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/module/Module_Analyseur.h"

// Measures the track's last window and stores what the per-frame peak test needs. Duration and
// asymmetry are kept as fractions of the window length, so each frame can scale them by its own.
// With detection on, the bin range is set before the bands are built, and history storage is
// reserved before clearTransientHistory empties it.
QLN_BEGIN_NAMESPACE

namespace {
// The bandwidth line is printed once per process.
std::atomic<bool> mess_given{false};
}  // namespace

double Fft::estimateAVTransTimeNW() const {
  return (std::exp(-0.7087 * mTdThreshFac + 1.4) + 0.9) * 0.05 * mInvSampleRate;
}

void Fft::initWindowDependencies() {
  Globals& g = globals();
  int const t = track();
  SWindow const& window = g.mWindows[t].back();
  float const* w = window.window().data();
  int const L = window.size();
  int const Lmin = g.mMinWindowSize[t] > 0 ? g.mMinWindowSize[t] : L;
  int const N = mFftSize;

  float St = 0, Sw = 0;
  for (int i = 1; i <= L; ++i) {
    float const ti = i - (L + 1) / 2.0f;
    St += (ti * w[i - 1]) * (ti * w[i - 1]);
    Sw += w[i - 1] * w[i - 1];
  }
  mWinEffDuration = std::sqrt(St / Sw) / L;

  bool const shortFft = N < 2 * L;
  int const M = shortFft ? 2 * N : N;
  LorvekVector<float> buf(M + 2);
  std::copy(w, w + L, buf.data());
  std::fill(buf.data() + L, buf.data() + M + 2, 0.0f);
  libfft::realfft_vec(buf, M);
  buf[M] = buf[1];
  buf[M + 1] = 0.0f;
  buf[1] = 0.0f;
  // Magnitudes in place, bin k into element k (they never overtake the pairs they read).
  for (int k = 0; k <= M / 2; ++k) buf[k] = std::hypot(buf[2 * k], buf[2 * k + 1]);
  int j = M / 2 - 1;
  for (int i = 0; i + 2 <= M / 2; ++i)
    if (buf[i + 1] < buf[i] && buf[i + 1] <= buf[i + 2]) {
      j = i;
      break;
    }
  // The first minimum lies at bin j + 1 of the M-point transform. Both cases take 2 · (j + 2) of
  // its bins, counted in bins of N: a minimum at bin 4 gives 5 when the transform was doubled,
  // else 10.
  mtdBWSing = static_cast<float>(L) / static_cast<float>(Lmin) * (shortFft ? j + 2 : 2 * j + 4);
  if ((mDetectTrans || mVufOn) && !mess_given.exchange(true))
    ComplexMessage(" mtdBWSing %f Band in Hz %f \n", mtdBWSing, mtdBWSing * mBinWidth);

  if (mDetectTrans) {
    float S2 = 0;
    double S3 = 0;
    for (int i = 0; i < L; ++i) {
      float const tw = float(i) * w[i];
      S2 += tw * tw;
      S3 += double(tw * tw) * (i - (L - 1) / 2.0);
    }
    // Centroid of (i · w)² measured from the window's centre, as a fraction of L; a long flat
    // window gives about 0.25.
    float const c = static_cast<float>(S3 / (double(S2) * L));
    mTdAsym = c;
    mTdThreshScaled = mTdThreshFac * c;
    mTdHarmThreshScaled = c * mTdHarmThreshFac;

    int high = std::min(N / 2 - 1, static_cast<int>(std::nearbyint(mTdBandHigh)));
    int low = static_cast<int>(std::nearbyint(mTdBandLow));
    if (low <= 1) low = 1;
    // Limits that cross, such as 300 to 200, select the whole range instead, still without bin 0.
    if (high < low) {
      low = 1;
      high = N / 2 - 1;
    }
    mTdBinRange = BinRange{low, high, false};
    getTDBands();
    if (mTdHarmParts > 0 && mTDHarmBWFac > 0) getTDHarmBands();

    double const K = estimateAVTransTimeNW();
    mAvTransTime = K;
    mActTime = mTdAct * K;
    mHistTime = mTdHis > 0 ? mTdHis * K : mInvSampleRate - K;
    // Frames of history to hold. When the two times add up to 3 sample periods, L = 1024 and a
    // step of 256 give 3 · 8 = 24. The floor of 1 on the step prevents a division by zero.
    double const span = mAdaptStepAtTransients
                            ? (mActTime + mHistTime) * 4 * mSampleRate * g.mOversamp
                            : (mActTime + mHistTime) * (2.0 * L / std::max(g.mCanal[t].mStepSamples, 1.0)) * mSampleRate;
    // A negative threshold factor can make the span negative: no history then.
    int const H = std::max(0, static_cast<int>(std::nearbyint(span)));
    mTdState.mHistory.reserve(H);
    mTdState.mHistoryMatrix.reserve(H * mTdHistBands);
    mTdState.mBandMatrix.reserve(mTdHistBands);
    for (LorvekVector<float>& v : mTdState.mBandVectors) v.reserve(mTdHistBands);
  }
  clearTransientHistory();
  // Multiplying by Lmin / L undoes the scaling in mtdBWSing, so the thresholds get the lobe width
  // of the measured window itself.
  if (needSinClassification() && mChannel == 0 && mSinThresholds.empty())
    adaptSinThresholds(L, static_cast<float>(Lmin) * mtdBWSing / static_cast<float>(L));
}

void Fft::clearTransientHistory() {
  // Matrices lose their columns, not their storage: the first frame then starts afresh.
  mTdState.mHistory.clear();
  mTdState.mHistoryMatrix.resize(mTdState.mHistoryMatrix.rows(), 0);
  mTdState.mBandMatrix.resize(mTdState.mBandMatrix.rows(), 0);
  for (LorvekVector<float>& v : mTdState.mBandVectors) v.clear();
  mTdState.mdHistOrderedColIndices.clear();
}

QLN_END_NAMESPACE
