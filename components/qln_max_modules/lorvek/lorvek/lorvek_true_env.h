// The true-envelope estimator's settings and cached tables: the cepstral order and transform
// size it works at, its mel warping and option bits. The estimation itself builds on these.
#pragma once

#include <cmath>

#include "lorvek/lorvek_dense_vector.h"

namespace lorvek {
namespace sig_proc {

template <class T>
class TrueEnvData {
 public:
  TrueEnvData() = default;
  TrueEnvData(TrueEnvData const&) = delete;
  TrueEnvData& operator=(TrueEnvData const&) = delete;

  // Sets the order and the transform size; the cached tables are rebuilt at the next use.
  void init(int order, int fftSize) {
    mOrder = order;
    mFftSize = fftSize;
    mWarpTable.clear();
    mCepWindow.clear();
  }
  // A new sampling period (milliseconds, taken from a float) empties the cached tables.
  void setSamplePeriod(float ms) {
    if (!(mSamplePeriodMs == ms)) {
      mSamplePeriodMs = ms;
      mWarpTable.clear();
      mCepWindow.clear();
    }
  }

  double mMelWarp = 1.0;       // 1.0, 1.2 or 1.8
  int mWarpMode = 0;           // 0, 3 or 16
  int mOptions = 0;            // 0x1/0x4 warp, 0x2 mel-log, 0x8 no control, 0x10 no fast mode,
                               // 0x40 control square root, 0x100 mean amplitude when unvoiced,
                               // 0x200 pre-smoothing, 0x400 keep envelope phases, 0x800 always
  int mMaxIterations = 0;
  double mSamplePeriodMs = std::nan("");
  int mCepWindowType = 0;      // a window type of the FFT library
  int mPreSmoothing = 0;
  int mWindowLength = 0;
  int mOrder = 0;
  int mFftSize = 0;
  LorvekVectorDC<T> mWarpTable;
  LorvekVectorDC<T> mCepWindow;
};

}  // namespace sig_proc
}  // namespace lorvek
