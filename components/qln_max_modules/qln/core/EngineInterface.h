// The engine's own interface on a running instance: creation from an argument vector with
// an optional pre-roll, feeding sample blocks, taking output, draining and destruction,
// the levels and delays a host asks for, and constant transposition and stretch.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class P_handle;

// Creates an instance in library mode. False on success (the instance in *handle, the
// current delay in *delay); true on failure, with the reason in the error store and null
// in *handle. With a pre-roll, returns once `prerollFrames` output frames answer silence.
// An instance with a sound output refuses output blocks of fewer than 1 frame or of more
// than 2^22 samples (frames times channels).
bool qlninit(int argc, char const* const* argv, P_handle** handle, int outBufferFrames, int prerollFrames, int* delay);

// Feeds `inFrames` interleaved frames of input 0 and `inFrames2` of input 1 (a null
// pointer feeds zeros) and runs part 0 whenever the inputs hold what they asked for.
// Returns the output level, or -1 with the reason in the error store.
template <class IN1, class IN2>
int process(P_handle* h, IN1* in, int inFrames, IN2* in2, int inFrames2);

// Frame-wise processing: `frames` interleaved frames (zeros for a null pointer) that fill
// input 0's ring make one analysis window, placed at input time `time` (seconds); part 0
// then runs once. Short samples are scaled by 1/32767. The output level, or -1 with the
// reason in the error store ("processFrame called with wrong frame size" for another size).
int processFrame(P_handle* h, float const* in, int frames, double time);
int processFrame(P_handle* h, short const* in, int frames, double time);

// Copies up to `frames` interleaved output frames; returns their number and stores the
// frames left in *level when given.
template <class OTYPE>
int getOutput(P_handle* h, OTYPE* out, int frames, int* level);

// Declares the end of the input and runs until some output is there or the end is reached.
// Returns the output level, 0 for a null handle, -1 on failure.
int processToEOF(P_handle* h, int unused = 0);

// Drains and destroys the instance; null is ignored and nothing is thrown.
void shutdown(P_handle* h);

// Records queued when the instance outputs analysis data, else the output frames available.
int getOBufLevel(P_handle* h);
// Frames input 0 or 1 still needs before the next analysis step; 0 when inactive.
int getRequiredFrames(P_handle* h, int input);
// Input frames received minus the output position; 0 for null.
int getCurrDelay(P_handle* h);

// The transposition (cents, both parts summed) and the envelope-keeping part, and the
// stretch factor, as one-point functions; an unchanged value leaves the instance alone.
void set_const_transpose(P_handle* h, double transposition, double keepEnvTransposition);
void set_const_dilate(P_handle* h, double stretch);

QLN_END_NAMESPACE
