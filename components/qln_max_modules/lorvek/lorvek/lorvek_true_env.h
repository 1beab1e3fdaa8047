// The cepstral true-envelope estimator: iterated cepstral smoothing of a log-amplitude
// spectrum until the smooth curve passes through its peaks, with the envelope's minimum phase.
#pragma once

#include <algorithm>
#include <cmath>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_clamp_residual.h"
#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_cepstral_passes.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_interp.h"
#include "lorvek/lorvek_true_env_plans.h"
#include "lorvek/lorvek_true_env_grids.h"
#include "lorvek/lorvek_vector_views.h"

namespace lorvek {
namespace sig_proc {

// Option bits of TrueEnvData::mFlags.
enum TrueEnvFlag {
  TENV_HAMMING = 0x1,            // the owner's request for the Hamming lifter
  TENV_MELLOG = 0x2,             // log-mel frequency warping
  TENV_NUTTALL = 0x4,            // the owner's request for the four-term lifter
  TENV_NOCTRL = 0x8,             // no acceleration factor
  TENV_NOFAST = 0x10,            // iterate on the full grid
  TENV_FULLDCT = 0x20,           // iterate on the whole reduced grid
  TENV_CTRLSQRT = 0x40,          // square root of the acceleration factor
  TENV_PEAKINTERP = 0x80,        // parabolic refinement of peak heights
  TENV_MEANAMPUNVOICED = 0x100,  // mean level above the voiced fraction
  TENV_PRESMOOTH = 0x200,        // a low-order pass first
  TENV_KEEPPHASE = 0x400,        // compute the minimum phase
  TENV_LOGINPUT = 0x800,         // the input holds natural-log amplitudes (always)
  TENV_KEEPWARPED = 0x1000       // leave the result on the warped axis
};

// Used with T = float. One instance serves one thread at a time; every vector keeps its
// storage between calls, so after reserve() or a first call at the largest size nothing
// allocates.
template <class T>
class TrueEnvData {
 public:
  using PlanList = ::QLN_NAMESPACE::fft_list_s;

  TrueEnvData() { mPhaseView.rebind(nullptr, 0, 1); }
  TrueEnvData(TrueEnvData const&) = delete;
  TrueEnvData& operator=(TrueEnvData const&) = delete;

  LorvekVector<cplx<T>> mDctTwiddles;    // [0] (alpha, beta), [k] (cos, sin)(2 pi k/N); only grows
  LorvekVector<cplx<T>> mShiftTwiddles;  // e^(i 2 pi k/S), k = 0 .. mDctSize/2; empty when mDctSize = S
  LorvekVector<T> mTarget;               // the spectrum being smoothed, then its residual
  LorvekVector<T> mCepWork;              // DCT work: cepstrum, then the smoothed increment
  LorvekVector<T> mFftWork;              // output of the evaluating transforms
  LorvekVector<T> mEnvGrid;              // envelope on the reduced grid; presmoothing edges
  LorvekVector<T> mLinAxis;              // 0 .. n-1
  LorvekVector<T> mWarpAxis;             // warped position of each linear bin
  LorvekVector<T> mSavedTarget;          // the presmoothing pass's starting target
  LorvekVector<T> mWarpWork;             // output of lin2lmel and lmel2lin
  LorvekVector<T> mLifter;               // mCepOrder + 1 weights, or empty
  LorvekVector<T> mCepstrum;             // result: c_0 .. c_q
  LorvekVector<T> mPhase;                // result with TENV_KEEPPHASE: the minimum phase
  VectorSlice<T> mPhaseView;             // all of mPhase, or empty
  int mWindowMode = 0;                   // lifter: 0 none, 3 Hamming, 16 four-term cosine
  int mWindowModeSet = 0;                // the lifter built
  double mOrderFactor = 1.0;             // order widening with a lifter
  int mFlags = 0;
  int mFlagsSet = -1;                    // mFlags at the last subinit
  int mPresmoothFactor = 2;              // order divisor of the presmoothing pass
  T mMaxDeviation = 0;                   // largest residual of the last iteration
  int mCepOrder = 0;                     // q
  int mReducedSize = 0;                  // S
  int mDctSize = 0;                      // M
  int mFullSize = 0;                     // N
  int mWindowLength = 0;                 // analysis window length; 0: no constraint
  int mMaxIter = 200;
  double mWarpCutoff = 0.022675736961451247;  // warp corner as a fraction of the sample rate
  double mVoicedFraction = 1.0;               // band limit as a fraction of the Nyquist frequency
  double mWarpRatio = 1.0;                    // length ratio of the warped axis

  // The connection step's sampling period; the tables depend on no rate.
  void setSamplePeriod(float ms) { mSamplePeriodMs = ms; }
  double mSamplePeriodMs = std::nan("");

