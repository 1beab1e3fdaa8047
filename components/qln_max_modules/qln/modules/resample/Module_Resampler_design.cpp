// The resampler's filter design: the Kaiser parameters, the 21 polyphase kernel tables
// from the lowest to the highest cut-off, the choice of a table, and the per-segment law.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "lorvek/lorvek_basic_ops.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/resample/Module_Resampler.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kPi = 3.14159265358979323846;
// Beyond this many taps each side the table memory and the per-sample cost stop being
// reasonable; the attenuation gives way instead.
constexpr int kMaxTwoN = 8000;
// Shared by every resampler of the process: the overrun is a design limit, not a per-instance
// event, and one line in the log says it.
std::atomic<bool> gFilterOverrunWarned{false};
}  // namespace

// Kaiser's estimates: L from the attenuation so that the linear interpolation between phases
// stays below the stop band, beta from the attenuation, N from the transition width.
KaiserDesign designKaiserLowpass(double stopAtt, float transWidth) {
  KaiserDesign d{};
  for (double A = stopAtt;; A -= 6.0) {
    int L = static_cast<int>(std::floor(std::pow(10.0, A / 40.0) + 1.0)) / 2;
    if (L % 2 == 0) ++L;
    double beta = 0.0;
    if (A >= 50.0)
      beta = 0.1102 * (A - 8.7);
    else if (A >= 21.0)
      beta = 0.5842 * std::pow(A - 21.0, 0.4) + 0.07886 * (A - 21.0);
    double const halfLength = std::ceil((A - 8.0) / 2.285 / transWidth * 0.5);
    int const N = halfLength <= kMaxHalfLength ? static_cast<int>(halfLength) : kMaxHalfLength + 1;
    d = KaiserDesign{A, beta, N, L};
    // A design of 10 dB or less would filter nothing: the last one stays, whatever its length.
    if (2 * N <= kMaxTwoN || A - 6.0 <= 10.0) return d;
  }
}

void Module_Resampler::setup_convolution_kernels() {
  int const N = mHalfLength, L = mFilterOver, rowLen = rowLength();
  mMaxThetaCut = kPi;
  mMinThetaCut = std::min(1.0, mMinRate / mInRate) * kPi;
  mThetaStep = kPi - mMinThetaCut > 1.3951473992034527e-14 ? (kPi - mMinThetaCut) / 20.0 : 0.0;

  size_t const S = static_cast<size_t>(L) * rowLen;
  try {
    mKernelMemory.reset(new float[kTableCount * S]());
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "resampler::setup_convolution_kernels", e.what());
  }
  for (int k = 0; k < kTableCount; ++k) mKernels[k] = mKernelMemory.get() + k * S;

  // The channels of a handle design the same tables: the first designs, the others copy.
  Module_Resampler const* const alike = mGlobals ? mGlobals->mResamplerDesign : nullptr;
  if (alike && alike != this && alike->sameDesign(*this)) {
    mWindow = alike->mWindow;
    std::memcpy(mKernelMemory.get(), alike->mKernelMemory.get(), kTableCount * S * sizeof(float));
    return;
  }
  int const taps = (2 * N + 1) * L;
  int const c = N * L + (L - 1) / 2;  // centre tap
  mWindow.init(lf_Kaiser, taps, static_cast<float>(mKaiserBeta));
  float const* w = mWindow.window().data();
  LorvekVector<float> proto(taps, 0.0f);
  float* h = proto.data();

  for (int k = 0; k < kTableCount; ++k) {
    float* table = mKernels[k];
    // Without transposition only the table of the fixed rate is read.
    if (!mTranspose && k >= 2) {
      std::memcpy(table, mKernels[0], S * sizeof(float));
      continue;
    }
    float const cut = static_cast<float>(mMinThetaCut - mTransWidth / 2.0 + k * mThetaStep);
    float const fL = static_cast<float>(L), fPi = static_cast<float>(kPi);
    double sum = 0.0;  // summed wide, so the normalisation does not depend on the tap count
    for (int x = 1; x <= c; ++x) {
      float const t = static_cast<float>(x) / fL;
      float v = std::sin(cut * t) * w[c + x] / (fPi * t);
      if (std::fabs(v) <= 1.1754944e-38f) v = 0.0f;
      h[c - x] = h[c + x] = v;
      sum += v;
    }
    h[c] = cut * w[c] / fPi;
    float const scale = static_cast<float>(L / (h[c] + 2.0 * sum));
    // Entry (r, m) is the tap (m - N - 1) L + r from the centre: row r is phase r / L.
    for (int r = 0; r < L; ++r)
      for (int m = 0; m < rowLen; ++m) {
        int const j = m * L + r - (L + 1) / 2;
        table[r * rowLen + m] = j >= 0 && j < taps ? h[j] * scale : 0.0f;
      }
  }
  if (mGlobals) mGlobals->mResamplerDesign = this;
}

bool Module_Resampler::sameDesign(Module_Resampler const& o) const {
  return mKernelMemory && mHalfLength == o.mHalfLength && mFilterOver == o.mFilterOver &&
         mKaiserBeta == o.mKaiserBeta && mMinThetaCut == o.mMinThetaCut && mThetaStep == o.mThetaStep &&
         mTransWidth == o.mTransWidth && mTranspose == o.mTranspose;
}

int Module_Resampler::get_antialiasing_filter(double rate) {
  if (mThetaStep <= 0.0) return 0;
  // At or above the input rate the highest table, without trusting the division to land
  // exactly on 20.
  if (!(rate < mInRate)) return kTableCount - 1;
  double const q = std::trunc((kPi * rate / mInRate - mMinThetaCut) / mThetaStep);
  if (!(q > 0.0)) return 0;
  if (q <= kTableCount - 1) return static_cast<int>(q);
  // The key holds a blank and a newline, so it can be no catalogue entry: printed as it is.
  if (!gFilterOverrunWarned.exchange(true))
    ComplexWarning("\n*** WARNING: %s\n", "resampler: antialiasing filter overrun\n");
  return kTableCount - 1;
}

void Module_Resampler::set_resampling_parameters_abc() {
  SegInfo const& s = *mSegments.front();
  double const len = s.mEnd - s.mBegin;
  mResC = s.mBegin;
  mResA = 0.0;
  bool const empty = len < 2.220446049250313e-16;
  if (!mTranspose) {
    mResB = empty ? 0.0 : mInRate / mNominalRate;
    mSegOutLen = empty ? len : len / mResB;
    return;
  }
  LorvekVectorDC<double> const& v = s.mHeader.mTransposition;
  double const vmax = max_elem(v);  // raises for an empty vector
  double const toOut = mNewRate > 0.0 ? mInRate / mNewRate : 1.0;
  double const b0 = v[0] * toOut, b1 = v[v.size() - 1] * toOut;
  if (empty) {
    mResB = 0.0;
    mSegOutLen = len;
  } else {
    // The step b0 + A (2k + 1) glides from b0 to b1 and reads len samples in 2 len / (b0 + b1) outputs.
    mResB = b0;
    mResA = (b1 * b1 - b0 * b0) / (4.0 * len);
    mSegOutLen = 2.0 * len / (b0 + b1);
  }
  mFilterRate = (mNewRate > 0.0 ? mNewRate : mInRate) / vmax;
}

QLN_END_NAMESPACE
