/* The engine's C-style interface, the only way a host reaches the engine: set-ups that
   create a handle, processing, output, real-time setters and the text of the last error. */
#ifndef QLN_INTERFACE_H
#define QLN_INTERFACE_H

#include "qln/core/qln_ranges.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one engine set-up. */
typedef struct QLN_handleS QLN_handleS;

/* The filter's spectral envelope of the source-filter set-up. */
typedef struct EnvelopeParams {
  int mTrueEnvelope;   /* true envelope instead of LPC */
  double mF0Max;       /* initial f0 maximum */
  double mTEnvValue;   /* argument of the true envelope (2.0 in the Max layer) */
  int mLpcOrder;       /* initial LPC order */
} EnvelopeParams;

/* The source's envelope and its initial rescaling. */
typedef struct SourceRescalingParams {
  int mTrueEnvelope;
  double mF0Max;
  double mTEnvValue;
  int mLpcOrder;
  double mRescale0;
  double mRescale1;
  int mReserved;
} SourceRescalingParams;

/* Initial rescaling of the filter's envelope. */
typedef struct RescalingFactors {
  double mRescale0;
  double mRescale1;
} RescalingFactors;

/* The mixer of the source-filter set-up: 0 "-Gamul", 1 "-Gpmul", anything else "-Gmul". */
typedef int FilterFeatureSelectorE;

/* Set-ups. Each returns null on failure; qln_getErrorMessage then gives the reason, naming the
   value: channels outside 1 .. 256, windows below 3 or above 2^30 samples, an FFT oversampling
   outside 0 .. 16 or an FFT size above 2^30, rates not above 0, oversamplings and doubles
   that are not finite, output buffers outside 1 frame .. 2^22 samples, and initial envelope
   factors, f0 maxima and cross-synthesis values outside the setters' ranges. */
QLN_handleS* qln_init_cf_transform_sr(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                      double maxTransposition, double oversamp, int outBufferFrames, int switches,
                                      int transpositionMode, int rate2IsOutputRate);
QLN_handleS* qln_init_crossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                             double x0, double x1, double y0, double y1, double q, double crossExp,
                             int outBufferFrames, double phaseSync, int switches);
/* `filter` must not be null; `source` and `factors` may be. */
QLN_handleS* qln_init_source_filter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                    double oversamp, FilterFeatureSelectorE selector,
                                    SourceRescalingParams const* source, EnvelopeParams const* filter,
                                    RescalingFactors const* factors, int outBufferFrames, int preroll);

/* Releases the handle and every instance it owns; null is ignored. */
void qln_deinit(QLN_handleS* h);

/* Queries. -1 means failure (the text is stored); a null handle gives 0 or -1 as noted. */
/* qln_getDelay: the input frames received that the output made so far (taken or waiting) does
   not reach yet; reading output leaves it unchanged. The output begins with input frame 0, so at
   stretch 1 a host that feeds what the engine asks for before each read has, after the read,
   just played input frame fed - delay - level - 1 (level: the output still waiting). A
   pre-roll's zeros come first in the output and count as output made. 0 for null. */
int qln_getDelay(QLN_handleS* h);
int qln_getMaxDelay(QLN_handleS* h, double transposition);  /* cents; 0 for null */
int qln_getRequiredSampleFrames(QLN_handleS* h, int input); /* 0 for null */
int qln_getWindowSize(QLN_handleS* h, int input);           /* -1 for an inactive input or null */
int qln_getOBufSize(QLN_handleS* h);                        /* output level; 0 for null */
int qln_getErrorMessage(char* buf, int len);                /* returns 1; nothing written for len < 1 */

/* Processing: interleaved frames in, the output level back (-1 on failure, 0 for null). */
int qln_process_f(QLN_handleS* h, float const* in, int frames);
int qln_getOutput_f(QLN_handleS* h, float* out, int frames);
/* Both inputs at once, the same frame count each (a null input feeds zeros); short samples
   are scaled by 1/32767. The output level, -1 on failure or for null. */
int qln_process2_f(QLN_handleS* h, float const* in1, float const* in2, int frames);
int qln_process(QLN_handleS* h, short const* in, int frames);
int qln_process2(QLN_handleS* h, short const* in1, short const* in2, int frames);
/* Rewinds every instance of the handle to a fresh stream and clears a failure, so a failed
   handle runs again. A chain in worker threads is stopped, its threads joined and started
   anew on the caller's thread, which then waits for them: reset such a handle from a thread
   that may block, never from a real-time audio thread. */
void qln_reset(QLN_handleS* h);
/* The end of the input: everything still inside is flushed to the output. The output level,
   -1 on failure or for null. */
