// The peak-shape model's templates, their sampling at any bin position and slope, and the
// bias-corrected three-bin sinusoid estimator.
#include "qln/modules/peaks/PeakSLInfo2.h"

#include <cmath>
#include <cstdio>

#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"

// Models the spectral peak of a windowed sinusoid whose frequency moves linearly, and estimates
// such a sinusoid from three bins. init must come first: it computes one oversampled template per
// slope step and selects the bias coefficients for the window type. Both getPeakCplx overloads
// then read the templates through sample, which blends neighbouring slopes, while getAbeSmithEst
// fits parabolas to log amplitude and phase and passes them to abesmith. The zero padding and bin
// width set by init link the two sides.
QLN_BEGIN_NAMESPACE

namespace {

// Phases wrapped in single precision, as every phase of the system.
double wrapPhase(double x) {
  // Subtracts the nearest whole number of turns, leaving about -pi to pi: 4.0 is 0.64 turns,
  // rounds to 1 and becomes -2.28.
  float const p = static_cast<float>(x);
  return p - std::nearbyint(p * 0.15915494f) * 6.2831855f;
}

// The correction coefficients C0..C8 of the estimator per window type.
constexpr double kHanning[9] = {0.995354, 0.169257, 1.393056, 0.442406, -0.71798, -0.25162, 0.177511, 0.15812, -0.503299};
constexpr double kHamming[9] = {0.995258, 0.132051, 1.28509, 0.343335, -0.779015, -0.234583, 0.186698, 0.197343, -0.502182};
constexpr double kBlackman[9] = {0.997809, 0.103745, 1.210194, 0.230884, -0.826779, -0.24622, 0.202421, 0.183014, -0.499939};

}  // namespace

template <class T>
void PeakSLInfo2<T>::init(LorvekVectorDC<T> const& window, int modelFftSize, int zeroPad, int windowType,
                          int templateCount, double maxSlope, double windowParam, fft_list_s* plans) {
  int const L = window.size();
  int const M = modelFftSize;
  // These two are set before the early return, so they follow each call even when the templates
  // are kept.
  mZeroPad = zeroPad;
  mRadPerBin = zeroPad * 2 * M_PI / M;
  // Recovers the transform size from the M/2+1 bins of a template: 2049 bins give 4096. -1 means
  // that nothing has been built yet.
  int const modelSize = mTemplates.empty() ? -1 : 2 * mTemplates[0].size() - 2;
  // A zero slope step never takes this exit, so a model without slopes is rebuilt at each call.
  if (mSlopeStep != 0 && L == mWindowSize && windowType == mWindowType && std::fabs(maxSlope) == mMaxSlope &&
      modelSize == M)
    return;
  if (!mTemplates.empty() && modelSize != M) {
    std::fprintf(stderr, "fftSize %d  window.size() %d windowType %d \n", M, L, windowType);
    throw lorvek::error("PeakSLInfo2::init:: reinit of fftSize  should not happen \n");
  }
  mMaxSlope = std::fabs(maxSlope);
  mWindowSize = L;
  // Has to follow the comparison above, as it overwrites mWindowType; an unsupported window throws
  // here before any template is touched.
  initBiasCorrection(windowType, windowParam);
  // The chirp below is centred on a quarter of the sampling rate. This puts the peak in the middle
  // of the half spectrum, bin 1024 of 0 to 2048 for M = 4096, with room for both flanks.
  mCenterBin = M / 4;
  // At least one template: a count of 0 would leave nothing to sample.
  int const count = std::max(templateCount, 1);
  if (static_cast<int>(mTemplates.size()) != count) mTemplates.resize(count);
  if (mModelSpec.size() != M) mModelSpec.resize(M);
  if (mChirp.size() != L) mChirp.resize(L);
  // Template i stands for slope i * mSlopeStep, so the maximum itself has none: a maximum of 10
  // with 5 templates gives 0, 2, 4, 6 and 8.
  mSlopeStep = mMaxSlope / count;
  // With a zero step the templates would all be equal, and the readers then use index 0 only.
  int const built = mSlopeStep == 0 ? 1 : count;

  float sum = 0.0f;
  for (int n = 0; n < L; ++n) sum += window[n];
  // Scales the window to a sum of 1, so that the template without slope peaks at 1.
  double const norm = 1.0 / sum;
  double const c = 0.5 * (L - 1);
  for (int i = 0; i < built; ++i) {
    double const s = i * mSlopeStep / L;
    // From the first to the last sample the frequency falls by s cycles per sample. The test
    // avoids dividing by zero for a window of one sample.
    double const bend = L > 1 ? M_PI * s / (L - 1) : 0.0;
    for (int n = 0; n < L; ++n) {
      double const t = n - c;
      double const phase = 0.5 * M_PI * t - bend * t * t;
      mChirp[n] = cplx<double>(std::cos(phase), std::sin(phase));
    }
    // A window longer than the model transform is folded onto it: the transform then still
    // samples the windowed chirp's spectrum at the model's bins.
    for (int n = 0; n < M; ++n) mModelSpec[n] = cplx<double>();
    for (int n = 0; n < L; ++n) mModelSpec[n % M] += mChirp[n] * (window[n] * norm);
    double* spec = reinterpret_cast<double*>(mModelSpec.data());
    if (!libfft::complexfft(spec, spec, M, 1, plans)) throw lorvek::error("fft_vec:: Error in complexfft");
    int const bins = M / 2 + 1;
    libfft::phdetrendc(spec, spec + 2 * bins, spec, L, M, 1);
    LorvekVectorDC<cplx<T>>& tpl = mTemplates[i];
    tpl.resize(bins);
    for (int k = 0; k < bins; ++k) tpl[k] = cplx<T>(static_cast<T>(mModelSpec[k].re), static_cast<T>(mModelSpec[k].im));
  }
}

