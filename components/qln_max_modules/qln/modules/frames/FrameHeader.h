// The header every frame carries: where the frame lies in time and how the time axis is
// bent inside it (base part), and what the analysis found about it (extended part).
#pragma once

#include <cstdint>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_multi_array.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

using FrameAllocator = lorvek::aligned_allocator<float>;

// The real-time parameter vectors: variable-length float arrays packed into one vector,
// cut into sub-arrays by index ranges.
using RtParamVectors = lorvek::MultiArray<LorvekVectorDC<float>, 0>;

// The time-map boundaries the frames reserve: a frame carries two unless a parameter
// changes inside it.
constexpr int kTimeMapPoints = 8;

class FrameHeaderBase {
 public:
  explicit FrameHeaderBase(FrameAllocator const& alloc = FrameAllocator());
  FrameHeaderBase(FrameHeaderBase const& other);
  FrameHeaderBase& operator=(FrameHeaderBase const& other);
  ~FrameHeaderBase() = default;

  // Room for `points` boundaries in the time map (origTimes, mDilation, mTransposition), so
  // that the copies a step makes allocate nothing.
  void reserveTimeMap(int points) {
    for (auto* v : {&origTimes, &mDilation, &mTransposition}) v->reserve(points);
  }

  // Room in every vector for as many elements as the same vector of `source` holds room
  // for, so that copies from a header reserved like `source` never allocate.
  void reserveLike(FrameHeaderBase const& source);

  double mSampleRate = 0.0;
  double mInTime = 0.0;          // position in the input sound, seconds
  double mOriTime = 0.0;         // position on the original time axis, seconds
  double mEnvTransFactor = 1.0;  // pitch to envelope transposition correction
  double mFrameStep = 0.0;       // nominal hop, samples
  double mInFrameStep = 0.0;     // input read position advance, samples (negative backwards)
  int mWinLength = 0;            // window length; 0 on the end-of-input frame
  LorvekVectorDC<double> mDilation;       // one factor per segment
  LorvekVectorDC<double> mTransposition;  // one factor per segment boundary
  LorvekVectorDC<double> origTimes;       // original time of each boundary, seconds
  LorvekVectorDC<double> mvOriToVSegFactors;  // distinct time factors of merged segments
  LorvekVectorDC<int> mvNumOriToVSegFactors;  // how many merged segments share each
  LorvekVectorDC<double> mRtParamIndex;  // per real-time slot: its sub-array in mRtParamVectors
  LorvekVectorDC<double> mUserData;
  bool mEndOfInput = false;
  bool mSegFlag = false;
  bool mSmallBackStep = false;
};

class FrameHeaderExt {
 public:
  explicit FrameHeaderExt(FrameAllocator const& alloc = FrameAllocator());
  FrameHeaderExt(FrameHeaderExt const& other);
  FrameHeaderExt& operator=(FrameHeaderExt const& other);
  ~FrameHeaderExt() = default;

  // What `*this = donor` makes of this header, for a donor that is not read again: the
  // sinusoidal spectrum changes hands instead of being copied, and the donor keeps this
  // header's former one until its next use overwrites it.
  void takeOver(FrameHeaderExt& donor);

  // Back to the initial values; storage and mRtParamVectors are kept.
  void clear();
  // Room for n elements in the per-bin vectors, lengths unchanged.
  void reserve(int n);
  // Room in every vector for as many elements as the same vector of `source` holds room
  // for; the real-time parameter vectors keep their storage rules.
  void reserveLike(FrameHeaderExt const& source);

  LorvekVectorDC<int> mBinOffsets;  // bin i moved to bin i + offset
  int mTransDetState = 0;
  LorvekVectorDC<float> mSpecInfo;  // restart information of attack and restart frames
  int mPeakCplxValid = 0;
  LorvekVectorDC<cplx<float>> mPeakCplx;
  LorvekVectorDC<float> mSavedPha;
  LorvekVectorDC<float> mSavedFre;
  double mF0 = -1.0;  // not greater than 0: no valid f0
  double mEnvF0 = -1.0;
  double mVUF = -4.0;
  double mRd = 0.0;
  double mRdQuality = 0.0;
  double mGCI = -1.0;
  double mSinFreqLimit = -1.0;
  float mWinNormFact = 1.0f;
  int mWindowSize = 0;
  LorvekVectorDC<double> mExtDoubleData;
  int mLastSinBin = -1;
  bool mReassignedFreqs = false;
  bool mShapeMaster = false;
  // Set by the phase synchronisation: the frame is synthesised where it was analysed and keeps
  // its transient as analysed, so nothing ahead of an attack is changed or made up for.
  bool mTransientInPlace = false;
  int8_t mPhaseReMapMode = 0;  // -1 prepare the re-mapping, 1 re-map, 0 neither
  RtParamVectors mRtParamVectors;

 private:
  void resetScalars();
  void assign(FrameHeaderExt const& o, FrameHeaderExt* donor);
};

class FrameHeader : public FrameHeaderBase, public FrameHeaderExt {
 public:
  FrameHeader(bool hasExt, FrameAllocator const& alloc = FrameAllocator());
  FrameHeader(FrameHeader const&) = default;
  FrameHeader& operator=(FrameHeader const&) = delete;

  FrameHeaderBase& base() { return *this; }
  FrameHeaderBase const& base() const { return *this; }
  FrameHeaderExt& ext() { return *this; }
  FrameHeaderExt const& ext() const { return *this; }
  void assignBase(FrameHeaderBase const& other) { base() = other; }
  void assignExt(FrameHeaderExt const& other) { ext() = other; }
  void takeOverExt(FrameHeaderExt& donor) { ext().takeOver(donor); }
  // Both parts reserved like those of `source`: what a module does at connection for the
  // header it copies from its input on every frame.
  void reserveLike(FrameHeader const& source) {
    base().reserveLike(source.base());
    ext().reserveLike(source.ext());
  }

  // Throws the engine error for a failed access: `where` then `what`, type 48, code -1.
  [[noreturn]] void throwError(char const* where, char const* what) const;

  bool const mHasExt;
};

// Time-weighted mean of the inverse transposition over the frame's segments, with times
// scaled by `sampleRate`; 0 without boundaries, the first factor with one. Only boundaries
// that have a transposition factor count.
double meanDilation(FrameHeaderBase const& head, double sampleRate);

// The envelope transposition in cents that goes with the mean dilation.
double envTranspositionCents(FrameHeaderBase const& head, double sampleRate);

QLN_END_NAMESPACE
