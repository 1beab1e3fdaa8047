// The I/O buffer's free functions: argument checks in front of the buffer's own members.
#include "qln/core/IOBufferInterface.h"

#include <algorithm>
#include <string>

#include "qln/foundations/QLNError.h"

// Puts argument checks in front of a multi-channel sample buffer's members. checked() turns the
// pointer into a reference or throws, checkChannel() then tests the index against that buffer, and
// only then does a call reach the member. The text passed along names the refused function in the
// error. A created buffer belongs to the caller until deleteIOBuffer.
QLN_BEGIN_NAMESPACE

namespace {

QLNIOBuffer& checked(QLNIOBuffer* iob, char const* where) {
  if (!iob) throw QLNError(where, "called with uninitialized iob pointer", eQLNError, -1);
  return *iob;
}

void checkChannel(QLNIOBuffer const& b, int chan, char const* where) {
  // With two channels, -1 and 2 are both refused, and the message gives the range as 0 .. 1.
  if (chan < 0 || chan >= b.mNumChannels)
    throw QLNError(where, (" channel " + std::to_string(chan) + " outside 0 .. " + std::to_string(b.mNumChannels - 1))
                              .c_str(),
                   eQLNError, -1);
}

}  // namespace

QLNIOBuffer* createIOBuffer(int frames, int channels, void*) {
  // Tested before the allocation, so a refused size leaves nothing to release.
  if (frames < 1 || channels < 1)
    throw QLNError("createIOBuffer(int frames, int channels, void*)", " needs at least one frame and one channel",
                   eQLNError, -1);
  QLNIOBuffer* b = new QLNIOBuffer();
  b->initBuffers(frames, channels);
  return b;
}

void resetIOBuffer(QLNIOBuffer* iob, int minFrames) {
  QLNIOBuffer& b = checked(iob, "resetIOBuffer(QLNIOBuffer* iob)");
  b.reset();
  // Rounds the frames up to whole blocks: with blocks of 512, 1000 frames give (1000 + 511) / 512
  // = 2, and 0 frames give none. A negative minFrames counts as 0, and the test in front keeps the
  // block size from being a zero divisor.
  if (b.mBlockFrames > 0) b.allocateFreeBuffers((std::max(minFrames, 0) + b.mBlockFrames - 1) / b.mBlockFrames);
}

// Deleting null does nothing, so no check is needed.
void deleteIOBuffer(QLNIOBuffer* iob) { delete iob; }

int getNumChannels(QLNIOBuffer* iob) { return checked(iob, "getNumChannels(QLNIOBuffer* iob)").mNumChannels; }

int readPos(QLNIOBuffer* iob) { return checked(iob, "readPos(QLNIOBuffer* iob)").mReadCount.load(); }

int writePos(QLNIOBuffer* iob, int chan) {
  char const* const where = "writePos(QLNIOBuffer* iob, int chan)";
  QLNIOBuffer& b = checked(iob, where);
  checkChannel(b, chan, where);
  // Each channel has its own write count, while readPos has one count for the whole buffer.
  return b.mWriteCount[chan];
}

int getBufferFrames(QLNIOBuffer* iob) { return checked(iob, "getBufferFrames(QLNIOBuffer* iob)").mBlockFrames; }

int getNumAvailableFrames(QLNIOBuffer* iob) {
  return checked(iob, "getNumAvailableFrames(QLNIOBuffer* iob)").available();
}

void skipData(QLNIOBuffer* iob, int numFrames) {
  checked(iob, "skipData(QLNIOBuffer* iob, int numFrames)").skipData(numFrames);
}

template <class OTYPE>
int getData(QLNIOBuffer* iob, OTYPE* out, int numFrames) {
  return checked(iob, "getData(QLNIOBuffer* iob,OTYPE *out, int numFrames)").getData(out, numFrames);
}

template <class REAL>
void storeData(QLNIOBuffer* iob, REAL const* in, int numFrames) {
  checked(iob, "storeData(QLNIOBuffer* iob,const REAL *out, int numSamples, VALUE_MOD&)").storeInterleaved(in, numFrames);
}

void fillData(QLNIOBuffer* iob, int numFrames, int chan) {
  char const* const where = "fillData(QLNIOBuffer* iob, int numFrames, int chan)";
  QLNIOBuffer& b = checked(iob, where);
  checkChannel(b, chan, where);
  b.fillData(numFrames, chan);
}

float storeData(QLNIOBuffer* iob, float const* in, int numFrames, int chan, QLNIOBuffer::scaleAndLimit<float>& policy) {
  char const* const where = "storeData(QLNIOBuffer* iob,const REAL *out, int numSamples, VALUE_MOD&)";
  QLNIOBuffer& b = checked(iob, where);
  checkChannel(b, chan, where);
  // The maximum is written back so that the next block stored with the same policy continues from
  // it.
  policy.mMax = b.storeData(in, numFrames, chan, policy);
  return policy.mMax;
}

// The templates are defined in this source file, so other sources can link only the sample types
// instantiated here; a new type needs its own line.
template int getData(QLNIOBuffer*, short*, int);
template int getData(QLNIOBuffer*, int*, int);
template int getData(QLNIOBuffer*, float*, int);
template int getData(QLNIOBuffer*, double*, int);
template void storeData(QLNIOBuffer*, float const*, int);

QLN_END_NAMESPACE
