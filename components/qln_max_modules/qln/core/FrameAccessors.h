// Reading and changing analysis frames from outside the engine: header and extended-header
// queries, the frame's transpositions, the host's user values, and phase-envelope scaling.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/envelope/EnvComponent.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class EnvScalingBase;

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

// The envelope-scaling state of the handle's instance when it is ready, else of its first
// post-processor whose state is; null when none is. A null handle throws.
EnvScalingBase* getEnvScalingBase(QLN_handleS* h);
// Scales n log amplitudes in place around their mean level (factors a and b, as the envelope
// scaling does); linear values (isLog false) are turned into logarithms first. The FFT size
// of input 0 must be 2n - 2. Returns env.
template <class T>
T* scaleAmpEnv(QLN_handleS* h, T* env, int n, bool isLog, double a, double b);

// Views of an analysis frame, owned by it; a null frame, or a frame without envelopes for the
// envelope components, throws.
template <class T>
EnvComponent<T, false> const& getEnvAmp(DataFrame const* f);
template <class T>
EnvComponent<T, true> const& getEnvPha(DataFrame const* f);
template <class T>
VectorSlice<T> const& getAmp(DataFrame const* f);
template <class T>
VectorSlice<T> const& getPha(DataFrame const* f);
template <class T>
LorvekVectorDC<T> const& getFre(DataFrame const* f);

// env[0 .. n - 1] *= factor (as float); returns env.
template <class T>
T* scalePhaEnv(T* env, int n, double factor);

QLN_END_NAMESPACE