int qln_finish(QLN_handleS* h, int unused);
/* One analysis window of interleaved frames filling the input ring (a null pointer: zeros),
   placed at input time `time` in seconds; short samples scaled by 1/32767. The output level,
   -1 on failure, for null and for a handle that resamples its input. */
int qln_process_frame(QLN_handleS* h, short const* in, int frames, double time);
int qln_process_frame_f(QLN_handleS* h, float const* in, int frames, double time);

/* Real-time setters: a control the handle does not have is skipped. A value that is not
   finite or outside its range in qln_ranges.h (the envelope factors of a transformation or of
   a source-filter handle, a true envelope's f0 maximum, the remix levels, the relaxation
   target, the cross-synthesis weights and exponent) is refused, as is a non-zero
   transposition (keeping the envelope) on a handle made without one: the text is stored,
   without allocating or waiting, and the handle keeps what it had. LPC orders are served
   within 0 .. the FFT size - 1. */
void qln_set_transpose(QLN_handleS* h, double cents);
void qln_set_transpose_keepenv(QLN_handleS* h, double cents);
void qln_set_stretch(QLN_handleS* h, double factor);
/* The recycling pools hold what the set-up's own settings and stretch 1/2 .. 2 need; a
   stretch or transposition set beyond what they were grown for grows them in the setter's
   thread. A host that sets these from its audio thread grows them instead from another
   thread, while the handle may be processing: every pair of a stretch in stretchMin ..
   stretchMax and a transposition in centsMin .. centsMax (the setters' ranges) is then
   processed without an allocation (in calls that give at most four times the frames of the
   output block of the set-up), and from its first call on the setters grow nothing.
   Pools never shrink before qln_deinit. 0; 1 when they stop at their memory budget short of
   the range (the first frames there then allocate); -1 for null, a value outside the ranges
   (its text stored) or no memory. */
int qln_cover_range(QLN_handleS* h, double stretchMin, double stretchMax, double centsMin, double centsMax);
void qln_set_env_rescale(QLN_handleS* h, double a, double b);
void qln_set_filter_env_rescale(QLN_handleS* h, double a, double b);
void qln_set_f0max(QLN_handleS* h, double f0);
void qln_set_tenv_filter_f0max(QLN_handleS* h, double f0);
void qln_set_lpcorder(QLN_handleS* h, int order);
void qln_set_lpc_filter_order(QLN_handleS* h, int order);
void qln_setSNReMixVal(QLN_handleS* h, double sinLevel, double noiseLevel, double errLevel);
void qln_setTrReMixVal(QLN_handleS* h, double level, double relax, double relaxTo);
void qln_set_crossx_params(QLN_handleS* h, double p0, double p1, double p2, double p3, double p4, double p5);
/* 0, or -1 when the handle has no envelope-warp control or refuses the points (more than 1024,
   not finite, target frequencies that decrease or do not cover 0 Hz to half the rate). */
int qln_set_env_warp_array(QLN_handleS* h, int n, double const* from, double const* to);

/* Queries of the instance: the underflow flag (0 for null), the FFT size of input 0 or 1
   (-1 for another input or null). */
int qln_isUnderflow(QLN_handleS* h);
int qln_getFFTSize(QLN_handleS* h, int input);
/* Slots of the glottal Rd and the spectrum's noise error level (clamped to [0, 1]). */
void qln_set_glottis_Rd(QLN_handleS* h, double rd);
void qln_set_noise_err(QLN_handleS* h, double level);
/* Mutes (non-zero) every message of every engine in the process. */
void qln_setquiet(unsigned char quiet);

/* Breakpoint lists of the instance, by type (0 to 6, BPTypeE). The size, or -1 for a type
   outside 1..6 or null; entries start .. start+count-1 copied (a null array is skipped), 1,
   or 0 for a bad type or range with nothing written; the list's tail from start replaced
   by count pairs of non-decreasing times, 1, or 0 with nothing changed (also for a value
   the setters would refuse: not finite, a stretch or transposition out of their ranges, the
   transposition list holding the sum of both; its text stored). */
int qln_getBPFSize(QLN_handleS* h, int type);
int qln_getBPFEntries(QLN_handleS* h, int type, int start, int count, double* times, double* values);
int qln_setBPFEntries(QLN_handleS* h, int type, int start, int count, double const* times, double const* values);
/* Appends count (time, f0) points of a channel to the instance's multi-channel f0 table: 1, or
   0 with nothing changed for a channel the instance does not have, a negative count, a missing
   array or times going backwards. */
int qln_setMBpF0(QLN_handleS* h, int channel, int count, double const* times, double const* values);

#ifdef __cplusplus
}
#endif

#endif
