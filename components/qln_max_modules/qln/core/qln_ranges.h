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

#endif
