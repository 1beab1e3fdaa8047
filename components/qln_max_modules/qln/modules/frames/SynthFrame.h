// One grain of the synthesis: the frame the synthesis module decodes and overlap-adds, with
// its owner, its window, its place in the output and how much of it was added.
#pragma once

#include <cstdint>

#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

class Module_Synthese;

class SynthFrame : public DataFrame {
 public:
  SynthFrame(Module_Synthese* owner, int winSize, int winLength, int fftSize, double sampleRate,
             FrameAllocator const& alloc = FrameAllocator());

  DataFrame* clone() const override;
  ~SynthFrame() override;
  DataFrame& assignTo(DataFrame const& other) override;

  // Index of the entry nearest to `size` in the window-size list of the owner's engine
  // input; the first of equally near entries wins.
  static int nearestTableIndex(Module_Synthese const* owner, int size);
  // Prepares a recycled grain for a window of winSize samples standing for winLength
  // samples; its samples and code are left as they are.
  void reinit(int winSize, int winLength);

  Module_Synthese* mOwner;  // not owned
  int32_t mWinIndex = 0;
  LorvekVector<int32_t> mSrcBinOffsets;
  int32_t mWinSize;
  double mVuf = -1.0;
  int32_t mAddedCount = 0;  // -1 once used up
  int64_t mStartPos = 0;
  double mDecodeValue = 0.0;
  double mStretch = 1.0;
  bool mAddsToOutput = true;
  bool mNoWinSum = false;  // a copy: adds its samples but not its window
  LorvekVector<int32_t> mIcpsData;

 private:
  SynthFrame(Module_Synthese* owner, bool hasExt);
};

QLN_END_NAMESPACE
