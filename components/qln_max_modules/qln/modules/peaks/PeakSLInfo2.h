// Peak-shape model of one analysis window: how a stationary or chirping sinusoid looks in
// its spectrum. Held per window by the engine instance, made on first use. Here: what its
// tables are built from.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class T>
class PeakSLInfo2 {
 public:
  PeakSLInfo2() = default;
  PeakSLInfo2(PeakSLInfo2 const&) = delete;
  PeakSLInfo2& operator=(PeakSLInfo2 const&) = delete;
  virtual ~PeakSLInfo2() = default;

  // Keeps the window samples, the transform size, the oversampling factor, the window type
  // and the slope range the shape tables are built from.
  void init(LorvekVectorDC<T> const& window, int size, int oversampling, int windowType, int slopeCount,
            double maxSlope, double offset, LorvekVectorDC<T> const* extra) {
    mWindow = window;
    mSize = size;
    mOversampling = oversampling;
    mWindowType = windowType;
    mSlopeCount = slopeCount;
    mMaxSlope = maxSlope;
    mOffset = offset;
    mHasExtra = extra != nullptr;
  }

  LorvekVectorDC<T> mWindow;
  int mSize = 0;
  int mOversampling = 1;
  int mWindowType = -1;
  int mSlopeCount = 0;
  double mMaxSlope = 0.0;
  double mOffset = 0.0;
  bool mHasExtra = false;
};

QLN_END_NAMESPACE
