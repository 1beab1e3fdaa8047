// Harmonic extraction: the partials of one magnitude spectrum at the harmonics of an f0, as
// interpolated peaks where a peak lies near k*f0 and as the nominal bin where none does.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class EstimHarmonicsData {
 public:
  // Room for n + 1 entries in every vector, lengths unchanged.
  void reserve(int n) {
    mPeakAmps.reserve(n + 1);
    mPeakPhases.reserve(n + 1);
    mPeakFreqs.reserve(n + 1);
    mPeakFlags.reserve(n + 1);
    mHarmToPeak.reserve(n + 1);
  }

  // Harmonics 0 (DC) .. L of f0 in a spectrum of N/2 + 1 bins, as complex values (peak
  // amplitude at the mean phase of the peak's bins). validRun: how many harmonics 1, 2, ...
  // in a row have a peak whose mask byte is set. Returns the number of harmonics (L + 1).
  int getHarmonics(VectorSlice<float> const& amp, VectorSlice<float> const& pha, LorvekVectorDC<unsigned char> const& mask,
                   float sr, float f0, int& validRun, LorvekVector<cplx<float>>& harmonics);
  // The same harmonics as amplitudes and frequencies in Hz.
  int getHarmonics(VectorSlice<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                   LorvekVector<double>& freqs);
  int getHarmonics(LorvekVectorDC<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                   LorvekVector<double>& freqs);

  // Peaks of bins start + 1 .. end - 3 (interpolated amplitudes and frequencies, the mask
  // byte at each interpolation window's first bin); returns their number.
  int findPicsL(VectorSlice<float> const& amp, LorvekVectorDC<unsigned char> const& mask, float sr, int start, int end,
                int N, float threshold);
  int detectSpectralPeaks(VectorSlice<float> const& amp, VectorSlice<float> const* pha,
                          LorvekVectorDC<unsigned char> const& mask, float sr, int N, float threshold);
  // Phase of every peak: the magnitude-weighted mean of its bin's and its neighbours' phases.
  void findPhase(VectorSlice<float> const& pha, VectorSlice<float> const& amp, float binWidth, int N);
  // Assigns to every harmonic 1 .. count - 1 the strongest peak that rounds to it within the
  // tolerance; returns how many harmonics got one.
  int seeve(float f0, float tolerancePercent, int count);
  // The measured first harmonic (f0 when it found no peak), times scale.
  float getBinFreqF0(float f0, float scale) const;

  int mMaxHarm = -1;  // largest harmonic number to extract; -1 no limit
  LorvekVector<float> mPeakAmps;
  LorvekVector<float> mPeakPhases;  // [-pi, pi]
  LorvekVector<float> mPeakFreqs;   // Hz
  LorvekVector<signed char> mPeakFlags;
  LorvekVector<int> mHarmToPeak;    // per harmonic number the peak chosen, or -1

 private:
  int harmonicCount(int bins, float sr, float f0) const;
  int amplitudeForm(VectorSlice<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                    LorvekVector<double>& freqs);

  LorvekVectorDC<unsigned char> mNoMask;  // the amplitude forms' empty mask, made with the extractor
};

QLN_END_NAMESPACE
