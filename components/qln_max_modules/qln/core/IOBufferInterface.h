// The multi-channel sample buffer for outside callers: creation and deletion, geometry and
// positions, reading, skipping and storing, each refusing a null buffer with its own text.
#pragma once

#include "qln/core/QLNIOBuffer.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Every function but create and delete throws QLNError (type 48, code -1) for a null buffer;
// those taking a channel throw the same for a channel outside 0 .. channels - 1.
QLNIOBuffer* createIOBuffer(int frames, int channels, void* unused);
// Back to empty, with pooled blocks for at least minFrames frames.
void resetIOBuffer(QLNIOBuffer* iob, int minFrames);
void deleteIOBuffer(QLNIOBuffer* iob);
int getNumChannels(QLNIOBuffer* iob);
int readPos(QLNIOBuffer* iob);
int writePos(QLNIOBuffer* iob, int chan);
int getBufferFrames(QLNIOBuffer* iob);
int getNumAvailableFrames(QLNIOBuffer* iob);
void skipData(QLNIOBuffer* iob, int numFrames);
// Up to numFrames interleaved frames; their number (short, int, float, double).
template <class OTYPE>
int getData(QLNIOBuffer* iob, OTYPE* out, int numFrames);
// numFrames interleaved frames of every channel, unchanged.
template <class REAL>
void storeData(QLNIOBuffer* iob, REAL const* in, int numFrames);
// numFrames zeros into one channel.
void fillData(QLNIOBuffer* iob, int numFrames, int chan);
// numFrames samples of one channel scaled and limited to [-1, 1]; the running maximum of the
// unscaled magnitudes (policy.mMax on entry) is returned and kept in the policy.
float storeData(QLNIOBuffer* iob, float const* in, int numFrames, int chan, QLNIOBuffer::scaleAndLimit<float>& policy);

QLN_END_NAMESPACE
