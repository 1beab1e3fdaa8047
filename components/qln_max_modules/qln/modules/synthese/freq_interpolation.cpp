// Frequency interpolation of the synthesis: the half-bin spectrum interpolation, the design
// of its kernel, and the window autocorrelations the shape-invariant delay search divides by.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "libfft/fft_vector_transforms.h"
#include "libfft/fft_window.h"
#include "libfft/polar_conversion.h"
#include "lorvek/lorvek_filter.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/safe_magnitude.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

template <class VIn, class VOut>
void Module_Synthese::freqInterpol2(LorvekVector<float> const& b, float g, VIn const& X, VOut& Y, int nMax) {
  using lorvek::sig_proc::filter_vec;
  using Slice = VectorSlice<cplx<float>>;
  using Range = VectorRange<cplx<float>>;
  int const L = b.size();
  int const N = X.size();
  if (L < 1 || N < L + 3 || nMax > N - 1)
    throw InternalError("Module_Synthese::freqInterpol2::",
                        "needs a kernel of L >= 1 taps, N >= L + 3 bins and a highest bin below N (L " +
                            std::to_string(L) + ", N " + std::to_string(N) + ", highest bin " + std::to_string(nMax) +
                            ")\n",
                        -1);

  // 1. Bins to the even positions. When X is Y (or shares its storage) the spread runs from
  // the top down, so that every bin is read before its place is overwritten.
  bool const inPlace = static_cast<void const*>(X.data()) == static_cast<void const*>(Y.data());
  Y.resize(2 * N);
  if (inPlace) {
    for (int k = N - 1; k >= 0; --k) {
      Y[2 * k] = Y[k];
      Y[2 * k + 1] = cplx<float>(0.0f, 0.0f);
    }
  } else {
    for (int k = 0; k < N; ++k) {
      Y[2 * k] = X[k];
      Y[2 * k + 1] = cplx<float>(0.0f, 0.0f);
    }
  }

  // 2. One filter state for the four passes, so they form one continuous filtering.
  mFilterState.clear();
  mFilterState.resize(L - 1);
  mMapSpec.resize(L + 2);
  cplx<float>* const yd = Y.data();
  Range scratch(mMapSpec.data(), L + 2);

  // 3. Bins -(L+2) .. -1, by conjugate symmetry.
  filter_vec(b, lorvek::Expression::conj(Slice(yd + 2 * (L + 2), L + 2, -2)), mFilterState, scratch);
  // 4. Bins 0 .. p-1.
  int const p = L / 2;
  filter_vec(b, Slice(yd, p, 2), mFilterState, scratch);
  int const e = 2 * (p - 1);
  // 5. Main pass: the outputs land on the half bins from Y[1] on.
  int const K = std::min(2 * N - 1, 2 * nMax);
  int const l = K < e + 2 ? 0 : ((K - e) / 2) * 2;
  Slice mainOut(yd + 1, l / 2, 2);
  filter_vec(b, Slice(yd + e + 2, l / 2, 2), mFilterState, mainOut);
  // 6. Run-out on zeros over the next odd positions.
  int const f = l - 1;
  int const R = std::min(f + 2 * L + 2, 2 * N - 1);
  int const c = R >= f + 2 ? (R - (f + 2)) / 2 + 1 : 0;
  mMapSpec.resize(c);
  mMapSpec.fill(cplx<float>(0.0f, 0.0f));
  Slice runOut(yd + f + 2, c, 2);
  filter_vec(b, mMapSpec, mFilterState, runOut);

  // 7. The gain covers only the bins taken from X.
  if (std::fabs(g - 1.0f) > 2.384185791015625e-07f && nMax >= 0)
    for (int k = 0; k <= nMax; ++k) {
      yd[2 * k].re *= g;
      yd[2 * k].im *= g;
    }
}

template void Module_Synthese::freqInterpol2(LorvekVector<float> const&, float, LorvekVector<cplx<float>> const&,
                                             LorvekVector<cplx<float>>&, int);
template void Module_Synthese::freqInterpol2(LorvekVector<float> const&, float, LorvekVectorDC<cplx<float>> const&,
                                             LorvekVector<cplx<float>>&, int);
template void Module_Synthese::freqInterpol2(LorvekVector<float> const&, float, LorvekVector<cplx<float>> const&,
                                             LorvekVectorDC<cplx<float>>&, int);
template void Module_Synthese::freqInterpol2(LorvekVector<float> const&, float, LorvekVectorDC<cplx<float>> const&,
                                             LorvekVectorDC<cplx<float>>&, int);