  // Room in every work vector for FFT size fftSize, so that no estimation up to that size
  // allocates (main thread, at connection).
  void reserve(int fftSize) {
    const int L = fftSize / 2 + 1;
    for (LorvekVector<T>* v : {&mCepWork, &mFftWork, &mEnvGrid}) v->reserve(2 * fftSize + 2);
    for (LorvekVector<T>* v : {&mTarget, &mLinAxis, &mWarpAxis, &mSavedTarget, &mWarpWork,
                               &mLifter, &mCepstrum, &mPhase})
      v->reserve(fftSize + 2);
    mDctTwiddles.reserve(L);
    mShiftTwiddles.reserve(L);
    mFoldSin.reserve(L);
    mFoldCos.reserve(L);
    mPassLifter.reserve(L);
  }

  // The set-up for one (order, N); nothing is done when nothing changed.
  void init(int order, int fftSize) {
    const int N = fftSize, M = N / 2;
    const bool mel = (mFlags & TENV_MELLOG) != 0;
    double r = 1.0;
    if (mel) r = warpRatio(M);
    int pe = order;
    if (mWindowMode != 0) pe = static_cast<int>(std::lround(1 + (order - 1) * mOrderFactor * r));
    else if (mel) pe = static_cast<int>(std::lround(1 + (order - 1) * r));
    const int need = std::max(std::min(2 * pe, N), std::min(mWindowLength, N) / 2);
    int S = 2;
    while (S < need) S *= 2;
    // Below order 1 the envelope is the order-0 level: no lifter (its formula divides by q).
    const int q = std::max(0, std::min(S / 2 - 1, pe));
    const bool wantLifter = (mWindowMode == 3 || mWindowMode == 16) && q >= 1;
    const bool lifterOk =
        wantLifter ? mWindowModeSet == mWindowMode && mLifter.size() == q + 1 : mLifter.empty();
    if (lifterOk && q == mCepOrder && N == mFullSize && S == mReducedSize && (!mel || r == mWarpRatio) &&
        mFlags == mFlagsSet && dctSizeFor(S, order) == mDctSize)
      return;
    mFullSize = N;
    mReducedSize = S;
    mCepOrder = q;
    if (mel) mWarpRatio = r;
    if (mEnvGrid.size() != S) mEnvGrid.resize(S);
    subinit(order);
  }

  // DCT size, lifter and twiddles for the requested order (init's second half).
  void subinit(int order) {
    const int S = mReducedSize, q = mCepOrder, N = mFullSize;
    mDctSize = dctSizeFor(S, order);
    if (!mShiftTwiddles.empty()) mShiftTwiddles.clear();
    if ((mWindowMode == 3 || mWindowMode == 16) && q >= 1) {
      mLifter.resize(q + 1);
      const float step = 6.2831855f / static_cast<float>(2 * q);
      const float step2 = 12.566371f / static_cast<float>(2 * q);
      const float step3 = 18.849556f / static_cast<float>(2 * q);
      for (int j = 0; j <= q; ++j) {
        const float k = static_cast<float>(q + j);
        float w;
        if (mWindowMode == 3) w = 0.54f - 0.46f * std::cos(k * step);
        else
          w = 0.338946f - 0.481973f * std::cos(k * step) + 0.161054f * std::cos(k * step2) -
              0.018027f * std::cos(k * step3);
        mLifter[j] = static_cast<T>(w);
      }
      const T w0 = mLifter[0];
      for (int j = 0; j <= q; ++j) mLifter[j] /= w0;
      mWindowModeSet = mWindowMode;
      ++mLifterBuilt;
    } else {
      mLifter.clear();
      mWindowModeSet = 0;
    }
    if (N >= 2 && mDctTwiddles.size() < N / 2 + 1) buildDctTwiddles(N);
    if (mDctSize < S) initCosVector(mShiftTwiddles, static_cast<T>(6.2831855f / static_cast<float>(S)), mDctSize / 2);
    mFlagsSet = mFlags;
  }

  // v = (cos, sin)(k step), k = 0 .. n.
  void initCosVector(LorvekVector<cplx<T>>& v, T step, int n) {
    v.resize(n + 1);
    for (int k = 0; k <= n; ++k) v[k] = cplx<T>(std::cos(static_cast<T>(k) * step), std::sin(static_cast<T>(k) * step));
  }

