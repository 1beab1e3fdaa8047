// The voiced/unvoiced compensation tables of the instance: the curves of the tabulated
// overlaps from their coefficient blocks and the window ratios of all overlaps.
#include <cmath>
#include <mutex>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/vuf_compensation_coeffs.h"

QLN_BEGIN_NAMESPACE

void Module_Synthese::initVUFCompensation(char const* window, int fftSize) {
  Globals& g = *mGlobals;
  if (mVufCompNorm.size() != 2) mVufCompNorm.resize(2);
  mVufCompNorm[0] = 0.5826446180624;
  mVufCompNorm[1] = 0.3260694395169;
  mVufWindow.init(window);
  VufCompBlock const* block = nullptr;
  for (VufCompBlock const& b : kVufCompBlocks)
    if (b.windowType == mVufWindow.type()) block = &b;
  if (block != nullptr) {
    if (mVufCompCoeffs.rows() != 10 || mVufCompCoeffs.cols() != 5) mVufCompCoeffs.resize(10, 5);
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 10; ++i) mVufCompCoeffs(i, j) = block->coeffs[j][i];
  } else {
    ComplexMessageBlocked("running initVUFCompensation for %s window\n", window);
  }
  bool const numeric = g.mParams.mRndCalcPoly || mVufCompCoeffs.size() == 0;
  if (g.mVufCompTable.rows() != mNumAlphaSteps + 1 || g.mVufCompTable.cols() != 5)
    g.mVufCompTable.resize(mNumAlphaSteps + 1, 5);
  g.mVufCompLengths.clear();
  g.mVufCompRatios.clear();
  g.mVufCompLengths.reserve(fftSize + 2);
  g.mVufCompRatios.reserve(fftSize + 2);
  int column = 0;
  for (int L = 2; L <= fftSize; L *= 2) {
    mVufWindow.init(L + 2, 0.0f);
    LorvekVectorDC<float> const& w = mVufWindow.window();
    if (mWork2.size() != L) mWork2.resize(L);
    float s2 = 0.0f, s4 = 0.0f;
    for (int k = 0; k < L; ++k) {
      mWork2[k] = w[k + 1] * w[k + 1];
      s2 += mWork2[k];
    }
    for (int k = 0; k < L; ++k) s4 += mWork2[k] * mWork2[k];
    g.mVufCompLengths.push_back(static_cast<float>(L));
    g.mVufCompRatios.push_back(s2 / std::sqrt(s4));
    if (L <= 32) {
      if (numeric) MessageDie("Module_Synthese::initVUFCompensationNum unavailabe in distributed targets.\n");
      initVUFCompensationFromPoly(column, mVufCompCoeffs, mVufCompNorm);
      ++column;
    }
  }
}

// Any channel may be first to need the tables: the first builds them, under the lock, and
// the others read them only once the flag says they are complete.
void Module_Synthese::ensureVufCompensation(char const* window) {
  Globals& g = *mGlobals;
  if (g.mVufCompReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g.mVufCompMutex);
  if (!g.mVufCompReady.load(std::memory_order_relaxed)) {
    initVUFCompensation(window, mFFTSize);
    g.mVufCompReady.store(true, std::memory_order_release);
  }
}

QLN_END_NAMESPACE