template <class T>
void PeakSLInfo2<T>::initBiasCorrection(int windowType, double windowParam) {
  if (windowType == mWindowType) return;
  mWindowType = windowType;
  // A null table means that the type has no coefficients here; only type 4 can then go on, without
  // them.
  double const* table = windowType == 2 ? kHanning : windowType == 3 ? kHamming : windowType == 6 ? kBlackman : nullptr;
  if (table) {
    mBiasCoeffs.resize(9);
    for (int i = 0; i < 9; ++i) mBiasCoeffs[i] = table[i];
    return;
  }
  // An empty vector is the signal for abesmith to use its uncorrected formulas.
  mBiasCoeffs.clear();
  if (windowType == 4) {
    // Tolerance around three parameters: 7.05 is accepted, 7.5 throws.
    if (std::fabs(windowParam - 7) < 0.1 || std::fabs(windowParam - 8) < 0.1 || std::fabs(windowParam - 9) < 0.1) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "PeakSLInfo2::initBiasCorrection :: Error ::gaussian window with parameter %f is not supported for "
                  "this analysis mode\n",
                  windowParam);
    throw lorvek::error(text);
  }
  throw lorvek::error(
      "PeakSLInfo2:: initBiasCorrection :: Error ::selected window type is not supported for this anaysis mode\n");
}

template <class T>
cplx<T> PeakSLInfo2<T>::sample(int i0, int i1, double x, int b) const {
  int const n = static_cast<int>(mTemplates.size());
  // Slopes beyond the last template use that template unblended: with templates 0 to 4, x = 4.5
  // gives i1 = 5 and reads template 4.
  if (i1 >= n) {
    LorvekVectorDC<cplx<T>> const& last = mTemplates[n - 1];
    return b >= 0 && b < last.size() ? last[b] : cplx<T>();
  }
  LorvekVectorDC<cplx<T>> const& a = mTemplates[i0];
  if (b < 0 || b >= a.size()) return cplx<T>();
  // For a whole x both weights below would be 0, so the template is returned directly. For x =
  // 2.25 the weights are 0.75 and 0.25.
  if (i0 == i1) return a[b];
  LorvekVectorDC<cplx<T>> const& z = mTemplates[i1];
  return a[b] * static_cast<T>(i1 - x) + z[b] * static_cast<T>(x - i0);
}

