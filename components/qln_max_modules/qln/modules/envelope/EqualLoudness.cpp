// The equal-loudness table of ISO 226:2003 (Table 1, with the 20 Hz row repeated at
// 18000 Hz so the contours rise again towards the top) and the per-bin weights at a level.
#include "qln/modules/envelope/EqualLoudness.h"

#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_basic_ops.h"
#include "lorvek/lorvek_interp.h"

QLN_BEGIN_NAMESPACE

namespace {
struct ContourRow {
  double f;       // Hz
  double alphaF;  // exponent of loudness perception
  double LU;      // dB
  double TF;      // dB
};

constexpr ContourRow kContours[EqualLoudness<float>::kRows] = {
    {20, 0.532, -31.6, 78.5},
    {25, 0.506, -27.2, 68.7},
    {31.5, 0.480, -23.0, 59.5},
    {40, 0.455, -19.1, 51.1},
    {50, 0.432, -15.9, 44.0},
    {63, 0.409, -13.0, 37.5},
    {80, 0.387, -10.3, 31.5},
    {100, 0.367, -8.1, 26.5},
    {125, 0.349, -6.2, 22.1},
    {160, 0.330, -4.5, 17.9},
    {200, 0.315, -3.1, 14.4},
    {250, 0.301, -2.0, 11.4},
    {315, 0.288, -1.1, 8.6},
    {400, 0.276, -0.4, 6.2},
    {500, 0.267, 0.0, 4.4},
    {630, 0.259, 0.3, 3.0},
    {800, 0.253, 0.5, 2.2},
    {1000, 0.250, 0.0, 2.4},
    {1250, 0.246, -2.7, 3.5},
    {1600, 0.244, -4.1, 1.7},
    {2000, 0.243, -1.0, -1.3},
    {2500, 0.243, 1.7, -4.2},
    {3150, 0.243, 2.5, -6.0},
    {4000, 0.242, 1.2, -5.4},
    {5000, 0.242, -2.1, -1.5},
    {6300, 0.245, -7.1, 6.0},
    {8000, 0.254, -11.2, 12.6},
    {10000, 0.271, -10.7, 13.9},
    {12500, 0.301, -3.1, 12.3},
    {18000, 0.532, -31.6, 78.5},
};
}  // namespace

template <class T>
EqualLoudness<T>::EqualLoudness() {
  for (LorvekVector<T>* v : {&mFreqs, &mAlphaF, &mLU, &mTF}) v->reserve(kRows);
  for (ContourRow const& r : kContours) {
    mFreqs.push_back(static_cast<T>(r.f));
    mAlphaF.push_back(static_cast<T>(r.alphaF));
    mLU.push_back(static_cast<T>(r.LU));
    mTF.push_back(static_cast<T>(r.TF));
  }
}

template <class T>
void EqualLoudness<T>::setWeights(int nBins, T binHz, T level, bool normalise) {
  T const L = std::isnan(level) ? T(0) : std::clamp(level, T(0), T(90));
  mLevel = L;
  // ISO 226:2003, clause 4.1: the sound pressure level of a pure tone of loudness level L,
  //   A_f = (0.4 * 10^((T_f + L_U) / 10 - 9))^alpha_f + 0.00447 * (10^(0.025 L) - 1.15)
  //   L_p = (10 / alpha_f) * log10(A_f) - L_U + 94
  mAF.resize(kRows);
  mLp.resize(kRows);
  T const levelTerm = T(4.47e-3) * (std::pow(T(10), T(0.025) * L) - T(1.15));
  for (int i = 0; i < kRows; ++i) {
    T const a = mAlphaF[i];
    mAF[i] = std::pow(T(0.4) * std::pow(T(10), (mTF[i] + mLU[i]) / T(10) - T(9)), a) + levelTerm;
    mLp[i] = (T(10) / a) * std::log10(mAF[i]) - mLU[i] + T(94);
  }

  // Level per bin, linear in Hz between the contour rows and held beyond them.
  mAmpWeights.resize(nBins);
  for (int k = 0; k < mAmpWeights.size(); ++k) {
    T lp = T(0);
    mAmpWeights[k] = lorvek::base_algo::interp1m(mFreqs, mLp, static_cast<T>(k) * binHz, lp);
  }
  T const quietest = -lorvek::max_elem(-mAmpWeights);
  for (T& w : mAmpWeights) w = std::pow(T(10), (quietest - w) / T(20));
  mPowWeights.resize(mAmpWeights.size());
  for (int k = 0; k < mAmpWeights.size(); ++k) mPowWeights[k] = mAmpWeights[k] * mAmpWeights[k];
  if (normalise) {
    for (LorvekVector<T>* v : {&mPowWeights, &mAmpWeights}) {
      T sum = T(0);
      for (T w : *v) sum += w;
      for (T& w : *v) w /= sum;
    }
  }
}

template class EqualLoudness<float>;

QLN_END_NAMESPACE
