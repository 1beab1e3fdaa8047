// The module at the junction of two thread parts: the producing part hands each frame to
// the consuming part through a rendezvous, copying it into the connector's own frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lorvek/lorvek_allocator.h"
#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class ThreadConnect : public Module {
 public:
  static ModuleID mThreadConnectID;

  ThreadConnect(Globals* globals, int32_t canal);

  Module* matchesType(ModuleID const& id) override;
  // `producer` true: the producing part delivers its frame; false: the consuming part
  // takes the next one. Both wait for each other while the connector blocks.
  int32_t run(bool producer) override;
  void print() override;
  // The output frame is a clone of the input, owned by the connector.
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override;

  // Arms (true) or disarms the rendezvous; a disarmed connector hands over without waiting.
  void setBlocking(bool blocking);
  // Ends the rendezvous for good and wakes a waiting side.
  void unblock();
  // The producing part has ended: the consumer gets an end-of-data frame from now on.
  void finish();

 private:
  void handOver();
  int32_t consumerStatus();

  std::mutex mMutex;
  std::condition_variable mEvent;
  std::atomic<bool> mBlocking{false};
  std::atomic<bool> mEndOfData{false};
  int mConsumerCount = 0;  // both guarded by mMutex
  int mProducerCount = 0;
  std::vector<Module*, lorvek::allocator::aligned_allocator<Module*>> mKeptReaders;
};

ThreadConnect* new_threadconnector(Globals* globals, int32_t canal);

QLN_END_NAMESPACE
