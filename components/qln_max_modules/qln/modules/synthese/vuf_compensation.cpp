// Evaluation of the voiced/unvoiced compensation curves of the synthesis from their
// polynomial coefficients.
#include <string>

#include "lorvek/lorvek_polyval.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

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
  if (P.size() != 0 && mGlobals->mVufCompTable.rows() != n)
    throw InternalError("Module_Synthese::initVUFCompensationFromPoly::",
                        "compensation table has " + std::to_string(mGlobals->mVufCompTable.rows()) + " rows, the axis " +
                            std::to_string(n) + " points\n",
                        -1);
  VectorRange<float> column = mGlobals->mVufCompTable.col(c);
  lorvek::poly::polyval(P, mWork3, column);
}

QLN_END_NAMESPACE
