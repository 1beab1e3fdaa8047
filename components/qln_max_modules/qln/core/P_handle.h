// The engine handle: the run-time state of one engine instance that the internal interface,
// the output buffer and the thread parts work on while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/core/PartPatch.h"
#include "qln/core/QLNIOBuffer.h"
#include "qln/foundations/BPF.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/IODataTag.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Globals;

// A frame count that the thread running the instance writes and any thread may read (a
// host asks for the delay from its main thread): relaxed atomic access, so a reader sees a
// whole value. One writer only: += is a load and a store, not a read-modify-write.
class RelaxedPosition {
 public:
  RelaxedPosition(int64_t v = 0) : mValue(v) {}  // NOLINT: stands for the count it holds
  RelaxedPosition(RelaxedPosition const&) = delete;
  RelaxedPosition& operator=(RelaxedPosition const&) = delete;

  operator int64_t() const { return mValue.load(std::memory_order_relaxed); }  // NOLINT
  RelaxedPosition& operator=(int64_t v) {
    mValue.store(v, std::memory_order_relaxed);
    return *this;
  }
  RelaxedPosition& operator+=(int64_t d) { return *this = *this + d; }
  RelaxedPosition& operator++() { return *this += 1; }

 private:
  std::atomic<int64_t> mValue;
};

class P_handle {
 public:
  // Slots of mRtParams reserved at construction, so that setting them never allocates.
  static constexpr int kRtParamCapacity = 50;

  P_handle();
  P_handle(P_handle const&) = delete;
  P_handle& operator=(P_handle const&) = delete;
  virtual ~P_handle();

  int32_t mReservedWord = 0;
  bool mEndOfInput = false;
  bool mInterfaceMode = false;  // driven through the interface, not run to the end
  bool mInputActive[2] = {false, false};
  bool mFrameMode[3] = {false, false, false};  // the ring is filled whole by each block
  bool mPrerollActive[2] = {false, false};
  int32_t mRequiredFrames[2] = {0, 0};  // frames still needed before the next analysis step

  // The window-size ladder of each input, written by initWindows.
  int32_t mMaxWindowSize[2] = {0, 0};
  int32_t mMinWindowSize[2] = {0, 0};
  float mWindowSizeLogStep[2] = {0.0f, 0.0f};  // ln distance of neighbouring sizes
  int32_t mWindowSizeSteps[2] = {10, 10};

  // Input rings of interleaved samples.
  bool mNewData[2] = {false, false};
  int32_t mRingWritePos[2] = {0, 0};  // in samples
  int32_t mRingWraps[2] = {0, 0};
  std::vector<float> mInputRing[2];
  LorvekVector<DataFrame const*> mInputFrames;  // post-processor: one frame per channel, not owned

  LorvekVector<float> mReservedVector;
  double mReservedValue = -1.0;
  bool mReservedSwitch = false;

  // Slot N is what a parameter given as "@N@" reads.
  LorvekVectorDC<double> mRtParams;
  // Takes over every value of v that is not NaN, the array grown to v's length with NaN;
  // InternalError, with nothing changed, for a value that differs from one already set.
  void mergeRtParams(LorvekVectorDC<double> const& v);
  std::vector<std::unique_ptr<BPF>> mRtParamBpfs;  // functions that drive real-time slots

  // Output.
  bool mOutputOverload = false;  // the output once exceeded full scale
  double mSampleRateOut = 0.0;   // 0: not known
  double mSampleRateIn = 0.0;    // 0: not known
  int32_t mNumChannels = 0;      // channels of each input ("-numC")
  RelaxedPosition mReadPos{0};   // output position, in input frames
  RelaxedPosition mWritePos{0};  // frames received on input 0
  bool mDataOutput = false;      // tagged analysis records instead of samples
  QLNIOBuffer mOutBuffer;
  IODataTagQueue mOutRecords{true};

  // Thread parts. A part can be neither copied nor moved: a deque builds them in place
  // and never moves one that exists.
  std::deque<PartPatch> mParts;
  // Cuts the instance's patches into mParts at their connectors (makeThreadParts), with the
  // channel limit of a second input that has fewer channels. Throws InternalError on a
  // missing or unrunnable patch and when there is no channel; true otherwise.
  static bool prepareThreads(Globals* instance);

  // Progress as the library callbacks store it for the host.
  double mPosition = 0.0;               // (current - start) / duration of the last report
  unsigned char mProgressReported = 0;  // set to 1 by each progress report
  std::string mStatus;                  // "Quillon " + the current stage text

  // Per input: the spectrum forms the raw FFT front module computes (its request word), and
  // the FFT size it uses.
  int32_t mRawFftMode[2] = {0, 0};
  int32_t mTrackFftSize[2] = {0, 0};

  std::mutex mPartsMutex;         // shared by the thread parts
  bool mPartsMutexValid = false;  // the parts run in parallel and use mPartsMutex
};

QLN_END_NAMESPACE
