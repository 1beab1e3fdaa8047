/* qiv.centroid~: class set-up, construction, DSP compile and assistance of the spectral-centroid
 * object; the perform routines are in qiv_centroid_perform.c. */
#include "qiv_centroid.h"

#include <stdio.h>

/* Registers the class and picks, each time the DSP chain is compiled, the routine that runs for an
   instance. The constructor looks for the enclosing pfft~, and both dsp methods look again if it
   found none. From that parent and the connection flags in count they choose power weights,
   amplitude weights or zeros, and record the choice in x_mode, which the assist method reads
   later. main must fill the two statics before an instance is made. */
static t_class *qiv_centroid_class;
static t_symbol *ps_pfft;

static const char *const qiv_default_assist = "not connected, you might wanna do something about that;-)";
enum { QIV_ASSIST_SIZE = 512 }; /* what Max hands an assist method */

int main(void)
{
    t_class *c = class_new("qiv.centroid~", (method)qiv_centroid_new, (method)qiv_centroid_free,
                           (long)sizeof(t_qiv_centroid), NULL, A_GIMME, 0);
    qiv_descriptors_init(c, NULL);
    class_dspinit(c);
    class_addmethod(c, (method)qiv_centroid_dsp, "dsp", A_CANT, 0);
    class_addmethod(c, (method)qiv_centroid_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)qiv_centroid_assist, "assist", A_CANT, 0);
    /* With no getter or setter given, access by name goes straight to x_splash at this offset. */
    class_addattr(c, attr_offset_new("splash", gensym("object"), 0, NULL, NULL, calcoffset(t_qiv_centroid, x_splash)));
    class_attr_addattr_parse(c, "splash", "invisible", gensym("long"), 0, "1");
    /* qiv_centroid_find_parent dereferences this symbol, so it has to exist before the first
       constructor call. */
    ps_pfft = gensym("__pfft~__");
    qiv_centroid_class = c;
    class_register(CLASS_BOX, c);
    return 0;
}

/* pfft~ binds itself to "__pfft~__" while it makes its subpatch's objects */
static t_object *qiv_centroid_find_parent(void) { return (t_object *)ps_pfft->s_thing; }

void *qiv_centroid_new(t_symbol *s, long argc, t_atom *argv)
{
    t_qiv_centroid *x = (t_qiv_centroid *)object_alloc(qiv_centroid_class);
    (void)s;
    (void)argc;
    (void)argv;
    if (!x)
        return NULL;
    z_dsp_setup(&x->x_obj, 2);
    x->x_obj.z_misc |= Z_NO_INPLACE; /* the output is written while the inputs are still read */
    outlet_new(x, "signal");
    /* May be null, which is no error here: the object is still made, and outputs zeros as long as
       no parent is found. */
    x->x_pfft = qiv_centroid_find_parent();
    qiv_descriptors_splash((t_object *)x);
    return x;
}

void qiv_centroid_free(t_qiv_centroid *x)
{
    /* Goes first: it takes the object out of the DSP chain before anything else of it is released. */
    z_dsp_free(&x->x_obj);
    qiv_descriptors_free((t_object *)x);
}

void qiv_centroid_dsp(t_qiv_centroid *x, t_signal **sp, short *count)
{
    if (!x->x_pfft)
        x->x_pfft = qiv_centroid_find_parent();
    if (!x->x_pfft) {
        x->x_mode = 0;
        /* The number counts the arguments that follow. It must agree with what the routine reads
           from w and with its return offset: 3 here, so w[1] to w[3] and w + 4. */
        dsp_add(qiv_centroid_bidon, 3, x, sp[2]->s_vec, sp[0]->s_n);
        return;
    }
    /* The perform routines read the rate from the object, not from their arguments, so it is
       stored before one is added. */
    x->x_sr = (double)sp[0]->s_sr;
    /* The left inlet decides: with only the right one connected the output is still zeros. */
    if (!count[0]) {
        x->x_mode = 0;
        dsp_add(qiv_centroid_bidon, 3, x, sp[2]->s_vec, sp[0]->s_n);
    } else if (count[1]) {
        x->x_mode = 2;
        dsp_add(qiv_centroid_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[0]->s_n);
    } else {
        x->x_mode = 1;
        dsp_add(qiv_centroid_perform_amp, 4, x, sp[0]->s_vec, sp[2]->s_vec, sp[0]->s_n);
    }
}

static void qiv_centroid_add64(t_qiv_centroid *x, t_object *dsp64, method routine)
{
    /* object_method does not check argument types, so both zeros, the flags and the user
       parameter, are cast to pointer width. */
    object_method(dsp64, gensym("dsp_add64"), x, routine, (void *)0, (void *)0);
}

void qiv_centroid_dsp64(t_qiv_centroid *x, t_object *dsp64, short *count, double samplerate,
                        long maxvectorsize, long flags)
{
    (void)maxvectorsize;
    (void)flags;
    if (!x->x_pfft)
        x->x_pfft = qiv_centroid_find_parent();
    if (x->x_pfft)
        x->x_sr = samplerate;
    /* Same choice as in the 32-bit method; a missing parent and an unconnected left inlet both
       fall through to the zero routine. */
    if (x->x_pfft && count[0]) {
        x->x_mode = count[1] ? 2 : 1;
        qiv_centroid_add64(x, dsp64, count[1] ? (method)qiv_centroid_perform64 : (method)qiv_centroid_perform64_amp);
        return;
    }
    /* the outlet would carry whatever the vector held: zeros, as the 32-bit chain gives */
    x->x_mode = 0;
    qiv_centroid_add64(x, dsp64, (method)qiv_centroid_perform64_zero);
}

void qiv_centroid_assist(t_qiv_centroid *x, void *b, long m, long a, char *s)
{
    /* Stays in force for the inlets in mode 0, so also before the DSP has first been compiled. */
    const char *text = qiv_default_assist;
    (void)b;
    if (m == ASSIST_INLET && a == 0) {
        if (x->x_mode == 1)
            text = "(signal) Amplitude Input (or Root Amplitude Input)";
        else if (x->x_mode == 2)
            text = "(signal) Real / X Input";
    } else if (m == ASSIST_INLET && a == 1) {
        if (x->x_mode == 1)
            text = "Nothing Expected Here, Unless You Want to Provide Imaginary Input";
        else if (x->x_mode == 2)
            text = "(signal) Imaginary / Y Input";
    } else if (m == ASSIST_OUTLET && a == 0) {
        text = "(signal) Spectral Centroid (in Hz)";
    }
    /* Cuts the text to the buffer size and always terminates it. */
    snprintf(s, QIV_ASSIST_SIZE, "%s", text);
}
