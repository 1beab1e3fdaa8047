/* Fades at the jumps of what the player feeds the engine: the stream left behind falls under
 * the new one; a jump during a fade takes the whole mix heard so far as the stream it leaves. */
#include "quillon_play.h"

#include <math.h>
#include <string.h>

void play_ramp_clear(t_quillon_play *x)
{
    x->ramp_count = 0;
    x->ramp_length = 0;
}

/* The fades take ramp_ms and at least one and a half analysis windows of the engine (source
 * frames). The engine hears a fade through its window: a shorter one widens the tone's lobe
 * past what its phase locking holds together, the lobe's side bins fail the locking's frequency
 * test and keep phases of their own, and the stretched tone swells by up to a tenth around the
 * jump. Over one and a half windows the fade's own spectrum stays within a third of a bin. */
int32_t play_ramp_length(const t_quillon_play *x, int window)
{
    if (x->ramp_ms <= 0)
        return 0;
    const double ms = x->ramp_ms * x->frames_per_ms, windows = window > 0 ? 1.5 * window : 0;
    return (int32_t)(ms > windows ? ms : windows);
}

void play_ramp_from(t_quillon_play *x, int64_t from)
{
    if (x->ramp_length <= 0) {
        x->ramp_count = 0;
        return;
    }
    int32_t n = x->ramp_count < PLAY_RAMP_DEPTH ? x->ramp_count : PLAY_RAMP_DEPTH - 1;
    memmove(x->ramps + 1, x->ramps, sizeof(play_ramp) * (size_t)n);
    x->ramps[0].from = from;
    x->ramps[0].left = x->ramp_length;
    x->ramp_count = n + 1;
}

/* source frames the fades still take from the source: the drain gives them out too */
double play_ramp_tail(const t_quillon_play *x, int64_t F)
{
    int64_t tail = 0;
    for (int32_t r = 0; r < x->ramp_count; ++r) {
        const play_ramp *p = &x->ramps[r];
        if (p->left <= 0 || p->from < 0 || p->from >= F)
            continue;
        int64_t t = F - p->from < p->left ? F - p->from : p->left;
        if (t > tail)
            tail = t;
    }
    return (double)tail;
}

/* The fades over k frames about to be fed from buf (the new stream, handle_channels a frame).
 * Fade r's old stream was the new one of fade r + 1: the mix is built from the oldest up. */
void play_ramp_apply(t_quillon_play *x, const float *frames, int64_t F, long C, float *buf, int k)
{
    const long H = x->handle_channels, m = C < H ? C : H;
    const double R = x->ramp_length + 1.0;
    float g[PLAY_RAMP_DEPTH];
    const float *old[PLAY_RAMP_DEPTH];
    for (int f = 0; f < k && x->ramp_count > 0; ++f) {
        const int32_t n = x->ramp_count;
        for (int32_t r = 0; r < n; ++r) {
            play_ramp *p = &x->ramps[r];
            g[r] = (float)(0.5 - 0.5 * cos(M_PI * (R - p->left) / R));
            const int64_t from = p->from >= 0 ? p->from++ : -1;
            old[r] = from >= 0 && from < F ? frames + from * C : NULL;
        }
        float *dst = buf + (long)f * H;
        for (long i = 0; i < H; ++i) {
            float mix = old[n - 1] && i < m ? old[n - 1][i] : 0.0f;
            for (int32_t r = n - 2; r >= 0; --r)
                mix = g[r + 1] * (old[r] && i < m ? old[r][i] : 0.0f) + (1.0f - g[r + 1]) * mix;
            dst[i] = g[0] * dst[i] + (1.0f - g[0]) * mix;
        }
        /* a finished fade leaves only what came after it: it and every older one are gone */
        for (int32_t r = 0; r < n; ++r)
            if (--x->ramps[r].left <= 0) {
                x->ramp_count = r;
                break;
            }
    }
}