  // The linear and warped axes of a spectrum of n bins: linear below the corner, logarithmic
  // above it, [0, n-1] onto itself. Rebuilt only for a new n.
  void createFreqVectors(int n, bool /*spectrumLength*/) {
    if (n == mLinAxis.size()) return;
    const int M = n - 1;
    mLinAxis.resize(n);
    mWarpAxis.resize(n);
    for (int i = 0; i < n; ++i) mLinAxis[i] = static_cast<T>(i);
    if (M <= 0) {
      mWarpRatio = 1.0;
      if (n == 1) mWarpAxis[0] = 0;
      return;
    }
    double fc = std::min(mWarpCutoff * 2 * M, static_cast<double>(M));
    if (!(fc > 0)) fc = M;  // no corner: the identity
    mWarpRatio = (1 + std::log(M / fc)) * fc / M;
    const int ifc = std::min(static_cast<int>(static_cast<float>(fc)), M);
    for (int i = 0; i <= ifc; ++i) mWarpAxis[i] = static_cast<T>(i / mWarpRatio);
    for (int i = ifc + 1; i < M; ++i)
      mWarpAxis[i] = static_cast<T>((1 + std::log(static_cast<float>(i / fc))) * fc / mWarpRatio);
    mWarpAxis[M] = static_cast<T>(M);
  }

  // The spectrum v resampled uniformly on the warped axis, in place.
  template <class V>
  void lin2lmel(V& v, bool spectrumLength) {
    resampleAxis(v, spectrumLength, true);
  }
  // Back from the warped axis to the linear one, in place.
  template <class V>
  void lmel2lin(V& v, bool spectrumLength) {
    resampleAxis(v, spectrumLength, false);
  }

  // In-place DCT-I of the n+1 values of y, y_k = (x_0 + (-1)^k x_n)/2 + sum x_j cos(pi jk/n),
  // through a real FFT of size n (n a power of two); unscaled in mode 1, else times 2/n,
  // which makes it its own inverse.
  template <class V>
  void dct(V& y, int mode, PlanList* list) {
    const int n = y.size() - 1;
    if (n < 1) return;
    dctInto(y.data(), y.data(), n, mode, list);
  }

  // The same from x into y (n+1 values), which may be x. Only x_0 .. x_(count-1) are read, the
  // rest taken as +0 (a truncated cepstrum); count = 0 reads all n+1. With wanted > 0 only
  // y_0 .. y_(wanted-1) are the transform's (the odd values above are the FFT's, which the
  // recurrence would have turned into them); wanted = 0 gives all n+1.
  void dctInto(T const* x, T* y, int n, int mode, PlanList* list, int count = 0, int wanted = 0) {
    if (mDctTwiddles.size() < n + 1) buildDctTwiddles(2 * n);
    if ((mDctTwiddles.size() - 1) % n != 0) LorvekError("dct:: size does not divide the twiddle table");
    foldTables(n);
    T sum = dct1Fold(x, y, n, mFoldSin.data(), mFoldCos.data(), count > 0 ? count : n + 1);
    // A one-point transform is the identity.
    if (n >= 2 && !::QLN_NAMESPACE::libfft::realfft(y, y, n, 1, list)) LorvekError("dct:: Error in realfft");
    y[n] = y[1];
    if (mode != 1) {
      // Every value but y_1, which the recurrence sets, takes the factor 2/n; the odd ones
      // before the recurrence subtracts them.
      const T g = T(2) / static_cast<T>(n);
      scaleInPlace(y, n + 1, g);
      sum *= g;
    }
    y[1] = sum;
    // The odd values' running difference is one dependent chain; eight a turn keep its loop
    // overhead small.
    const int top = wanted > 0 ? std::min(wanted, n) : n;
    int j = 3;
    for (; j + 14 < top; j += 16) {
      T* const p = y + j;
      p[0] = sum -= p[0];
      p[2] = sum -= p[2];
      p[4] = sum -= p[4];
      p[6] = sum -= p[6];
      p[8] = sum -= p[8];
      p[10] = sum -= p[10];
      p[12] = sum -= p[12];
      p[14] = sum -= p[14];
    }
    for (; j < top; j += 2) y[j] = sum -= y[j];
  }

  // The true envelope of the natural-log spectrum `in` (L = N/2+1 bins) into `out`; returns
  // the order used. `list` serves every transform (null: the global lists).
  int getTrueEnvL(LorvekVectorDC<T> const& in, LorvekVector<T>& out, double thresholdDb, int order, PlanList* list) {
    mPlanList = list;
    mPlanSet = nullptr;
    return estimate(in, out, thresholdDb, order);
  }
  // The same, each transform through the owner's cache of its size.
  int getTrueEnvL(LorvekVectorDC<T> const& in, LorvekVector<T>& out, double thresholdDb, int order,
                  TrueEnvPlans const& plans) {
    mPlanList = nullptr;
    mPlanSet = &plans;
    return estimate(in, out, thresholdDb, order);
  }
  // The same from the linear amplitudes amp, whose natural logs ln(max(x, floor)) are taken
  // only where the estimation reads them: a reduction without peak refinement or warping reads
  // window maxima, which the largest amplitude gives as the logarithm never decreases, and the
  // means above the voiced fraction; every other road reads every bin, and amp becomes its
  // logs first. amp holds no defined values afterwards.
  int getTrueEnvOfMagnitudes(LorvekVectorDC<T>& amp, LorvekVector<T>& out, double thresholdDb, int order,
                             TrueEnvPlans const& plans, T floor) {
    mPlanList = nullptr;
    mPlanSet = &plans;
    return estimate(amp, out, thresholdDb, order, &amp, floor);
  }

