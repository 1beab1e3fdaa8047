// Storing a patch's sound into the engine's output buffer: the end marks, the clip mark, the
// output position the delay query reads, and the end of the start-up oversampling.
#include "qln/modules/ocanal/Ocanal_Mem.h"

#include <algorithm>
#include <cmath>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

namespace {
// Whether a sample's magnitude exceeds 1, four at a time where the processor has SSE2; a NaN
// exceeds nothing, as no comparison with it holds.
bool exceedsUnity(float const* x, int n) {
  int i = 0;
#if defined(__SSE2__)
  __m128 const one = _mm_set1_ps(1.0f);
  __m128 const magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (; i + 4 <= n; i += 4)
    if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), one))) return true;
#endif
  for (; i < n; ++i)
    if (std::fabs(x[i]) > 1.0f) return true;
  return false;
}
}  // namespace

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
  buffer.storeData(samples, n, mTrack, QLNIOBuffer::identic<float>());
  // The clip mark needs only whether a sample exceeds full scale, not the peak itself.
  if (!g.mOutputOverload && exceedsUnity(samples, n)) g.mOutputOverload = true;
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
