// One thread's share of the processing chain: the module ranges it steps, their resume
// lists, and the worker thread that runs it when it is not the first part.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class QLNError;

class PartPatch {
 public:
  // The modules of one channel's range, in chain order, with the driver's state for it. A
  // range that continues another part's starts with the connector that joins them; one that
  // is continued by the next part ends with its connector.
  struct Branch {
    std::vector<Module*> mModules;  // not owned
    int32_t mStatus = 0;            // status of the last module stepped
    std::vector<std::size_t> mResume;   // resume positions of first-input modules
    std::vector<std::size_t> mResume2;  // resume positions of second-input modules
    bool mFinished = false;
  };

  PartPatch(Globals* instance, int index, std::atomic<bool>* stopRequest = nullptr);
  PartPatch(PartPatch const&) = delete;
  PartPatch& operator=(PartPatch const&) = delete;
  // Joins the worker thread if it still runs, after telling it to stop and waking it from
  // the connectors at its ends; the modules must still exist then.
  ~PartPatch();

  void addBranch(std::vector<Module*> modules);
  // The part after this one: its thread is joined, and its error taken over, when this
  // part ends.
  void setNext(PartPatch* next) { mNext = next; }

  // Runs `steps` passes over every unfinished branch (-1: until the end of data or a stop).
  // A failure ends the part and stops the others; the first part throws it to its caller
  // once the later parts have ended, the others keep it for the part before them.
  uint32_t run(int steps);

  // Starts the worker thread on run_part_patch_v2.
  void startThread();

  static uint32_t currentThreadId();

  Globals* mInstance;
  int mIndex;
  std::vector<Branch> mBranches;
  uint32_t mThreadId = 0;
  bool mThreadIdRecorded = false;  // mThreadId was set by whoever runs the part
  int32_t mStatus = 0;     // status of the last run
  QLNError* mError = nullptr;  // owned: the first failure met in this part or a later one

 private:
  void runPass(Branch& branch);
  bool stopRequested() const;
  void requestStop();
  void endPart();

  std::atomic<bool>* mStopRequest;  // shared by all parts of an instance; may be null
  std::atomic<bool> mAbandoned{false};  // the part is being destroyed while its worker runs
  PartPatch* mNext = nullptr;
  std::thread mThread;
  bool mEnded = false;
};

QLN_END_NAMESPACE