template <class T>
VectorRange<cplx<T>>& PeakSLInfo2<T>::getPeakCplx(double slope, int from, int, VectorRange<cplx<T>>& out) const {
  int const k = mZeroPad;
  if (k == 0) throw lorvek::error("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  double const x = mSlopeStep > 0 ? std::fabs(slope) / mSlopeStep : 0.0;
  int const i0 = static_cast<int>(std::floor(x)), i1 = static_cast<int>(std::ceil(x));
  // Templates exist for one sweep direction; the other is obtained by conjugation, here for slopes
  // of zero and above.
  T const conj = slope >= 0 ? T(-1) : T(1);
  for (int m = 0; m < out.size(); ++m) {
    cplx<T> v = sample(i0, i1, x, (from + m) * k + mCenterBin);
    v.im *= conj;
    out[m] = v;
  }
  return out;
}

template <class T>
VectorRange<cplx<T>>& PeakSLInfo2<T>::getPeakCplx(double slope, double pos, int from, int,
                                                  VectorRange<cplx<T>>& out) const {
  int const k = mZeroPad;
  if (k == 0) throw lorvek::error("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  // The peak position in model bins is split into a whole shift and a remainder. For k = 4 and pos
  // = 10.3, P is 41.2, r 41 and f 0.2; with the centre at 1024, bin 10 gives b = 1023 and blends
  // 0.2 of bin 1022 with 0.8 of bin 1023, which is position 1022.8.
  double const P = k * pos;
  double const r = std::nearbyint(P);
  double const f = P - r;
  int const shift = mCenterBin - static_cast<int>(r);
  double const x = mSlopeStep > 0 ? std::fabs(slope) / mSlopeStep : 0.0;
  int const i0 = static_cast<int>(std::floor(x)), i1 = static_cast<int>(std::ceil(x));
  T const conj = slope >= 0 ? T(-1) : T(1);
  T const w = static_cast<T>(f);
  for (int m = 0; m < out.size(); ++m) {
    int const b = (from + m) * k + shift;
    cplx<T> v;
    if (f > 0)
      v = sample(i0, i1, x, b - 1) * w + sample(i0, i1, x, b) * (T(1) - w);
    else if (f < 0)
      v = sample(i0, i1, x, b) * (T(1) + w) + sample(i0, i1, x, b + 1) * (-w);
    else
      v = sample(i0, i1, x, b);
    v.im *= conj;
    out[m] = v;
  }
  return out;
}

template <class T>
double PeakSLInfo2<T>::getAbeSmithEst(double la_m, double la_0, double la_p, double ph_m, double ph_0, double ph_p,
                                      int bin, double& freq, double& phase, double& amp, double& slope) const {
  double const h = mRadPerBin;
  // Brings the neighbours' phases within half a turn of the centre, or the parabola would see
  // false jumps: for ph_0 = 3 and ph_m = -3 the difference -6 wraps to 0.28, giving 3.28.
  double const phm = ph_0 + wrapPhase(ph_m - ph_0);
  double const php = ph_0 + wrapPhase(ph_p - ph_0);
  // Parabolas through the three points at -h, 0 and h; the amplitudes must be natural logarithms,
  // since abesmith applies exp.
  double const A2 = (la_m + la_p - 2 * la_0) / (2 * h * h), A1 = (la_p - la_m) / (2 * h), A0 = la_0;
  double const P2 = (phm + php - 2 * ph_0) / (2 * h * h), P1 = (php - phm) / (2 * h), P0 = ph_0;
  double offset = 0, chirp = 0;
  abesmith(A2, A1, A0, P2, P1, P0, 1.0, amp, offset, chirp, phase);
  // A phase of chirp * t * t changes frequency by 2 * chirp * L radians per sample over L samples,
  // which is this value in cycles per sample.
  slope = mWindowSize * chirp / M_PI;
  int const M = mTemplates.empty() ? -1 : 2 * mTemplates[0].size() - 2;
  // Converts the offset from radians to bins and the sum to cycles per sample: bin 100.25 of a
  // 1024-point analysis gives about 0.0979.
  freq = (bin + offset / h) / (static_cast<double>(M) / mZeroPad);
  return freq;
}

template <class T>
void PeakSLInfo2<T>::abesmith(double A2, double A1, double A0, double P2, double P1, double P0, double Z, double& amp,
                              double& offset, double& chirp, double& phase) const {
  // Without a clear maximum the vertex and p below would be meaningless or divide by zero, so the
  // centre bin's own values are returned. The negated test also catches NaN.
  if (!(A2 < -1.1920928955078125e-7)) {
    chirp = 0;
    amp = std::exp(A0);
    offset = 0;
    phase = P0;
    return;
  }
  double const D = 4 * (A2 * A2 + P2 * P2);
  // For a Gaussian window the signal is taken as exp(q * t - p * t * t) with phase r * t * t. p
  // and r come from the two curvatures, and q, the rate of amplitude change, from the phase slope
  // at the vertex d0.
  double const p = -A2 / D, r = -P2 / D;
  double const d0 = -A1 / (2 * A2);
  double const q = -2 * p * (2 * P2 * d0 + P1);
  double const L0 = A0 + A1 * d0 + A2 * d0 * d0;
  double const F0 = P0 + P1 * d0 + P2 * d0 * d0;
  if (mBiasCoeffs.size() < 9) {
    chirp = r;
    amp = std::exp(L0 - q * q / (4 * p) + 0.25 * std::log(1 + (r / p) * (r / p)));
    offset = d0 - r * q / p;
    phase = F0 + q * q * r / (4 * p * p) - 0.5 * std::atan(r / p);
  } else {
    double const* C = mBiasCoeffs.data();
    double const zd = Z * d0;
    double const s = (C[0] + C[1] * zd * zd) * q;
    // The corrected chirp is needed first: amplitude, offset and phase below are computed from it,
    // not from r.
    chirp = C[2] * r + C[3] * zd * q;
    amp = std::exp(L0 + C[5] * s * s / p + C[6] * std::log(1 + (chirp / p) * (chirp / p)));
    offset = d0 + C[4] * s * chirp / p;
    phase = F0 + C[7] * s * s * chirp / (p * p) + C[8] * std::atan(chirp / p);
  }
  phase = wrapPhase(phase);
}

// The member definitions live in this source file, so only float is available to other code.
template class PeakSLInfo2<float>;

QLN_END_NAMESPACE
