/* The player's audio block and what it reports. Until the play list and the engine run are
 * in place, a block takes the source and the handle exactly as playing will, outputs silence
 * and gives both back. */
#include "quillon_play.h"

#include <string.h>

void play_list_clear(t_quillon_play *x)
{
    x->list_head = x->list_tail = NULL;
}

void _getlatency_meth(t_maxqln *x)
{
    (void)x;
}

void play_dsp_perform(t_quillon_play *x, t_object *dsp64, double **ins, long numins, double **outs,
                      long numouts, long sampleframes, long flags, void *userparam)
{
    (void)dsp64, (void)ins, (void)numins, (void)flags, (void)userparam;
    t_maxqln *m = &x->base;
    int retained = maxqln_buffer_retain(m);
    QLNConfigInfo *h = maxqln_dsp_get_handle(m);
    if (h) {
        (void)qln_getRequiredSampleFrames(h, 0);
        maxqln_dsp_release_handle(m);
    }
    if (retained)
        maxqln_buffer_release(m);
    for (long c = 0; c < numouts; ++c)
        memset(outs[c], 0, sizeof(double) * (size_t)sampleframes);
}
