// The LF glottal-pulse model of the glottal-source analysis: Rd regression to the pulse's
// timing, solution of the LF equations (cached), closed-form pulse spectrum on a grid.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Time is in periods (T0 = 1), frequencies in cycles per period.
class LFGlottModel {
 public:
  // Sets the grid to the frequencies first .. last (none when last < first), or to f.
  void setWFreqs(lorvek::lorvek_indices::Range<int> const& f);
  void setWFreqs(LorvekVector<float> const& f);

  // Fant's regression from Rd to (am, te, ta), then getGlottPars; returns alpha and writes
  // eps * ta to epsTa. Rd <= 0 is refused by getGlottPars (te = 0).
  float getGlottParsFromRd(float rd, float& am, float& te, float& ta, float& epsTa);
  // Solves the return-phase and area-balance equations for asymmetry am = tp / te, the
  // excitation instant te and the return phase ta: returns alpha, writes eps * ta. Repeated
  // arguments take the results of the last successful solve. Out-of-range arguments throw
  // ParameterError, a failed solve InternalError.
  float getGlottPars(float am, float te, float ta, float& epsTa);
  // The spectrum of one pulse (amplitude Ee at te) at the grid frequencies: of the flow
  // derivative, or with `integrate` of the flow. S takes the grid's length and orientation.
  void createLFModelSpectrum(float te, float am, float ta, float Ee, float alpha, float epsTa, bool integrate,
                             LorvekVector<cplx<float>>& S) const;

  LorvekVector<float> mWFreqs;     // angular frequencies 2 pi f
  LorvekVector<float> mWFreqs2;    // their squares
  LorvekVector<float> mInvWFreqs;  // their reciprocals (+inf for 0)
  float mCacheAm = -1.0f;          // key of the last solve
  float mCacheTe = -1.0f;
  float mCacheTa = -1.0f;
  float mCacheAlpha = -1.0f;       // its results
  float mCacheEpsTa = -1.0f;
  bool mlRdConnectLow = true;      // the Rd >= 1.8476 branch joins the low one in Rk too
};

QLN_END_NAMESPACE
