// Storing a patch's sound into the engine's output buffer: the end marks, the clip mark, the
// output position the delay query reads, and the end of the start-up oversampling.
#include "qln/modules/ocanal/Ocanal_Mem.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

Ocanal_Mem::Ocanal_Mem(Globals* g, int channel) {
  mGlobals = g;
  mName = "ocanal-mem module";
  mSex = female;
  mType = static_cast<ModuleTypesE>(0x702);
  mOutCode = 4096;
  mTrack = channel;
}

bool Ocanal_Mem::isLastChannel() const { return mTrack + 1 == mGlobals->mNumChannels; }

void Ocanal_Mem::resetOutput() {
  Globals& g = *mGlobals;
  g.mOutBuffer.reset();
  g.mOutputOverload = false;
  g.mReadPos = 0;
  g.useStartOS();
}

DataFrame* Ocanal_Mem::connect(DataFrame* in) {
  Globals& g = *mGlobals;
  QLNIOBuffer& buffer = g.mOutBuffer;
  if (isLastChannel() && buffer.mBlocks.empty() && buffer.mBlocks.spare() == 0)
    buffer.initBuffers(in->mSizeLimit, g.mNumChannels);
  buffer.mLargestStore = std::max(buffer.mLargestStore, in->mSizeLimit);
  Module::connect(in);
  g.mSampleRateOut = in->fhead.mSampleRate;
  return in;
}

int32_t Ocanal_Mem::run(bool) {
  Globals& g = *mGlobals;
  DataFrame const& in = *mInput;
  QLNIOBuffer& buffer = g.mOutBuffer;
  if (in.fhead.mEndOfInput) {
    if (isLastChannel()) buffer.mChannelEnd = 1;
    return ISEOF;
  }
  int const n = in.size();
  if (n <= 0) return ISZERO;
  float const* samples = in.mBD.data();
  if (!g.mOutputOverload) {
    float const peak = buffer.storeData(samples, n, mTrack, QLNIOBuffer::identicGetMax<float>());
    if (peak > 1.0f) g.mOutputOverload = true;
  } else {
    buffer.storeData(samples, n, mTrack, QLNIOBuffer::identic<float>());
  }
  if (isLastChannel()) {
    g.mAnaStartupOver = true;
    g.mSynStartupOver = true;
    LorvekVectorDC<double> const& times = in.fhead.origTimes;
    if (times.size() > 0) g.mReadPos = std::llrint(times[times.size() - 1] * g.mSampleRateIn);
  }
  return ISZERO;
}

void Ocanal_Mem::print() { ComplexParamMess(LookupMessage("ocanal-son:srate"), mGlobals->mSampleRateOut / 1000.0); }

void Ocanal_Mem::reset() { resetOutput(); }


QLN_END_NAMESPACE