 private:
  PlanList* mPlanList = nullptr;
  TrueEnvPlans const* mPlanSet = nullptr;
  LorvekVector<T> mFoldSin, mFoldCos;  // the DCT fold's factors for size mFoldSize
  LorvekVector<T> mPassLifter;         // the lifter as the presmoothing pass reads it
  long mLifterBuilt = 0;               // counts the lifters built
  long mPassLifterFor = -1;            // mLifterBuilt when mPassLifter was taken
  int mPassLifterStride = 0;          // its stride in mLifter
  int mFoldSize = 0;
  int mFoldTwiddles = 0;  // mDctTwiddles.size() they were read from

  PlanList* plansFor(int n) const { return mPlanSet ? mPlanSet->forSize(n) : mPlanList; }

  // v, given at the positions of one axis, sampled at those of the other (toWarped: from the
  // warped positions of the linear bins to the uniform grid).
  template <class V>
  void resampleAxis(V& v, bool spectrumLength, bool toWarped) {
    createFreqVectors(v.size(), spectrumLength);
    mWarpWork.resize(v.size());
    if (toWarped) base_algo::interp1m(mWarpAxis, v, mLinAxis, mWarpWork);
    else
      base_algo::interp1m(mLinAxis, v, mWarpAxis, mWarpWork);
    std::copy(mWarpWork.begin(), mWarpWork.end(), v.begin());
  }

  double warpRatio(int M) const {
    if (M <= 0) return 1.0;
    double fc = std::min(2 * M * mWarpCutoff, static_cast<double>(M));
    if (!(fc > 0)) fc = M;
    return (std::log(M / fc) + 1) * fc / M;
  }

  int dctSizeFor(int S, int order) const {
    if (mFlags & TENV_FULLDCT) return S;
    int m = 2;
    while (m < S && m < 8 * order) m *= 2;
    return m;
  }

  // (cos, sin)(2 pi k/N) by the single-precision recurrence, k = 1 .. N/2.
  void buildDctTwiddles(int N) {
    const int h = N / 2;
    const double theta = 3.14159265358979323846 / h;
    const T alpha = static_cast<T>(-2 * std::sin(theta / 2) * std::sin(theta / 2));
    const T beta = static_cast<T>(std::sin(theta));
    mDctTwiddles.resize(h + 1);
    mDctTwiddles[0] = cplx<T>(alpha, beta);
    T c = 1, s = 0;
    for (int k = 1; k <= h; ++k) {
      const T c2 = c + alpha * c - beta * s;
      s = s + beta * c + alpha * s;
      c = c2;
      mDctTwiddles[k] = cplx<T>(c, s);
    }
  }

  // The fold's sines and cosines for size n, contiguous: (cos, sin)(pi j/n) of the twiddle
  // table, j < n/2. Rebuilt when n or the table changes.
  void foldTables(int n) {
    if (n == mFoldSize && mDctTwiddles.size() == mFoldTwiddles) return;
    const int h = n / 2, s = (mDctTwiddles.size() - 1) / n;
    mFoldSin.resize(std::max(h, 1));
    mFoldCos.resize(std::max(h, 1));
    for (int j = 0; j < h; ++j) {
      mFoldSin[j] = mDctTwiddles[j * s].im;
      mFoldCos[j] = mDctTwiddles[j * s].re;
    }
    mFoldSize = n;
    mFoldTwiddles = mDctTwiddles.size();
  }

  // v = n zeros; growth comes zeroed, so only the values kept from before are cleared.
  static void resizeZeroed(LorvekVector<T>& v, int n) {
    const int kept = std::min(v.size(), n);
    v.resize(n);
    std::fill(v.begin(), v.begin() + kept, T(0));
  }

  template <class V, class W>
  static void copyValues(V const& from, W& to) {
    to.resize(from.size());
    std::copy(from.begin(), from.end(), to.begin());
  }

  // Every bin from 1 to L-3 above both neighbours takes its parabola's vertex height.
  static void refinePeaks(LorvekVector<T>& x) {
    const int L = x.size();
    for (int i = 1; i <= L - 3; ++i)
      if (x[i] > x[i - 1] && x[i] > x[i + 1]) x[i] = vertex(x[i - 1], x[i], x[i + 1]);
  }
  static T vertex(T left, T mid, T right) {
    const T b = (right - left) / 2, a = (right - 2 * mid + left) / 2;
    const T t = -b / (2 * a);
    return t * (b + a * t) + mid;
  }

