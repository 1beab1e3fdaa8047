/* The ranges of the real-time controls that the engine's setters accept and a player clips
 * its attributes to; plain C, so that the player reads the same numbers. */
#ifndef QLN_RANGES_H
#define QLN_RANGES_H

/* Beyond them a process call queues frames without end or never returns. */
#define QLN_STRETCH_MIN 0.01
#define QLN_STRETCH_MAX 100.0
#define QLN_TRANSPOSE_MAX_CENTS 4800.0

/* Factors of the log envelope on a transformation: within them full-scale sounds stay within
 * +26 dB of their unscaled level; at 2 DC gains 41 dB, and below 0 the envelope turns over,
 * its valleys becoming peaks of 1e7 and, far enough, overflow. */
#define QLN_ENVSCALE_MIN 0.5
#define QLN_ENVSCALE_MAX 1.5

/* Sinusoid, noise and transient levels and the relaxation target are linear gains of the
 * output: 120 dB up or down leaves some thirty decades of float headroom for loud input
 * and the squares the analysis takes, where a level near 1e38 overflows outright. */
#define QLN_REMIX_LEVEL_MAX 1e6

/* Factors of a source-filter handle's source and filter envelopes. Their effects add up: a
 * morph keeps their sum at 1 and full-scale sounds stay within +33 dB at 1.5 for both; below
 * 0 the envelopes turn over and quiet input comes out at 1e13 or more. */
#define QLN_SF_ENVSCALE_MIN 0.0
#define QLN_SF_ENVSCALE_MAX 1.5

/* The true envelope's f0 maximum, as a share of the sample rate: above a quarter its order
 * drops to 1 and the envelope comes out some 40 dB too loud. */
#define QLN_F0MAX_RATE_SHARE 0.25

/* Cross-synthesis: the five weights are linear like the remix levels; the amplitude product
 * raised beyond the fourth power leaves the float range (at 10 a tone of 0.3 comes out NaN). */
#define QLN_CROSS_WEIGHT_MAX 1e6
#define QLN_CROSS_EXP_MAX 4.0

#endif
