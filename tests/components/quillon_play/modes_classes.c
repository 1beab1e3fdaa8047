/* Test classes of the engine-object layer in modes 5 (cross-synthesis) and 6 (source-filter),
 * and read-outs of the fields those modes have no attribute for. */
#include "modes_classes.h"

#include "maxqln.h"

static t_class *mode_class[7];

static void *mode_new(int mode, long argc, t_atom *argv)
{
    t_maxqln *x = (t_maxqln *)object_alloc(mode_class[mode]);
    maxqln_init(x, mode, NULL, attr_args_offset((short)argc, argv), argv);
    maxqln_init_attributes(x, argc, argv);
    z_dsp_setup(&x->header, 0);
    return x;
}
static void *cross_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return mode_new(5, argc, argv); }
static void *sourcefilter_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return mode_new(6, argc, argv); }
static void mode_free(t_maxqln *x) { maxqln_delete(x); }
static void mode_dsp(t_maxqln *x, t_object *chain, short *count, double sr, long vs, long flags)
{
    (void)chain, (void)count, (void)flags;
    maxqln_dsp_init(x, sr, vs);
}

void modes_register(void)
{
    const char *names[2] = {"test.mode5", "test.mode6"};
    for (int i = 0; i < 2; ++i) {
        int mode = 5 + i;
        if (mode_class[mode])
            continue;
        t_class *c = class_new(names[i], (method)(i ? sourcefilter_new : cross_new), (method)mode_free,
                               (long)sizeof(t_maxqln), NULL, A_GIMME, 0);
        maxqln_class_init(c, mode);
        class_dspinit(c);
        class_addmethod(c, (method)mode_dsp, "dsp64", A_CANT, 0);
        class_register(CLASS_BOX, c);
        mode_class[mode] = c;
    }
}

void modes_cross(void *x, double out[6])
{
    for (int i = 0; i < 6; ++i)
        out[i] = ((t_maxqln *)x)->cross[i];
}

int modes_cross_changed(void *x) { return atomic_load(&((t_maxqln *)x)->cross_changed); }
double modes_filter_scale_changed(void *x) { return atomic_load(&((t_maxqln *)x)->filter_scale_changed); }
int modes_enable_transpose(void *x) { return ((t_maxqln *)x)->enable_transpose; }