  // amplitudes: null when in holds logs, else in itself, holding amplitudes with the floor.
  int estimate(LorvekVectorDC<T> const& in, LorvekVector<T>& out, double thresholdDb, int order,
               LorvekVectorDC<T>* amplitudes = nullptr, T floor = T(0)) {
    const int L = in.size();
    mCepstrum.clear();
    mPhaseView.rebind(nullptr, 0, 1);
    if (L == 0) {
      out.clear();
      return 0;
    }
    if (L >= 2 && ((L - 1) & (L - 2)) != 0) LorvekError("getTrueEnv error:: input vector has to have length 2^N+1 !");
    init(order, 2 * (L - 1));
    // Only a reduction without refinement or warping leaves bins unread.
    const bool onMaxima = amplitudes && L >= 3 && mReducedSize < mFullSize &&
                          !(mFlags & (TENV_NOFAST | TENV_PEAKINTERP | TENV_MELLOG));
    if (amplitudes && !onMaxima)
      for (T& x : *amplitudes) x = std::log(std::max(x, floor));
    const bool phase = (mFlags & TENV_KEEPPHASE) != 0;
    if (L == 1) {
      copyValues(in, out);
      mCepstrum.resize(1, in[0]);
      finishPhase(phase, 1);
      return mCepOrder;
    }
    const T thr = static_cast<T>(thresholdDb * 0.11512925464970224);
    const int maxIter = std::max(mMaxIter, 2);
    const int N = mFullSize, S = mReducedSize;
    const bool fullGrid = (mFlags & TENV_NOFAST) != 0;
    if (onMaxima) {
      // The amplitudes are reduced where they stand.
    } else if (S < N || fullGrid) {
      copyValues(in, out);
    } else {
      copyValues(in, mTarget);
    }
    if (fullGrid) {
      if (mFlags & TENV_PEAKINTERP) refinePeaks(out);
      if (mFlags & TENV_MELLOG) lin2lmel(out, true);
      iterate(out, mTarget, thr, maxIter, true);
      synthesizeFull(out, phase);
    } else {
      if (S >= N) {
        if (mFlags & TENV_PEAKINTERP) refinePeaks(mTarget);
        if (mFlags & TENV_MELLOG) lin2lmel(mTarget, true);
      } else if (onMaxima) {
        reduce(in.data(), [floor](T x) { return std::log(std::max(x, floor)); });
      } else {
        if (mFlags & TENV_MELLOG) lin2lmel(out, true);
        reduce(out.data(), [](T x) { return x; });
      }
      iterate(mTarget, mCepWork, thr, maxIter, false);
      synthesizeReduced(out, phase);
    }
    if (phase) mPhaseView.rebind(mPhase.data(), mPhase.size(), 1, mPhase.is_column());
    return mCepOrder;
  }

  void finishPhase(bool phase, int L) {
    if (!phase) {
      mPhase.clear();
      return;
    }
    mPhase.resize(L);
    mPhase.fill(T(0));
    mPhaseView.rebind(mPhase.data(), mPhase.size(), 1, mPhase.is_column());
  }

  // The starting target of M/2+1 bins from the full spectrum x: window maxima (with peak
  // refinement), scaled window means above the voiced fraction. level(x_i) is bin i's log:
  // x_i itself, or the floored log of an amplitude. A window's largest amplitude has its
  // largest log, the logarithm never decreasing (a NaN first value is the maximum of both), but
  // the refinement reads the first bin of the largest log, which a smaller amplitude of the
  // same log may hold: it runs on logs only.
  template <class Level>
  void reduce(T const* x, Level level) {
    const int N = mFullSize, L = N / 2 + 1;
    const int M = std::min(mDctSize, mReducedSize);
    const int D = N / M, h2 = D / 2, half = M / 2;
    mTarget.resize(half + 1);
    T* y = mTarget.data();
    y[0] = level(*std::max_element(x, x + h2 + 1));
    int h = half;
    if (mFlags & TENV_MEANAMPUNVOICED)
      h = std::max(1, std::min(static_cast<int>(std::nearbyint(half * mVoicedFraction)) + 1, half));
    if (mFlags & TENV_PEAKINTERP) {
      for (int k = 1; k < h; ++k) {
        const T* w = x + (k * D - h2 + 1);
        // The first holding the maximum; its neighbours may lie outside the window.
        const T* p = std::max_element(w, w + D);
        y[k] = level(*p);
        if (p[0] > p[-1] && p[0] > p[1]) y[k] = vertex(p[-1], p[0], p[1]);
      }
    } else if (h > 1) {
      // Only the values count: the windows from 1 on lie end to end.
      windowMaxima(x + (D - h2 + 1), D, h - 1, y + 1);
      for (int k = 1; k < h; ++k) y[k] = level(y[k]);
    }
    for (int k = h; k < half; ++k) {
      const T* w = x + (k * D - h2 + 1);
      T sum = 0;
      for (int i = 0; i < D; ++i) sum += level(w[i]);
      y[k] = static_cast<T>(1.1826898) * (sum / static_cast<T>(D));
    }
    y[half] = level(*std::max_element(x + (L - h2), x + L));
  }

