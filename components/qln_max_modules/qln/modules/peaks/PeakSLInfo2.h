// Peak-shape model of one analysis window: the complex main lobe of a steady sinusoid and of
// linear chirps on a zero-padded grid, and the bias-corrected three-bin sinusoid estimator.
// Held per window by the engine instance, built at connection and read-only afterwards.
#pragma once

#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct fft_list_s;

template <class T>
class PeakSLInfo2 {
 public:
  PeakSLInfo2() = default;
  PeakSLInfo2(PeakSLInfo2 const&) = delete;
  PeakSLInfo2& operator=(PeakSLInfo2 const&) = delete;
  virtual ~PeakSLInfo2() = default;

  // Builds the slope templates of `window` on a grid of modelFftSize points (zeroPad times
  // the analysis FFT size). A repeated request returns at once; another model size is an
  // error. plans: the plan list of the double complex transform, null for the global one.
  void init(LorvekVectorDC<T> const& window, int modelFftSize, int zeroPad, int windowType, int templateCount,
            double maxSlope, double windowParam, fft_list_s* plans);
  // The estimator's correction coefficients of the window type; refuses types without one.
  void initBiasCorrection(int windowType, double windowParam);

  // The spectrum of a peak centred on a bin, at the bin offsets from, from + 1, ... (as many
  // as out holds); slope >= 0 is a rising frequency. Offsets beyond the model give 0.
  VectorRange<cplx<T>>& getPeakCplx(double slope, int from, int to, VectorRange<cplx<T>>& out) const;
  // The same for a peak whose centre lies pos (fractional) bins above the bin of offset 0.
  VectorRange<cplx<T>>& getPeakCplx(double slope, double pos, int from, int to, VectorRange<cplx<T>>& out) const;

  // A sinusoid from the log amplitudes and phases (window-centre reference) of bins bin - 1,
  // bin, bin + 1: frequency in cycles per sample (also the result), phase, linear amplitude
  // and slope.
  double getAbeSmithEst(double la_m, double la_0, double la_p, double ph_m, double ph_0, double ph_p, int bin,
                        double& freq, double& phase, double& amp, double& slope) const;
  // The estimator on the log-amplitude parabola A2 x^2 + A1 x + A0 and the phase parabola
  // P2 x^2 + P1 x + P0, x in radians from the centre bin; offset in radians.
  void abesmith(double A2, double A1, double A0, double P2, double P1, double P0, double zeroPad, double& amp,
                double& offset, double& chirp, double& phase) const;

  int mCenterBin = 0;                              // modelFftSize / 4
  LorvekVectorDC<cplx<double>> mModelSpec;         // work buffer of init
  LorvekVectorDC<cplx<double>> mChirp;             // work buffer of init
  std::vector<LorvekVectorDC<cplx<T>>> mTemplates;  // one per slope step, modelFftSize / 2 + 1 bins
  double mSlopeStep = 0.0;
  double mMaxSlope = 0.0;
  LorvekVectorDC<double> mBiasCoeffs;  // C0..C8, or empty
  int mWindowSize = 0;
  int mWindowType = -1;
  int mZeroPad = 1;
  double mRadPerBin = 0.0;  // 2 pi zeroPad / modelFftSize

 private:
  // The template value at sample index b for |slope| (interpolated between slope steps).
  cplx<T> sample(int i0, int i1, double x, int b) const;
};

extern template class PeakSLInfo2<float>;

QLN_END_NAMESPACE
