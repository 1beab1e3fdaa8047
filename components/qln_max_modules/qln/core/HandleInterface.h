// The handle interface as namespace functions: the operations the C functions qln_... forward
// to (queries, setters, processing, output), with the typed outputs routed to post-processors.
#pragma once

#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/IODataTag.h"

QLN_BEGIN_NAMESPACE

// A null handle gives what its C function gives (0 or -1 as noted there) and is otherwise
// ignored; failures store their text.
int getDelay(QLN_handleS* h);
int getMaxDelay(QLN_handleS* h, double transposition);
int getWindowSize(QLN_handleS* h, int input);
int getOBufSize(QLN_handleS* h);
void deinit(QLN_handleS* h);
void reset(QLN_handleS* h);
void set_transpose(QLN_handleS* h, double cents);
void set_transpose_keepenv(QLN_handleS* h, double cents);
void set_stretch(QLN_handleS* h, double factor);
int cover_range(QLN_handleS* h, double stretchMin, double stretchMax, double centsMin, double centsMax);
int set_env_warp_array(QLN_handleS* h, int n, double const* from, double const* to);
void set_env_rescale(QLN_handleS* h, double a, double b);
void set_filter_env_rescale(QLN_handleS* h, double a, double b);
void set_f0max(QLN_handleS* h, double f0);
void set_tenv_filter_f0max(QLN_handleS* h, double f0);
void set_lpcorder(QLN_handleS* h, int order);
void set_lpc_filter_order(QLN_handleS* h, int order);
void setSNReMixVal(QLN_handleS* h, double sinLevel, double noiseLevel, double errLevel);
void setTrReMixVal(QLN_handleS* h, double level, double relax, double relaxTo);

// Processing: the output level, -1 on failure.
int process(QLN_handleS* h, float const* in, int frames);
// The end of the input: the chain flushed (pre-processor first); the output level or -1.
int finish(QLN_handleS* h, int unused);
// One analysis window of interleaved frames that fill the input ring, placed at input time
// `time` (seconds); short samples scaled by 1/32767. Refused (-1, with its text) for a
// handle that resamples its input. The output level, or -1.
int process_frame(QLN_handleS* h, float const* in, int frames, double time);
int process_frame(QLN_handleS* h, short const* in, int frames, double time);

// Up to n output items. Samples, spectra and formants come from the handle's own instance;
// transients, f0 and voiced/unvoiced records from the post-processor of their kind when the
// handle has post-processors (0 when it has none of that kind), else from its own instance.
int getOutput(QLN_handleS* h, float* out, int n);
int getOutput(QLN_handleS* h, short* out, int n);
int getOutput(QLN_handleS* h, ComplexSpecInfo* out, int n);
int getOutput(QLN_handleS* h, AmPhFrSpecInfo* out, int n);
int getOutput(QLN_handleS* h, FormantInfo* out, int n);
int getOutput(QLN_handleS* h, TransientInfo* out, int n);
int getOutput(QLN_handleS* h, ExtendedTransientInfo* out, int n);
int getOutput(QLN_handleS* h, F0Info* out, int n);
int getOutput(QLN_handleS* h, VufInfo* out, int n);

QLN_END_NAMESPACE