  // The passes of the iteration on `target` (n_t bins) with `work` as the DCT buffer; on
  // the full grid mEnvGrid accumulates the envelope, on the reduced grid it keeps the
  // presmoothing pass's edge zones. mCepstrum ends as the last pass's unscaled cepstrum.
  void iterate(LorvekVector<T>& target, LorvekVector<T>& work, T thr, int maxIter, bool fullGrid) {
    const int nt = target.size();
    const int q = mCepOrder;
    const int P = (mFlags & TENV_PRESMOOTH) ? 2 : 1;
    const int f = std::max(mPresmoothFactor, 1);
    const bool lifter = mWindowMode != 0 && !mLifter.empty();
    int limit = nt;
    if ((mFlags & TENV_MEANAMPUNVOICED) && mVoicedFraction < 1)
      limit = std::max(0, std::min(nt, static_cast<int>(std::nearbyint(nt * mVoicedFraction))));
    // Edge zones of the reduced road's cross-fade; q < 1 has none.
    int K = 0;
    if (!fullGrid && q >= 1) K = std::min(2 * (nt - 1) / (f * q), nt - 1);
    PlanList* const plans = plansFor(nt - 1);
    for (int pass = 0; pass < P; ++pass) {
      mMaxDeviation = 1 + thr;
      int qp = q, stride = 1;
      const bool smoothing = P == 2 && pass == 0;
      if (smoothing) {
        copyValues(target, mSavedTarget);
        if (!fullGrid) mEnvGrid.resize(nt);
        qp = q / f;
        stride = f;
      } else if (P == 2) {
        if (fullGrid) crossFadeFull(target, thr);
        else
          crossFadeReduced(target, thr, K);
      }
      qp = std::min(qp, nt - 1);
      // The full-order pass reads the lifter itself; the strided one is kept until it changes.
      T const* passLifter = nullptr;
      if (lifter && stride == 1) passLifter = mLifter.data();
      else if (lifter) {
        if (mPassLifterFor != mLifterBuilt || mPassLifterStride != stride || mPassLifter.size() != qp + 1) {
          mPassLifter.resize(qp + 1);
          for (int k = 0; k <= qp; ++k) mPassLifter[k] = mLifter[k * stride];
          mPassLifterFor = mLifterBuilt;
          mPassLifterStride = stride;
        }
        passLifter = mPassLifter.data();
      }
      for (int it = 0; it < maxIter && (fullGrid ? (P - pass) * mMaxDeviation > thr : mMaxDeviation > thr); ++it) {
        work.resize(nt);
        // Without the acceleration factor's energies only the kept coefficients are read.
        const bool energies = it > 0 && !(mFlags & TENV_NOCTRL);
        dctInto(target.data(), work.data(), nt - 1, 1, plans, 0, energies ? 0 : qp + 1);
        T* c = work.data();
        T g = 1;
        if (energies) {
          const T low = sumSquares(c, 0, qp + 1), high = sumSquares(c, qp + 1, nt);
          g = (low + high) / std::max(low, static_cast<T>(1.1920929e-7));
          if (mFlags & TENV_CTRLSQRT) g = std::sqrt(g);
        }
        if (it == 0) mCepstrum.resize(qp + 1);
        liftAndAccumulate(c, passLifter, g, mCepstrum.data(), qp + 1, it == 0);
        dctInto(c, c, nt - 1, -1, plans, qp + 1);
        if (fullGrid) {
          if (it == 0) copyValues(work, mEnvGrid);
          else
            for (int j = 0; j < nt; ++j) mEnvGrid[j] += c[j];
        } else if (smoothing) {
          T* v = mEnvGrid.data();
          for (int j = 0; j <= K; ++j) v[j] = it == 0 ? c[j] : v[j] + c[j];
          for (int j = nt - 1 - K; j < nt; ++j) v[j] = it == 0 ? c[j] : v[j] + c[j];
        }
        T* t = target.data();
        mMaxDeviation = clampResidual(t, c, limit);
        if (it == 0) std::fill(t + limit, t + nt, T(0));  // stays zero: the clamp writes below limit
      }
    }
  }

 public:
  // The full-order pass's start on the reduced grid: the saved spectrum, raised linearly over
  // K bins towards the low-order envelope at an edge where that lies above it by more than thr.
  void crossFadeReduced(LorvekVector<T>& target, T thr, int K) { crossFadeEdges(target, thr, K, false); }

