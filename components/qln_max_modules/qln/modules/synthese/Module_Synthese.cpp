// The synthesis module's identity, its half-bin spectrum interpolation and the evaluation
// of its voiced/unvoiced compensation curves.
#include "qln/modules/synthese/Module_Synthese.h"

#include <cmath>
#include <string>

#include "lorvek/lorvek_filter.h"
#include "lorvek/lorvek_polyval.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

Module_Synthese::Module_Synthese(Globals* globals, int32_t canal, int32_t track) {
  mName = "synthesis module";
  mGlobals = globals;
  mCanal = canal;
  mTrack = track;
  mType = static_cast<ModuleTypesE>(kType);
  mSex = hetero;
}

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
  mFilterScratch.resize(L + 2);
  cplx<float>* const yd = Y.data();
  Range scratch(mFilterScratch.data(), L + 2);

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
  mFilterScratch.resize(c);
  mFilterScratch.fill(cplx<float>(0.0f, 0.0f));
  Slice runOut(yd + f + 2, c, 2);
  filter_vec(b, mFilterScratch, mFilterState, runOut);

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

void Module_Synthese::initVUFCompensationFromPoly(int c, LorvekMatrix<double> const& C, LorvekVector<double> const& mu) {
  int const n = mNumAlphaSteps < 0 ? 0 : mNumAlphaSteps + 1;
  if (mWork3.size() != n) mWork3.resize(n);
  if (mNumAlphaSteps != 0) mWork3.set_column(true);
  for (int k = 0; k < n; ++k) {
    float const a = static_cast<float>(k) * mAlphaStep;
    mWork3[k] = static_cast<float>((static_cast<double>(a) - mu[0]) / mu[1]);
  }
  VectorRange<double> const P = C.col(c);
  // An empty polynomial is polyval's own error, raised before the table is looked at.
  if (P.size() != 0 && mVufCompTable.rows() != n)
    throw InternalError("Module_Synthese::initVUFCompensationFromPoly::",
                        "compensation table has " + std::to_string(mVufCompTable.rows()) + " rows, the axis " +
                            std::to_string(n) + " points\n",
                        -1);
  VectorRange<float> column = mVufCompTable.col(c);
  lorvek::poly::polyval(P, mWork3, column);
}

QLN_END_NAMESPACE
