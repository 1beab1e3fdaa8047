// The synthesis module of one channel: turns analysed frames into grains and overlap-adds
// them. Here: its identity, its spectrum interpolation and its compensation curves.
#pragma once

#include <cstdint>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Module_Synthese : public Module {
 public:
  static constexpr int kType = 0x400;

  Module_Synthese(Globals* globals, int32_t canal, int32_t track);

  // Doubles the frequency resolution of the complex spectrum X (N bins) into Y (2N bins):
  // bin k lands at Y[2k], the half bins are filtered with the kernel b along frequency,
  // with conjugate symmetry below bin 0 and zeros above; bins 0..nMax are scaled by g.
  // X and Y may be the same container. Requires N >= L + 3 and nMax <= N - 1.
  template <class VIn, class VOut>
  void freqInterpol2(LorvekVector<float> const& b, float g, VIn const& X, VOut& Y, int nMax);

  // Fills column c of the voiced/unvoiced compensation table with the polynomial in column c
  // of C, evaluated on the axis k * step (k = 0 .. mNumAlphaSteps) normalised by mu.
  void initVUFCompensationFromPoly(int c, LorvekMatrix<double> const& C, LorvekVector<double> const& mu);

  LorvekVector<cplx<float>> mFilterState;    // frequency-interpolation filter state
  LorvekVector<cplx<float>> mFilterScratch;  // discarded priming outputs, zero run-out input
  LorvekVector<float> mWork3;                // the normalised compensation axis
  int mNumAlphaSteps = 100;                  // compensation axis length N_c
  float mAlphaStep = 0.01f;                  // compensation axis step
  LorvekMatrix<float> mVufCompTable;         // column-major, one column per curve
};

QLN_END_NAMESPACE