  // The same on the full grid, with quadratic weights over 2N/W bins (none without a window
  // length).
  void crossFadeFull(LorvekVector<T>& target, T thr) {
    crossFadeEdges(target, thr, mWindowLength > 0 ? 2 * mFullSize / mWindowLength : 0, true);
  }

 private:
  // target = mSavedTarget (A), blended with mEnvGrid (V) over the K+1 bins of each edge zone
  // (K clamped to the spectrum) where V lies above A by more than thr at the edge bin; A's
  // weight grows from 0 at the edge to 1 inside, linearly or quadratically.
  void crossFadeEdges(LorvekVector<T>& target, T thr, int K, bool quadratic) {
    const int nt = target.size();
    T const* A = mSavedTarget.data();
    T const* V = mEnvGrid.data();
    T* t = target.data();
    std::copy(A, A + nt, t);
    K = std::min(K, nt - 1);
    if (K <= 0) return;
    auto weight = [&](int i) {
      const T u = static_cast<T>(i) / static_cast<T>(K);
      return quadratic ? u * u : u;
    };
    if (V[0] > A[0] + thr)
      for (int i = 0; i <= K; ++i) {
        const T a = weight(i);
        t[i] = a * A[i] + (1 - a) * V[i];
      }
    if (V[nt - 1] > A[nt - 1] + thr)
      for (int i = 0; i <= K; ++i) {
        const int j = nt - 1 - K + i;
        const T a = weight(K - i);
        t[j] = a * A[j] + (1 - a) * V[j];
      }
  }

 private:
  // The envelope (and phase) on the reduced grid of S/2+1 points, then on the caller's L bins.
  void synthesizeReduced(LorvekVector<T>& out, bool phase) {
    const int S = mReducedSize, N = mFullSize, L = N / 2 + 1, half = S / 2;
    const int M = 2 * (mTarget.size() - 1);  // the iteration's grid
    const int R = S / M;
    const int q = mCepstrum.size() - 1;
    const T scale = T(2) / static_cast<T>(M);
    T* C = mCepstrum.data();
    if (R < 2) {
      if (!phase) {
        mEnvGrid.resize(half + 1);
        dctInto(C, mEnvGrid.data(), half, -1, plansFor(half), q + 1);
        scaleInPlace(C, q + 1, scale);
      } else {
        scaleInPlace(C, q + 1, scale);
        loadMinimumPhaseSequence(S, false);
        mEnvGrid.resize(2 * S);
        if (!::QLN_NAMESPACE::libfft::complexfft(mCepWork.data(), mEnvGrid.data(), S, 1, plansFor(S)))
          LorvekError("getTrueEnvL:: Error in complexfft");
        mEnvGrid.resize(S + 2);
      }
    } else if (!phase) {
      mEnvGrid.resize(half + 1);
      resizeZeroed(mCepWork, M);
      mFftWork.resize(R * M);  // S values: each shift's transform in a row of its own
      T* z = mCepWork.data();
      z[0] = 2 * C[0];
      for (int k = 1; k <= q; ++k) z[2 * k] = 2 * C[k];
      scaleInPlace(C, q + 1, scale);
      for (int j = 0; j < R; ++j) {
        if (j > 0) rotate(z, q, false);
        // The inverse reads its second argument and writes its first; row j holds the points
        // j, j + R, .. up to half.
        if (!::QLN_NAMESPACE::libfft::realfft(mFftWork.data() + j * M, z, M, -1, plansFor(M)))
          LorvekError("getTrueEnvL:: Error in realfft");
      }
      interleaveGrids(mFftWork.data(), M, R, half + 1, mEnvGrid.data());
    } else {
      mEnvGrid.resize(S + 2);
      mFftWork.resize(2 * M);
      scaleInPlace(C, q + 1, scale);
      loadMinimumPhaseSequence(M, true);
      T* z = mCepWork.data();
      for (int j = 0; j < R; ++j) {
        if (j > 0) rotate(z, q, true);
        if (!::QLN_NAMESPACE::libfft::complexfft(z, mFftWork.data(), M, 1, plansFor(M)))
          LorvekError("getTrueEnvL:: Error in complexfft");
        T* const e = mEnvGrid.data() + 2 * j;
        T const* const f = mFftWork.data();
        const int count = (half - j) / R + 1;
        for (int m = 0; m < count; ++m) {
          e[2 * R * m] = f[2 * m];
          e[2 * R * m + 1] = f[2 * m + 1];
        }
      }
    }

    const bool unwarp = (mFlags & TENV_MELLOG) && !(mFlags & TENV_KEEPWARPED);
    if (S >= N) {
      if (unwarp) createFreqVectors(L, true);
      transfer(out, phase, unwarp ? &mLinAxis : nullptr, unwarp ? &mWarpAxis : nullptr, L);
    } else {
      upsampleToBins(out, phase, L);
      if (unwarp) {
        lmel2lin(out, true);
        if (phase) lmel2lin(mPhase, true);
      }
    }
  }

