/* quillon.play~: the external's main, the player's constructor, destructor and DSP method;
 * the blocks are played by play_dsp_perform, the messages are in play_messages.c. */
#include "quillon_play.h"

#include <stdlib.h>
#include <string.h>

static t_class *play_class;

static void add_bound_attr(t_class *c, const char *name, method get, method set, long offset, const char *label)
{
    class_addattr(c, attr_offset_new(name, gensym("float64"), 0, get, set, offset));
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
    class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
}

int main(void)
{
    t_class *c = class_new("quillon.play~", (method)play_init, (method)play_delete,
                           (long)sizeof(t_quillon_play), NULL, A_GIMME, 0);
    maxqln_class_init(c, 0);
    class_dspinit(c);
    class_addmethod(c, (method)play_dsp_init, "dsp64", A_CANT, 0);
    add_bound_attr(c, "begin", (method)_begin_attr_get, (method)_begin_attr_set,
                   calcoffset(t_quillon_play, begin), "Play/Loop Start Point");
    add_bound_attr(c, "end", (method)_end_attr_get, (method)_end_attr_set, calcoffset(t_quillon_play, end),
                   "Play/Loop End Point");
    class_addmethod(c, (method)_position_meth, "position", A_GIMME, 0);
    class_addmethod(c, (method)_getposition_meth, "getposition", 0);
    class_addmethod(c, (method)_start_meth, "start", 0);
    class_addmethod(c, (method)_stop_meth, "stop", 0);
    class_addmethod(c, (method)_loop_meth, "loop", A_GIMME, 0);
    class_addmethod(c, (method)_pause_meth, "pause", 0);
    class_addmethod(c, (method)_play_meth, "play", A_GIMME, 0);
    class_addmethod(c, (method)_append_meth, "append", A_GIMME, 0);
    class_addmethod(c, (method)_next_meth, "next", 0);
    class_addmethod(c, (method)_forget_meth, "forget", 0);
    play_symbols_init();
    class_register(CLASS_BOX, c);
    play_class = c;
    return 0;
}

/* Called by every successful handle build (DSP start or rebuild, main thread, no block holding
 * the handle): the buffers follow the channel count the handle was built for. */
static void play_handle_built(void *ox, double samplerate, long vectorsize, int windowsize)
{
    (void)windowsize;
    t_quillon_play *x = (t_quillon_play *)ox;
    int32_t channels = maxqln_build_channels(&x->base);
    size_t capacity = (size_t)(4 * (vectorsize > 0 ? vectorsize : 1));
    /* room for every outlet's channel: a handle rebuilt while playing may have more */
    const int32_t room = x->base.max_channels > channels ? x->base.max_channels : channels;
    size_t n = (size_t)room * capacity;
    if (n > x->buffer_floats) {
        float *silence = (float *)calloc(n, sizeof(float));
        float *iobuf = (float *)calloc(n, sizeof(float));
        float *fadebuf = (float *)calloc(n, sizeof(float));
        if (!silence || !iobuf || !fadebuf) {
            free(silence);
            free(iobuf);
            free(fadebuf);
            x->handle_channels = 0; /* silent until a build that fits */
            object_error((t_object *)x, "out of memory for %ld channels", (long)channels);
            return;
        }
        free(x->silence);
        free(x->iobuf);
        free(x->fadebuf);
        x->silence = silence;
        x->iobuf = iobuf;
        x->fadebuf = fadebuf;
        x->buffer_floats = n;
    }
    x->handle_channels = x->fade_channels = channels;
    x->capacity = (int32_t)capacity;
    x->handle_fed = 0; /* a new count of the hops, and no hand-over half waited for */
    x->handover_wait = 0;
    x->skip = x->skip_budget = 0;
    x->run_in_unheard = 0;
    x->resume_silence = x->drain == 0 ? x->rest_lead : 0; /* it replaces a resting handle */
    if (x->samples_per_ms != 0.001 * samplerate) {
        /* a new DSP rate (no block runs meanwhile): the markers' time line starts again */
        x->samples_per_ms = 0.001 * samplerate;
        x->out_frames = x->block_start = 0;
        x->last_marker_due = 0;
    }
}

void *play_init(t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    t_quillon_play *x = (t_quillon_play *)object_alloc(play_class);
    if (!x)
        return NULL;
    maxqln_init(&x->base, 0, play_handle_built, attr_args_offset((short)argc, argv), argv);
    x->halted = 1;
    x->marker = 0;
    x->drain = 0;
    x->drain_more = 0;
    x->nonfinite = 0;
    x->rewind = 1; /* the first start plays from begin, as every later one does */
    x->position = 0;
    x->begin = 0;
    x->end = PLAY_DEFAULT_END;
    x->seg_begin = 0;
    x->seg_end = PLAY_DEFAULT_END;
    x->loop = 0;
    x->samples_per_ms = x->frames_per_ms = sys_getsr() * 0.001;
    play_ramp_clear(x);
    x->ramp_ms = PLAY_RAMP_MS;
    x->silence = x->iobuf = x->fadebuf = NULL;
    x->since_jump = 0;
    x->fade_left = x->fade_length = x->fade_ramp_count = x->handover_wait = 0;
    x->fade_position = 0;
    x->fade_jump = x->fade_silent = 0;
    x->fade_jump_at = 0;
    x->handle_fed = 0;
    x->skip = x->skip_budget = 0;
    x->run_in_unheard = 0;
    x->rest_lead = x->resume_silence = 0;
    x->base.seamless = 1; /* its blocks fade a rebuilt handle in */
    x->capacity = 0;
    x->handle_channels = x->fade_channels = 0;
    x->buffer_floats = 0;
    play_list_init(x);
    x->list_qelem = qelem_new(x, (method)play_list_deferred);
    maxqln_init_attributes(&x->base, argc, argv);
    z_dsp_setup(&x->base.header, 0);
    for (int32_t i = 0; i < x->base.channels; ++i)
        outlet_new(x, "signal");
    x->base.max_channels = x->base.channels;
    return x;
}

void play_delete(t_quillon_play *x)
{
    z_dsp_free(&x->base.header);
    maxqln_delete(&x->base);
    qelem_free(x->list_qelem);
    x->list_qelem = NULL;
    free(x->silence);
    free(x->iobuf);
    free(x->fadebuf);
    play_ramp_clear(x);
    x->ramp_ms = PLAY_RAMP_MS;
    x->silence = x->iobuf = x->fadebuf = NULL;
    play_list_free(x);
}

void play_dsp_init(t_quillon_play *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                   long flags)
{
    (void)count;
    (void)flags;
    maxqln_dsp_init(&x->base, samplerate, maxvectorsize); /* a new handle sizes the buffers */
    dsp_add64(dsp64, (t_object *)x, (t_perfroutine64)play_dsp_perform, 0, NULL);
}
