// The thread-part junction: a counting rendezvous under one mutex, with a copy of the
// produced frame into the frame that the consuming part reads.
#include "qln/core/ThreadConnect.h"

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

ModuleID ThreadConnect::mThreadConnectID;

ThreadConnect::ThreadConnect(Globals* globals, int32_t canal) {
  mName = "thread connector module";
  mGlobals = globals;
  mCanal = canal;
  mType = eThreadConnect;
  mOutCode = 4096;
  mSex = bi;
}

ThreadConnect* new_threadconnector(Globals* globals, int32_t canal) { return new ThreadConnect(globals, canal); }

Module* ThreadConnect::matchesType(ModuleID const& id) { return &id == &mThreadConnectID ? this : nullptr; }

void ThreadConnect::print() { ComplexMessage("\n%s\n", LookupMessage("patch:thread_connect_modtype")); }

DataFrame* ThreadConnect::connect(DataFrame* in) {
  mOutput = in->clone();
  mOutput->mWriter = this;
  mOutput->mReaders.clear();
  mKeptReaders.reserve(4);
  return Module::connect(in);
}

bool ThreadConnect::useBlocking() const { return mBlocking.load(); }

void ThreadConnect::setBlocking(bool blocking) {
  std::lock_guard<std::mutex> lock(mMutex);
  mBlocking = blocking;
  mConsumerCount = mProducerCount = 0;
}

void ThreadConnect::unblock() {
  std::lock_guard<std::mutex> lock(mMutex);
  mBlocking = false;
  mConsumerCount = mProducerCount = 0;
  mEvent.notify_all();
}

void ThreadConnect::finish() {
  std::lock_guard<std::mutex> lock(mMutex);
  mEndOfData = true;
  mBlocking = false;
  mConsumerCount = mProducerCount = 0;
  mEvent.notify_all();
}

// The copy takes the producer's writer and readers along; the consuming side keeps its own.
void ThreadConnect::handOver() {
  Module* const writer = mOutput->mWriter;
  mKeptReaders.assign(mOutput->mReaders.begin(), mOutput->mReaders.end());
  mOutput->assignTo(*mInput);
  mOutput->mWriter = writer;
  mOutput->mReaders.assign(mKeptReaders.begin(), mKeptReaders.end());
}

// Once the producer has ended, the frame the consumer holds is its own to mark.
int32_t ThreadConnect::consumerStatus() {
  if (mEndOfData.load() && !mOutput->fhead.mEndOfInput) {
    mOutput->fhead.mEndOfInput = true;
    mOutput->mIsZero = true;
  }
  return mOutput->fhead.mEndOfInput ? ISEOF : ISZERO;
}

int32_t ThreadConnect::run(bool producer) {
  if (producer) {
    bool const endOfInput = mInput->fhead.mEndOfInput;
    std::unique_lock<std::mutex> lock(mMutex);
    if (mEndOfData) return endOfInput ? ISEOF : ISZERO;
    if (!mBlocking) {
      handOver();
    } else if (++mProducerCount == mConsumerCount) {
      handOver();
      mEvent.notify_all();
    } else {
      mEvent.wait(lock, [this] { return !mBlocking || mConsumerCount >= mProducerCount; });
    }
    return endOfInput ? ISEOF : ISZERO;
  }
  std::unique_lock<std::mutex> lock(mMutex);
  if (mBlocking) {
    if (++mConsumerCount == mProducerCount) {
      handOver();
      mEvent.notify_all();
    } else {
      mEvent.wait(lock, [this] { return !mBlocking || mProducerCount >= mConsumerCount; });
    }
  }
  return consumerStatus();
}

QLN_END_NAMESPACE