  // mCepWork = (c_0, 2c_1, .., 2c_q, 0, ..) as n complex values (n = S or M).
  void loadMinimumPhaseSequence(int n, bool /*shifted*/) {
    resizeZeroed(mCepWork, 2 * n);
    T* z = mCepWork.data();
    T const* C = mCepstrum.data();
    const int q = mCepstrum.size() - 1;
    z[0] = C[0];
    for (int k = 1; k <= q; ++k) z[2 * k] = 2 * C[k];
  }

  // Complex values 1 .. q of z times the shift twiddles (conjugated for the forward road).
  void rotate(T* z, int q, bool conjugate) {
    for (int k = 1; k <= q; ++k) {
      const cplx<T> w = mShiftTwiddles[k];
      const T wi = conjugate ? -w.im : w.im;
      const T re = z[2 * k] * w.re - z[2 * k + 1] * wi;
      const T im = z[2 * k] * wi + z[2 * k + 1] * w.re;
      z[2 * k] = re;
      z[2 * k + 1] = im;
    }
  }

  // out (and mPhase) at every one of the L bins from mEnvGrid's points N/S bins apart.
  void upsampleToBins(LorvekVector<T>& out, bool phase, int L) {
    const int n = mReducedSize / 2 + 1, D = mFullSize / mReducedSize;
    out.resize(L);
    if (!phase) {
      mPhase.clear();
      upsampleReducedGrid(mEnvGrid.data(), 1, n, D, out.data());
      return;
    }
    mPhase.resize(L);
    upsampleReducedGrid(mEnvGrid.data(), 2, n, D, out.data());
    upsampleReducedGrid(mEnvGrid.data() + 1, 2, n, D, mPhase.data());
  }

  // out (and mPhase) from mEnvGrid: copied when it already has L points and no axis is given,
  // else interpolated from the points xin at the positions xout.
  void transfer(LorvekVector<T>& out, bool phase, LorvekVector<T> const* xin, LorvekVector<T> const* xout, int L) {
    const int n = phase ? mEnvGrid.size() / 2 : mEnvGrid.size();
    out.resize(L);
    if (!phase) {
      mPhase.clear();
      if (!xin) std::copy(mEnvGrid.begin(), mEnvGrid.begin() + L, out.begin());
      else
        base_algo::interp1m(*xin, mEnvGrid, *xout, out);
      return;
    }
    const VectorSlice<T> re(mEnvGrid.data(), n, 2), im(mEnvGrid.data() + 1, n, 2);
    mPhase.resize(L);
    if (!xin) {
      for (int i = 0; i < L; ++i) {
        out[i] = re[i];
        mPhase[i] = im[i];
      }
    } else {
      base_algo::interp1m(*xin, re, *xout, out);
      base_algo::interp1m(*xin, im, *xout, mPhase);
    }
  }

  // The full-grid road's output: the accumulated envelope, or with phase one real FFT of
  // size N of the minimum-phase sequence.
  void synthesizeFull(LorvekVector<T>& out, bool phase) {
    const int N = mFullSize, L = N / 2 + 1;
    T* C = mCepstrum.data();
    const int q = mCepstrum.size() - 1;
    const T scale = T(2) / static_cast<T>(N);
    scaleInPlace(C, q + 1, scale);
    const bool unwarp = (mFlags & TENV_MELLOG) && !(mFlags & TENV_KEEPWARPED);
    if (unwarp) createFreqVectors(L, true);
    if (!phase) {
      out.resize(L);
      mPhase.clear();
      if (unwarp) base_algo::interp1m(mLinAxis, mEnvGrid, mWarpAxis, out);
      else
        std::copy(mEnvGrid.begin(), mEnvGrid.begin() + L, out.begin());
      return;
    }
    mTarget.resize(2 * L);
    mTarget.fill(T(0));
    T* z = mTarget.data();
    z[0] = C[0];
    for (int k = 1; k <= q; ++k) z[k] = 2 * C[k];
    if (!::QLN_NAMESPACE::libfft::realfft(z, z, N, 1, plansFor(N))) LorvekError("realfft_vec:: Error in realfft");
    z[N] = z[1];
    z[1] = 0;
    z[N + 1] = 0;
    const VectorSlice<T> re(z, L, 2), im(z + 1, L, 2);
    out.resize(L);
    mPhase.resize(L);
    if (unwarp) {
      base_algo::interp1m(mLinAxis, re, mWarpAxis, out);
      base_algo::interp1m(mLinAxis, im, mWarpAxis, mPhase);
    } else {
      for (int i = 0; i < L; ++i) {
        out[i] = re[i];
        mPhase[i] = im[i];
      }
    }
  }
};

}  // namespace sig_proc
}  // namespace lorvek