// The half-bin values of an n-point spectrum of a signal centred on time zero are those of
// its 2n-point spectrum; between the two lie the odd bins of the 2n-point spectrum of an
// n-sample rectangle centred on zero, S(k) = 2 sin(pi k/2) / sin(pi k/(2n)): the periodic
// sinc at half-bin offsets. Its even bins vanish, its odd bins give the taps, tapered by a
// Kaiser window so that a short kernel keeps the stop band near `attenuation` dB.
void Module_Synthese::create_freq_interpolator_kernel(int n, int, LorvekVector<float>& kernel, float& kernelNorm,
                                                      float attenuation, float transitionWidth) {
  mWork0.clear();
  mWork0.resize(n, 2.0f);
  mWork0.resize(2 * n, 0.0f);

  double const twoPi = 2.0 * M_PI;
  long c = std::lrint(static_cast<double>(attenuation - 8.0f) / 2.285 / static_cast<double>(transitionWidth) / twoPi);
  if (c % 2 == 0) ++c;
  if (((c - 1) / 2) % 2 == 0) c += 2;  // c = 3 mod 4: the taper has its samples 2i on the taps
  double const a21 = static_cast<double>(attenuation) - 21.0;
  float const beta = static_cast<float>(0.5842 * std::pow(a21, 0.4) + 0.07886 * a21);
  LorvekVector<float> taper(static_cast<int>(c), 0.0f);
  libfft_window::window<float>(lf_Kaiser, static_cast<int>(c), taper.data(), beta, nullptr, nullptr, nullptr, nullptr);

  libfft::realfft_vec(mWork0, 2 * n);
  mWork0[1] = 0.0f;
  float* const spec = mWork0.data();
  int const bins = std::min(static_cast<int>(c), n);  // a 2n-point spectrum has bins up to n
  libfft::phdetrendc(spec, spec + 2 * bins, spec, n, 2 * n, 1);

  int const f = c < 2 ? 0 : static_cast<int>((c + 1) / 4);
  kernel.resize(2 * f, 0.0f);
  for (int j = 0; j < f; ++j) {
    int const k = 2 * j + 1;
    float const s = k < bins ? spec[2 * k] : 0.0f;
    kernel[f + j] = s;
    kernel[f - 1 - j] = s;
  }
  float const scale = 1.0f / static_cast<float>(2 * n);
  for (int i = 0; i < 2 * f; ++i) kernel[i] = kernel[i] * taper[2 * i] * scale;
  kernelNorm = taper[static_cast<int>((c - 1) / 2)] * spec[0] * scale;
}

namespace {
float binMagnitude(float const* packed, int k) { return safeMagnitude(packed[2 * k], packed[2 * k + 1]); }

// Half-width in bins of a window's spectrum (packed, Nyquist slot cleared): the first
// local minimum after the first peak that lies below -60 dB of bin 0, the bin where the
// spectrum falls below -80 dB before any peak, or `limit`. Bin 1 is skipped.
int sideLobeHalfWidth(float const* packed, int limit) {
  float const m0 = binMagnitude(packed, 0);
  float const t60 = 0.001f * m0, t80 = 0.0001f * m0;
  if (limit < 2) return limit;
  float before = 0.0f, prev = m0, cur = binMagnitude(packed, 2);
  bool peakSeen = false;
  for (int i = 2;; ++i) {
    if (i > 2) {
      before = prev;
      prev = cur;
      cur = binMagnitude(packed, i);
    }
    if (prev > before && prev > cur) {
      peakSeen = true;
      if (prev < t60) {
        for (int j = i; j < limit; ++j)
          if (binMagnitude(packed, j - 1) > binMagnitude(packed, j) &&
              binMagnitude(packed, j) < binMagnitude(packed, j + 1))
            return j;
        return limit;
      }
    }
    if (!peakSeen && prev < t80) return i;
    if (i >= limit) return limit;
  }
}
}  // namespace

