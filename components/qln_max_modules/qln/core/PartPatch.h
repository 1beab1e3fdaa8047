// One thread's share of the patches: per channel the range of modules it steps, the
// scheduler state of each channel, and the worker thread that runs it unless it is part 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class Module_Patch;
class QLNError;
class ThreadConnect;

// A module's place in a patch: the patch and an index from the start of its queue. The
// index equal to the module count is the patch end.
struct PatchPosition {
  Module_Patch* mPatch = nullptr;
  std::size_t mIndex = 0;

  bool atEnd() const;
  Module* module() const;  // the module there; not at the end
  bool operator==(PatchPosition const& o) const { return mPatch == o.mPatch && mIndex == o.mIndex; }
  bool operator!=(PatchPosition const& o) const { return !(*this == o); }
};

// The scheduler state of one channel in one part.
struct PatchState {
  int32_t mStatus = 0;                    // of the last module stepped
  std::vector<PatchPosition> mResume;     // where the next pass resumes (top last)
  std::vector<PatchPosition> mMixResume;  // places in the second input's chain
  std::vector<PatchPosition> mMixStart;   // mMixResume as the range was cut

  // Back to the state before the first pass; the stacks keep their storage.
  void rewind();
};

class PartPatch {
 public:
  PartPatch() = default;
  PartPatch(PartPatch const&) = delete;
  PartPatch& operator=(PartPatch const&) = delete;
  // A worker still running is stopped first: the instance's stop is requested, the
  // connectors at both ends of every range are unblocked and the thread is joined. The
  // patches must still exist then.
  ~PartPatch();

  // Runs at most `steps` scheduling cycles (-1: no limit) and leaves the status in
  // mStatus: ISEOF all channels finished, ISACTIV output pending, ISSKIP stopped, else
  // ISZERO. A part that ends (finished, stopped or failed) unblocks its connectors, arms its
  // neighbours, joins the next part's thread and takes over its error; part 0 then throws
  // the first error to its caller.
  int32_t run(int steps);

  // Starts the worker thread on run_part_patch_v2 and marks the part running.
  void startThread();
  // Wakes everything this part may wait for: every connector at an end of its ranges.
  void unblockConnectors();
  // Joins the worker thread when there is one to join.
  void join();

  static uint32_t currentThreadId();

  std::vector<PatchState> mStates;
  Globals* mInstance = nullptr;
  std::unique_ptr<QLNError> mError;  // the first failure caught here or taken over
  std::vector<PatchPosition> mBegins;  // per channel; the range includes its connectors
  std::vector<PatchPosition> mEnds;
  ThreadConnect* mLastConnector = nullptr;
  std::thread mThread;
  std::atomic<uint32_t> mThreadId{0};
  int mIndex = 0;
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mStopArmed{false};
  int32_t mStatus = 0;
  int mChannelLimit = 0;

  // Set by the part builder: the instance's stop request and the neighbouring parts.
  std::atomic<bool>* mStopRequest = nullptr;
  PartPatch* mPrev = nullptr;
  PartPatch* mNext = nullptr;

 private:
  bool stopping() const;
  void endPart();
};

// Cuts every patch at its connectors into consecutive ranges; part k gets the k-th range of
// every channel, and the connectors are armed. `channelLimit` is the last channel with its
// own second-input chain (the channel count when there is no such limit). Throws
// InternalError on a patch that is missing or not runnable, or on a junction that is not a
// connector.
void makeThreadParts(std::vector<Module_Patch*> const& patches, int channelLimit, Globals* instance,
                     std::atomic<bool>* stopRequest, std::deque<PartPatch>& parts);

// Starts the worker of every part after the first, from the last one back, and marks part 0
// running in the caller's thread. Throws InternalError when a thread cannot be made.
void startThreadParts(std::deque<PartPatch>& parts);

// After stopThreadParts: every part without its error and armed as when it was cut, every
// connector armed afresh, so that startThreadParts runs the chain again.
void rearmThreadParts(std::deque<PartPatch>& parts);

// Stops every part for good: requests the stop, arms every part, ends every connector and
// joins the worker threads (through part 0, which joins part 1, and so on, and directly
// where a failed start left a gap). Before the patches of running parts are destroyed.
void stopThreadParts(std::deque<PartPatch>& parts);

QLN_END_NAMESPACE
