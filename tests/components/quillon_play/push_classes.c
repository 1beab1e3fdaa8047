/* Test classes of the engine-object layer whose perform routine takes the handle, pushes what
 * changed and gives the handle back, as the player's running blocks do, in modes 0, 5 and 6. */
#include "push_classes.h"

#include "maxqln.h"

#include <string.h>

/* Registers one small signal class per mode and keeps it here under its mode number, so slots 1 to
   4 stay NULL. A box is made through push_new; when DSP starts, push_dsp prepares the object and
   adds push_perform to the chain, and from then on each block takes the handle, pushes and gives
   it back. */
static t_class *push_class[7];

static void *push_new(int mode, long argc, t_atom *argv)
{
    t_maxqln *x = (t_maxqln *)object_alloc(push_class[mode]);
    /* The count passed here stops at the first @attribute, so "1024 @transpose 300" gives one
       plain argument; the attributes are read from the full list by the next call. */
    maxqln_init(x, mode, NULL, attr_args_offset((short)argc, argv), argv);
    maxqln_init_attributes(x, argc, argv);
    z_dsp_setup(&x->header, 0);
    return x;
}
static void *push0_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return push_new(0, argc, argv); }
static void *push5_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return push_new(5, argc, argv); }
static void *push6_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return push_new(6, argc, argv); }
static void push_free(t_maxqln *x) { maxqln_delete(x); }

static void push_perform(t_maxqln *x, t_object *dsp64, double **ins, long numins, double **outs,
                         long numouts, long frames, long flags, void *userparam)
{
    (void)dsp64, (void)ins, (void)numins, (void)outs, (void)numouts, (void)frames, (void)flags;
    (void)userparam;
    QLNConfigInfo *h = maxqln_dsp_get_handle(x);
    /* Without a handle there is nothing to push to and nothing to give back, so the release is
       skipped too. */
    if (!h)
        return;
    maxqln_dsp_update(x, h);
    maxqln_dsp_release_handle(x);
}

static void push_dsp(t_maxqln *x, t_object *chain, short *count, double sr, long vs, long flags)
{
    (void)count, (void)flags;
    maxqln_dsp_init(x, sr, vs);
    dsp_add64(chain, (t_object *)x, (t_perfroutine64)push_perform, 0, NULL);
}

void push_register(void)
{
    static const struct { int mode; const char *name; method make; } classes[] = {
        {0, "test.push0", (method)push0_new},
        {5, "test.push5", (method)push5_new},
        {6, "test.push6", (method)push6_new},
    };
    for (size_t i = 0; i < sizeof classes / sizeof classes[0]; ++i) {
        int mode = classes[i].mode;
        /* A mode whose slot is filled is left alone, so a second call registers nothing twice. */
        if (push_class[mode])
            continue;
        t_class *c = class_new(classes[i].name, classes[i].make, (method)push_free, (long)sizeof(t_maxqln),
                               NULL, A_GIMME, 0);
        maxqln_class_init(c, mode);
        class_dspinit(c);
        class_addmethod(c, (method)push_dsp, "dsp64", A_CANT, 0);
        class_register(CLASS_BOX, c);
        push_class[mode] = c;
    }
}