void Module_Synthese::create_freq_interpolator_kernel(int n, LorvekVector<float> const& window,
                                                      LorvekVector<float>& kernel) {
  int const L = window.size();
  mWork0.clear();
  mWork0.resize(n, 0.0f);
  for (int i = 0; i < std::min(L, n); ++i) mWork0[i] = window[i];
  libfft::realfft_vec(mWork0, n);
  mWork0[1] = 0.0f;
  float* const spec = mWork0.data();

  int const h = sideLobeHalfWidth(spec, n / 2 - 1);
  int const B = std::min(2 * h, n / 2);
  libfft::phdetrendc(spec, spec + 2 * (B / 2 + 1), spec, L, n, 1);

  int const c = (B + 1) / 2;
  kernel.resize(2 * c + 1, 0.0f);
  float const scale = 1.0f / static_cast<float>(n);
  for (int j = 0; j <= c; ++j) kernel[c + j] = kernel[c - j] = spec[2 * j] * scale;
}

void Module_Synthese::create_freq_interpolator_kernel(int n, LorvekVector<float> const& window,
                                                      LorvekVector<float>& kernel,
                                                      LorvekVector<float>& halfBinKernel) {
  int const L = window.size();
  mWork0.clear();
  mWork0.resize(2 * n, 0.0f);
  // The doubled window puts the 2n-point kernels on the scale of the n-point one.
  for (int i = 0; i < std::min(L, 2 * n); ++i) mWork0[i] = 2.0f * window[i];
  libfft::realfft_vec(mWork0, 2 * n);
  mWork0[1] = 0.0f;
  float* const spec = mWork0.data();

  int const h = sideLobeHalfWidth(spec, n - 1);
  int const B = std::min(2 * h, n / 2);
  libfft::phdetrendc(spec, spec + 2 * (B + 1), spec, L, 2 * n, 1);

  float const scale = 1.0f / static_cast<float>(2 * n);
  int const c = (B + 1) / 4;
  kernel.resize(2 * c + 1, 0.0f);
  for (int j = 0; j <= c; ++j) kernel[c + j] = kernel[c - j] = spec[4 * j] * scale;
  int const d = B >= 1 ? (B - 1) / 4 + 1 : 0;
  halfBinKernel.resize(2 * d, 0.0f);
  for (int j = 0; j < d; ++j) halfBinKernel[d + j] = halfBinKernel[d - 1 - j] = spec[2 * (2 * j + 1)] * scale;
}

// The kernel runs as an FIR filter along frequency over the conjugated bins K+2 .. 1 (the
// negative frequencies), then bins 0 .. m and c zeros; the output of input bin i lands on
// bin i - c, so each bin is read before the filter's lagging output overwrites it.
void Module_Synthese::freqInterpol1(LorvekVector<float> const& b, LorvekVector<cplx<float>> const& X,
                                    LorvekVector<cplx<float>>& Y, int lastBin) {
  using lorvek::sig_proc::filter_vec;
  using Slice = VectorSlice<cplx<float>>;
  using Range = VectorRange<cplx<float>>;
  int const K = b.size();
  int const n = X.size();
  if (K < 1 || n < K + 3)
    throw InternalError("Module_Synthese::freqInterpol1::",
                        "needs a kernel of K >= 1 taps and a spectrum of at least K + 3 bins (K " + std::to_string(K) +
                            ", " + std::to_string(n) + " bins)\n",
                        -1);
  if (static_cast<void const*>(X.data()) != static_cast<void const*>(Y.data())) Y = X;
  cplx<float>* const y = Y.data();
  cplx<float> const zero(0.0f, 0.0f);
  int const c = (K - 1) / 2;
  int const m = std::min(lastBin, n - 1);
  if (m < 0) {
    Y.fill(zero);
    return;
  }

  mFilterState.clear();
  mFilterState.resize(K - 1);
  mMapSpec.clear();
  mMapSpec.resize(K + 2, zero);
  cplx<float>* const scratch = mMapSpec.data();

  Range primed(scratch, K + 2);
  filter_vec(b, lorvek::Expression::conj(Slice(y + K + 2, K + 2, -1)), mFilterState, primed);
  // Bins 0 .. m: the first c outputs precede bin 0 and are discarded.
  int const lead = std::min(c, m + 1);
  Range leadOut(scratch, lead), mainOut(y, m + 1 - lead);
  filter_vec(b, Range(y, lead), mFilterState, leadOut);
  filter_vec(b, Range(y + lead, m + 1 - lead), mFilterState, mainOut);
  // c zeros past bin m complete the top c bins (fewer discarded first when m < c).
  std::fill(scratch, scratch + K + 2, zero);
  int const skip = std::max(0, c - 1 - m);
  Range skipOut(scratch + c, skip), tailOut(y + m + 1 - (c - skip), c - skip);
  filter_vec(b, Range(scratch, skip), mFilterState, skipOut);
  filter_vec(b, Range(scratch, c - skip), mFilterState, tailOut);
  for (int k = m + 1; k < n; ++k) y[k] = zero;
}

