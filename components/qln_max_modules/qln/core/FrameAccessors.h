// Reading and changing analysis frames from outside the engine: header and extended-header
// queries, the frame's transpositions, the host's user values, and phase-envelope scaling.
#pragma once

#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrame;

// A new empty analysis frame; the argument is not used. Destroy it with destroyDataFrame.
DataFrame* createDataFrame();
DataFrame* createDataFrame(void* unused);
void destroyDataFrame(DataFrame* f);  // null is ignored
// Data code 0 and room for n samples (and the analysis parts of an analysis frame).
void allocateFrameContent(DataFrame* f, int n);
// dst takes src's contents; returns dst.
DataFrame* copyDataFrame(DataFrame const* src, DataFrame* dst);
// A zero frame: samples 0; for an analysis frame also its complex lists, amplitude envelope
// (0 in logarithms, 1 linear) and phase envelope. A zero frame stays as it is.
void setToZero(DataFrame* f);

// Errors are QLNError of type 48, code -1.
double getInTime(DataFrame const* f);
int getWindowSize(DataFrame const* f);  // 0 without extended header
double getFrameStep(DataFrame const* f);
double getInFrameStep(DataFrame const* f);
bool isTransientFrame(DataFrame const* f);
bool isZeroFrame(DataFrame const* f);
// Extended-header analyses; a frame without one throws.
double getVUFreq(DataFrame const* f);
double getRd(DataFrame const* f);
double getGCI(DataFrame const* f);

// Cents of the last (and in *start the first) transposition factor; 0 for an empty map.
double getPitchTransposition(DataFrame const* f, double* start);
// Rewrites the frame's time map for a transposition gliding from startCents to endCents: the
// factors interpolated between the first and last map times, the overall factor kept in step
// with the mean dilation, the second factor list by the instance's transposition mode. A
// null handle throws; a frame without map points is left alone.
void setPitchTransposition(QLN_handleS* h, DataFrame* f, double startCents, double endCents);
// The envelope transposition of the frame's mean dilation, cents (0 for an empty map); a
// non-null startval throws: the start value is no longer supported.
double getEnvTransposition(DataFrame const* f);
double getEnvTransposition(DataFrame const* f, double* startval);

// User values the instance hands to the frames it reads next (at most getUserDataCapacity()).
int getUserDataCapacity();
void setUserData(QLN_handleS* h, double const* v, int n);
// Copies min(n, count) of the frame's user values; their number.
int getUserData(DataFrame const* f, double* out, int n);

// env[0 .. n - 1] *= factor (as float); returns env.
template <class T>
T* scalePhaEnv(T* env, int n, double factor);

QLN_END_NAMESPACE
