// The module at the junction of two thread parts: the producing part hands each frame to
// the consuming part through a rendezvous by swapping frames, so no sample is copied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class ThreadConnect : public Module {
 public:
  static ModuleID mThreadConnectID;

  ThreadConnect(Globals* instance, int32_t channel, int32_t input);

  Module* matchesType(ModuleID const& id) override;
  // `producer` true: the part that ends with the connector delivers its frame; false: the
  // part that starts with it takes the next one. While the rendezvous is armed, whichever
  // side comes first waits for the other, and the second one hands over.
  int32_t run(bool producer) override;
  void print() override;
  // The output frame becomes a clone of `in`, owned by the connector.
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override;

  // Arms the rendezvous (both counts 0, not ended); once the parts are cut, and again when a
  // reset restarts them.
  void arm();
  // Ends the rendezvous for good and wakes a waiting side. From then on the producer only
  // reports its end of data and the consumer its own; frames no longer cross, since the other
  // part may still be working on them.
  void unblock();
  // The producing part has ended: unblocks, and the consumer meets the end of data on its
  // next call (its own thread marks its frame).
  void finish();

  int consumerCount();
  int producerCount();

 private:
  void handOver();
  int32_t consumerStatus();

  std::mutex mMutex;
  std::condition_variable mEvent;
  std::atomic<bool> mBlocking{false};
  std::atomic<bool> mEnded{false};      // armed once, then unblocked: frames no longer cross
  std::atomic<bool> mEndOfData{false};  // the producing part has ended
  int mConsumerCount = 0;               // both guarded by mMutex
  int mProducerCount = 0;
  bool mArmed = false;  // guarded by mMutex
};

// A new, unarmed connector without frames; stops the engine when memory runs out.
ThreadConnect* new_threadconnector(Globals* instance, int channel, int input);

QLN_END_NAMESPACE
