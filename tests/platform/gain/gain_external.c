/* qlntest.gain~: the host's test external. Plays a buffer~ from its start (again at each DSP
 * start), times the attribute gain, on each signal outlet; "mark <ms>" answers "marked" with
 * isr() at once and has the scheduler send "mark" later; "end" follows the last frame of the
 * buffer~; a gain change is posted from a qelem. */
#include "max/msp_api.h"

#include <stdatomic.h>

/* Couples three threads of control around one buffer~. gain_dsp64 rewinds the playback state and
   adds gain_perform, which then runs once per block, copies frames to the signal outlets and moves
   position on. The attribute setter only stores the gain and sets the qelem, so the posting
   happens later in gain_report. Messages leave through gain_sendmark, called directly for "marked"
   and through the scheduler for "mark" and "end". position and ended need no lock because they are
   reset only when a chain is built. */
typedef struct _gain {
    t_pxobject ob;
    t_buffer_ref *ref;
    _Atomic double gain;  /* set in the main thread, read by the audio thread */
    long channels;
    long position;        /* audio thread only */
    int ended;            /* audio thread only */
    void *info;
    t_qelem *report;
} t_gain;

static t_class *gain_class;
static t_symbol *s_end; /* made at class set-up: gensym takes a lock, which a block must not */

static void gain_report(t_gain *x)
{
    object_post((t_object *)x, "gain %g%s", atomic_load(&x->gain), isr() ? " at interrupt level" : "");
}

static t_max_err gain_set(t_gain *x, void *attr, long ac, t_atom *av)
{
    (void)attr;
    /* ac is tested first because av[0] may not be read for an empty list; a refused value leaves
       the old gain and posts no report. */
    if (ac < 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT)) {
        object_error((t_object *)x, "missing or invalid argument for gain");
        return MAX_ERR_GENERIC;
    }
    /* Stored before the qelem is set, so that the report reads the new value. Several changes
       before the qelem runs give one post, with the last gain. */
    atomic_store(&x->gain, atom_getfloat(av));
    qelem_set(x->report);
    return MAX_ERR_NONE;
}

static void gain_sendmark(t_gain *x, t_symbol *s, long ac, t_atom *av)
{
    (void)ac;
    (void)av;
    t_atom a;
    /* isr() is read at the moment of sending, so the atom tells which context this very message
       left from. */
    atom_setlong(&a, isr());
    outlet_anything(x->info, s, 1, &a);
}

static void gain_mark(t_gain *x, t_symbol *s, long ac, t_atom *av)
{
    (void)s;
    if (ac < 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT)) {
        object_error((t_object *)x, "missing or invalid argument for mark");
        return;
    }
    gain_sendmark(x, gensym("marked"), 0, NULL);
    schedule_delay(x, (method)gain_sendmark, atom_getfloat(av), gensym("mark"), 0, NULL);
}

static void gain_perform(t_gain *x, t_object *dsp64, double **ins, long numins, double **outs,
                         long numouts, long n, long flags, void *user)
{
    (void)dsp64, (void)ins, (void)numins, (void)flags, (void)user;
    t_buffer_obj *b = buffer_ref_getobject(x->ref);
    /* A disabled object, an unbound name and a refused lock all end in a null s, which makes
       frames 0 and the block silent. */
    float *s = (!x->ob.z_disabled && b) ? buffer_locksamples(b) : NULL;
    long frames = s ? (long)buffer_getframecount(b) : 0;
    long chans = s ? (long)buffer_getchannelcount(b) : 1;
    /* Loaded once, so that all outlets and frames of a block share one gain even if it is set
       meanwhile. */
    double g = atomic_load(&x->gain);
    for (long c = 0; c < numouts; ++c)
        for (long i = 0; i < n; ++i) {
            long f = x->position + i;
            /* Samples are interleaved. Outlets beyond the buffer's channels wrap round: with 2
               channels, the third outlet (c = 2) plays channel 0 again. */
            outs[c][i] = f < frames ? (double)s[f * chans + c % chans] * g : 0.0;
        }
    if (s) {
        /* With 100 frames and blocks of 64, the second block gives 64 + 64 >= 100 and reports the
           end; ended keeps later blocks from repeating it. */
        if (!x->ended && x->position + n >= frames) {
            x->ended = 1;
            schedule_delay(x, (method)gain_sendmark, 0, s_end, 0, NULL);
        }
        buffer_unlocksamples(b);
    }
    x->position += n;
}

static void gain_dsp64(t_gain *x, t_object *dsp64, short *count, double sr, long maxvs, long flags)
{
    (void)count, (void)sr, (void)maxvs, (void)flags;
    x->position = 0;
    x->ended = 0;
    dsp_add64(dsp64, (t_object *)x, (t_perfroutine64)gain_perform, 0, NULL);
}

static t_max_err gain_notify(t_gain *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return buffer_ref_notify(x->ref, s, msg, sender, data);
}

static void *gain_new(t_symbol *s, long ac, t_atom *av)
{
    (void)s;
    t_gain *x = (t_gain *)object_alloc(gain_class);
    /* Counts the arguments ahead of the first @attribute, so that an attribute is not taken for
       the name or the channel count. */
    long n = attr_args_offset((short)ac, av);
    x->channels = 1;
    if (n >= 2 && (av[1].a_type == A_LONG || av[1].a_type == A_FLOAT))
        x->channels = (long)atom_getlong(&av[1]);
    if (x->channels < 1 || x->channels > 8) {
        object_error((t_object *)x, "channels must be 1 to 8, not %ld", x->channels);
        x->channels = x->channels < 1 ? 1 : 8;
    }
    atomic_init(&x->gain, 1.0);
    x->report = qelem_new(x, (method)gain_report);
    x->ref = buffer_ref_new((t_object *)x, n >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : NULL);
    /* Must follow the set-up of gain and report: a typed @gain runs gain_set, which stores the one
       and sets the other. */
    attr_args_process(x, (short)ac, av);
    z_dsp_setup(&x->ob, 0);
    /* Outlets are made from right to left, so the info outlet, made first, is the rightmost. */
    x->info = outlet_new(x, NULL);
    for (long c = 0; c < x->channels; ++c)
        outlet_new(x, "signal");
    return x;
}

static void gain_free(t_gain *x)
{
    /* Comes first, to take the object out of the DSP chain before the reference that gain_perform
       uses is freed. */
    z_dsp_free(&x->ob);
    object_free(x->ref);
    qelem_free(x->report);
}

int main(void)
{
    t_class *c = class_new("qlntest.gain~", (method)gain_new, (method)gain_free, sizeof(t_gain), NULL, A_GIMME, 0);
    class_dspinit(c);
    class_addmethod(c, (method)gain_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)gain_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)gain_mark, "mark", A_GIMME, 0);
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, NULL, (method)gain_set, calcoffset(t_gain, gain)));
    class_attr_addattr_format(c, "gain", "label", gensym("symbol"), 0, "s", gensym_tr("Gain"));
    class_attr_addattr_parse(c, "gain", "order", gensym("long"), 0, "1");
    class_register(CLASS_BOX, c);
    gain_class = c;
    s_end = gensym("end");
    post("qlntest.gain~ loaded");
    return 0;
}
