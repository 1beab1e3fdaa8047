// One engine instance: every parameter record, the breakpoint functions, the windows and
// the chain state of one run of the engine.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/core/P_handle.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/MBPF.h"

QLN_BEGIN_NAMESPACE

class Globals : public P_handle {
 public:
  Globals() = default;
  ~Globals() override = default;

  // The time-varying parameters: transpositions, dilation and window sizes.
  BreakPointDesc mBreakPoints;
  // Per input track: a fundamental-frequency table (zero-aware), a second table, and the
  // voiced/unvoiced cut-off frequency.
  MBPF mMbpfA[2] = {MBPF(true, true), MBPF(true, true)};
  MBPF mMbpfB[2];
  MBPF mVufBpf[2];

  // Per engine input (0, 1): its analysis parameters and its windows. initWindows builds
  // the windows once, under the input's mutex; the built flag is read without the lock.
  ParametresAnalyseur mAnalyse[2];
  double mWindowLength[2] = {-1.0, -1.0};  // analysis window length in seconds; -1 not given
  SWindow mAnaWindow[2];
  SWindow mSynWindow[2];
  std::mutex mWindowMutex[2];
  std::atomic<unsigned char> mWindowsBuilt[2] = {{0}, {0}};
  LorvekVector<int> mWindowSizes[2];  // window sizes in samples that SynthFrame looks up
  std::vector<SWindow> mWindows[2];   // one analysis window per entry of mWindowSizes
  bool windowsBuilt(int canal) const {
    return canal >= 0 && canal < 2 && mWindowsBuilt[canal].load(std::memory_order_acquire) != 0;
  }
  void initWindows(int canal, double rate);
  // Index of the entry of the input's window sizes nearest to `size` (the first of equals).
  int getWindowIndex(int canal, int size) const;

  // Set: the vector forms of the spectrum conversions are used.
  bool mSseSimple = false;
  // A frequency form is reassigned when the input step exceeds the window length over this.
  double mReassStepDiv = 2.0;
};

QLN_END_NAMESPACE