void Module_Synthese::normaliseAutoCorr(LorvekVector<float>& ac, LorvekVector<float>& inv, int iLo, int iHi) {
  int const size = ac.size();
  float const a0 = ac[0];
  for (float& v : ac) v /= a0;
  // A window whose autocorrelation reaches zero before iHi leaves no positive floor: the
  // smallest normal float bounds the weights instead of a division by zero or a sign flip.
  float const floor = std::max(ac[std::min(iHi, size - 1)], std::numeric_limits<float>::min());
  inv.resize(size, 0.0f);
  inv.set_column(ac.is_column());
  for (int i = 0; i < size; ++i) inv[i] = 1.0f / std::max(ac[i], floor);
  for (int i = std::max(iHi, 1); i <= size - iHi && i < size; ++i) inv[i] = 0.0f;
  for (int i = std::max(iLo, 1); i <= size - iLo && i < size; ++i) ac[i] = 0.0f;
}

void Module_Synthese::create_norm_vector() {
  int const W = windowCount();
  if (mWinAutoCorr.size() != W) mWinAutoCorr.resize(W, LorvekVector<float>());
  if (mWinAutoCorrInterp.size() != W) mWinAutoCorrInterp.resize(W, LorvekVector<float>());
  if (mWinAutoCorrInv.size() != W) mWinAutoCorrInv.resize(W, LorvekVector<float>());
  if (mWinAutoCorrInterpInv.size() != W) mWinAutoCorrInterpInv.resize(W, LorvekVector<float>());
  if (mFreqInterpKernels.size() != W) mFreqInterpKernels.resize(W, LorvekVector<float>());
  if (mFreqInterpKernelNorms.size() != W) mFreqInterpKernelNorms.resize(W, 0.0f);
  int const N = mFFTSize, S = mShapeInv;
  for (int w = 0; w < W; ++w) {
    LorvekVectorDC<float> const& win = windowSamples(w);
    int const L = win.size();
    int const m = std::min(L, N);

    // Plain pair: |X|^2 of the window, zero-extended to S-fold lag resolution.
    LorvekVector<float>& ac = mWinAutoCorr[w];
    ac.clear();
    ac.resize(N, 0.0f);
    for (int i = 0; i < m; ++i) ac[i] = win[i];
    libfft::realfft_vec(ac, N);
    if (S != 1) ac.resize(S * N, 0.0f);
    ac[1] = 0.0f;
    for (int k = 0; k < S * N / 2; ++k) {
      float const re = ac[2 * k], im = ac[2 * k + 1];
      ac[2 * k] = re * re + im * im;
      ac[2 * k + 1] = 0.0f;
    }
    libfft::realifft_vec(ac, S * N);
    int const iLo = static_cast<int>(mWinCorrLagFraction * S * L);
    int const iHi = static_cast<int>((mWinCorrLagFraction + 0.55) * S * L);
    normaliseAutoCorr(ac, mWinAutoCorrInv[w], iLo, iHi);

    // Interpolated pair: the spectrum of the centred window at half-bin spacing.
    create_freq_interpolator_kernel(N, L, mFreqInterpKernels[w], mFreqInterpKernelNorms[w], 60.0f, 0.07f);
    LorvekVector<cplx<float>> Y(N / 2, cplx<float>(0.0f, 0.0f));
    float* y = reinterpret_cast<float*>(Y.data());
    for (int i = 0; i < m; ++i) y[i] = win[i];
    libfft::realfft_vec(Y, N);
    y[1] = 0.0f;
    libfft::phdetrendc(y, y + N, y, L, N, 1);
    freqInterpol2(mFreqInterpKernels[w], mFreqInterpKernelNorms[w], Y, Y, N / 4);
    if (S != 1) Y.resize(S * N, cplx<float>(0.0f, 0.0f));
    LorvekVector<float>& aci = mWinAutoCorrInterp[w];
    aci.resize(2 * S * N, 0.0f);
    for (int k = 0; k < S * N; ++k) {
      aci[2 * k] = Y[k].re * Y[k].re + Y[k].im * Y[k].im;
      aci[2 * k + 1] = 0.0f;
    }
    libfft::realifft_vec(aci, 2 * S * N);
    normaliseAutoCorr(aci, mWinAutoCorrInterpInv[w], iLo, iHi);
  }
}


QLN_END_NAMESPACE
