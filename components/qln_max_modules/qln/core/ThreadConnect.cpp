// The thread-part junction: a counting rendezvous under one mutex and condition variable.
// The side that completes a rendezvous swaps the produced frame with the one the consumers
// read, together with the frames' owners and reader lists.
#include "qln/core/ThreadConnect.h"

#include <new>
#include <string>
#include <utility>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/vector_copy.h"

QLN_BEGIN_NAMESPACE

ModuleID ThreadConnect::mThreadConnectID;

ThreadConnect::ThreadConnect(Globals* instance, int32_t channel, int32_t input) {
  mName = "thread connector module";
  mGlobals = instance;
  mTrack = channel;
  mCanal = input;
  mType = eThreadConnect;
  mOutCode = 4096;
  mSex = bi;
}

ThreadConnect* new_threadconnector(Globals* instance, int channel, int input) {
  try {
    return new ThreadConnect(instance, channel, input);
  } catch (std::bad_alloc const&) {
    MessageDie(LookupMessage("general:dynamiccast"), "new_thread_connect", "This");
  }
}

Module* ThreadConnect::matchesType(ModuleID const& id) { return &id == &mThreadConnectID ? this : nullptr; }

void ThreadConnect::print() { ComplexMessage("\n%s\n", LookupMessage("patch:thread_connect_modtype")); }

DataFrame* ThreadConnect::connect(DataFrame* in) {
  mOutput = in->clone();
  mOutput->mWriter = this;
  mOutput->mReaders.clear();
  // Room for the reader lists that the hand-over swaps, so that swapping never allocates.
  mOutput->mReaders.reserve(in->mReaders.capacity());
  return Module::connect(in);
}

bool ThreadConnect::useBlocking() const { return mBlocking.load(std::memory_order_acquire); }

void ThreadConnect::arm() {
  std::lock_guard<std::mutex> lock(mMutex);
  mConsumerCount = mProducerCount = 0;
  mArmed = true;
  mEnded.store(false, std::memory_order_relaxed);
  mEndOfData.store(false, std::memory_order_relaxed);
  mBlocking.store(true, std::memory_order_release);
}

void ThreadConnect::unblock() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mArmed) mEnded.store(true, std::memory_order_release);
  mConsumerCount = mProducerCount = 0;
  mBlocking.store(false, std::memory_order_release);
  mEvent.notify_all();
}

void ThreadConnect::finish() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mEndOfData.store(true, std::memory_order_release);
  }
  unblock();
}

int ThreadConnect::consumerCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mConsumerCount;
}

int ThreadConnect::producerCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProducerCount;
}

// The frame just produced moves to the consumers and the frame they used moves back to the
// producer. The producer's header keeps the original times, which it continues from.
void ThreadConnect::handOver() {
  DataFrame* const produced = mInput;
  DataFrame* const used = mOutput;
  copyVector(used->fhead.origTimes, produced->fhead.origTimes);
  used->fhead.mOriTime = produced->fhead.mOriTime;
  mInput = used;
  mOutput = produced;
  std::swap(produced->mWriter, used->mWriter);
  produced->mReaders.swap(used->mReaders);
  for (Module* reader : produced->mReaders) {
    if (reader->mOutput == used) reader->mOutput = produced;  // it works in place
    reader->mInput = produced;
  }
  if (used->mWriter) used->mWriter->mOutput = used;
  used->fhead.mEndOfInput = produced->fhead.mEndOfInput;
}

int32_t ThreadConnect::consumerStatus() {
  if (mEndOfData.load(std::memory_order_acquire) && !mOutput->fhead.mEndOfInput) {
    mOutput->fhead.mEndOfInput = true;
    mOutput->mIsZero = true;
  }
  return mOutput->fhead.mEndOfInput ? ISEOF : ISZERO;
}

int32_t ThreadConnect::run(bool producer) {
  if (mInput->mFrameTag != mOutput->mFrameTag) {
    std::string text;
    CreateMessageString(text,
                        "ThreadConnector::run::error cannot handle inhomogenous frame types in_right %d and out %d \n",
                        mInput->mFrameTag, mOutput->mFrameTag);
    throw InternalError(text, -1);
  }
  if (!useBlocking()) {
    if (!producer) return consumerStatus();
    bool const endOfInput = mInput->fhead.mEndOfInput;
    // Frames cross without a rendezvous only where no second thread can hold them.
    if (!mEnded.load(std::memory_order_acquire) && !(endOfInput && mOutput->fhead.mEndOfInput)) handOver();
    return endOfInput ? ISEOF : ISZERO;
  }
  std::unique_lock<std::mutex> lock(mMutex);
  if (producer) {
    bool const endOfInput = mInput->fhead.mEndOfInput;
    if (++mProducerCount == mConsumerCount) {
      handOver();
      mEvent.notify_all();
    } else {
      mEvent.wait(lock, [this] { return !mBlocking.load(std::memory_order_relaxed) || mConsumerCount >= mProducerCount; });
    }
    return endOfInput ? ISEOF : ISZERO;
  }
  if (++mConsumerCount == mProducerCount) {
    handOver();
    mEvent.notify_all();
  } else {
    mEvent.wait(lock, [this] { return !mBlocking.load(std::memory_order_relaxed) || mProducerCount >= mConsumerCount; });
  }
  return consumerStatus();
}

QLN_END_NAMESPACE
