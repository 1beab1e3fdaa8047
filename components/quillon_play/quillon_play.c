/* quillon.play~: the external's main, the player's constructor, destructor, DSP method and
 * stop; the blocks themselves are played by play_dsp_perform. */
#include "quillon_play.h"

#include <stdlib.h>
#include <string.h>

static t_class *play_class;
static t_symbol *ps_position, *ps_loop, *ps_next, *ps_halted, *ps_end;

int main(void)
{
    t_class *c = class_new("quillon.play~", (method)play_init, (method)play_delete,
                           (long)sizeof(t_quillon_play), NULL, A_GIMME, 0);
    maxqln_class_init(c, 0);
    class_dspinit(c);
    class_addmethod(c, (method)play_dsp_init, "dsp64", A_CANT, 0);
    class_addattr(c, attr_offset_new("begin", gensym("float64"), 0, NULL, NULL, calcoffset(t_quillon_play, begin)));
    class_attr_addattr_format(c, "begin", "label", gensym("symbol"), 0, "s", gensym_tr("Play/Loop Start Point"));
    class_attr_addattr_parse(c, "begin", "invisible", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("end", gensym("float64"), 0, NULL, NULL, calcoffset(t_quillon_play, end)));
    class_attr_addattr_format(c, "end", "label", gensym("symbol"), 0, "s", gensym_tr("Play/Loop End Point"));
    class_attr_addattr_parse(c, "end", "invisible", gensym("long"), 0, "1");
    class_addmethod(c, (method)_stop_meth, "stop", 0);
    ps_position = gensym("position");
    ps_loop = gensym("loop");
    ps_next = gensym("next");
    ps_halted = gensym("halted");
    ps_end = gensym("end");
    class_register(CLASS_BOX, c);
    play_class = c;
    return 0;
}

void *play_init(t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    t_quillon_play *x = (t_quillon_play *)object_alloc(play_class);
    if (!x)
        return NULL;
    maxqln_init(&x->base, 0, NULL, attr_args_offset((short)argc, argv), argv);
    x->halted = 1;
    x->marker = 0;
    x->drain = 0;
    x->rewind = 0;
    x->position = 0;
    x->begin = 0;
    x->end = PLAY_DEFAULT_END;
    x->loop = 0;
    x->list_head = x->list_tail = NULL;
    x->samples_per_ms = sys_getsr() * 0.001;
    x->silence = x->iobuf = NULL;
    x->capacity = 0;
    maxqln_init_attributes(&x->base, argc, argv);
    z_dsp_setup(&x->base.header, 0);
    for (int32_t i = 0; i < x->base.channels; ++i)
        outlet_new(x, "signal");
    return x;
}

void play_delete(t_quillon_play *x)
{
    z_dsp_free(&x->base.header);
    maxqln_delete(&x->base);
    free(x->silence);
    free(x->iobuf);
    x->silence = x->iobuf = NULL;
    play_list_clear(x);
}

void play_dsp_init(t_quillon_play *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                   long flags)
{
    (void)count;
    (void)flags;
    if (maxqln_dsp_init(&x->base, samplerate, maxvectorsize)) {
        /* the buffers follow the outlets made at creation, not a later channels value */
        size_t n = (size_t)x->base.channels * (size_t)(4 * maxvectorsize);
        float *silence = (float *)calloc(n, sizeof(float));
        float *iobuf = (float *)calloc(n, sizeof(float));
        if (silence && iobuf) {
            free(x->silence);
            free(x->iobuf);
            x->silence = silence;
            x->iobuf = iobuf;
            x->capacity = (int32_t)(4 * maxvectorsize);
        } else {
            free(silence);
            free(iobuf);
            object_error((t_object *)x, "out of memory for %ld channels", (long)x->base.channels);
        }
        x->samples_per_ms = 0.001 * samplerate;
    }
    dsp_add64(dsp64, (t_object *)x, (t_perfroutine64)play_dsp_perform, 0, NULL);
}

void _stop_meth(t_quillon_play *x)
{
    x->halted = 1;
    x->rewind = 1;
    x->marker = 0;
    x->drain = 1;
    play_list_clear(x);
}
