/* Test classes of the engine-object layer in modes 0, 5 (cross-synthesis) and 6 (source-filter),
 * whose blocks take the handle and push what changed, and read-outs of fields without attributes. */
#include "modes_classes.h"

#include "maxqln.h"

/* Three box classes share one constructor, DSP method and block routine, and differ only in the
   mode passed to the engine-object layer. DSP start prepares the handle, and each block borrows it
   to push pending changes. modes_register must run before an object is made, since the constructor
   allocates from this table, which is indexed by mode. */
static t_class *mode_class[7];

static void *mode_new(int mode, long argc, t_atom *argv)
{
    t_maxqln *x = (t_maxqln *)object_alloc(mode_class[mode]);
    /* Only the arguments before the first @attribute are positional; "2 2048" gives an offset of
       2. Attributes follow, so they act on an initialized object. */
    maxqln_init(x, mode, NULL, attr_args_offset((short)argc, argv), argv);
    maxqln_init_attributes(x, argc, argv);
    z_dsp_setup(&x->header, 0);
    return x;
}
static void *transform_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return mode_new(0, argc, argv); }
static void *cross_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return mode_new(5, argc, argv); }
static void *sourcefilter_new(t_symbol *s, long argc, t_atom *argv) { (void)s; return mode_new(6, argc, argv); }
static void mode_free(t_maxqln *x) { maxqln_delete(x); }

/* a block as the player's running blocks begin: take the handle, push, give it back */
static void mode_perform(t_maxqln *x, t_object *dsp64, double **ins, long numins, double **outs,
                         long numouts, long frames, long flags, void *userparam)
{
    (void)dsp64, (void)ins, (void)numins, (void)outs, (void)numouts, (void)frames, (void)flags;
    (void)userparam;
    QLNConfigInfo *h = maxqln_dsp_get_handle(x);
    /* Without a handle there is nothing to release, so the block leaves early. */
    if (!h)
        return;
    maxqln_dsp_update(x, h);
    maxqln_dsp_release_handle(x);
}

static void mode_dsp(t_maxqln *x, t_object *chain, short *count, double sr, long vs, long flags)
{
    (void)count, (void)flags;
    /* Prepares the handle before the block routine joins the chain. */
    maxqln_dsp_init(x, sr, vs);
    dsp_add64(chain, (t_object *)x, (t_perfroutine64)mode_perform, 0, NULL);
}

void modes_register(void)
{
    static const struct { int mode; const char *name; method make; } classes[] = {
        {0, "test.mode0", (method)transform_new},
        {5, "test.mode5", (method)cross_new},
        {6, "test.mode6", (method)sourcefilter_new},
    };
    for (size_t i = 0; i < sizeof classes / sizeof classes[0]; ++i) {
        int mode = classes[i].mode;
        /* Every test's SetUp calls this, so modes already registered are skipped. */
        if (mode_class[mode])
            continue;
        t_class *c = class_new(classes[i].name, classes[i].make, (method)mode_free, (long)sizeof(t_maxqln),
                               NULL, A_GIMME, 0);
        /* The mode decides which messages and attributes the class gets; mode 5, for example, has
           no stretch. */
        maxqln_class_init(c, mode);
        class_dspinit(c);
        class_addmethod(c, (method)mode_dsp, "dsp64", A_CANT, 0);
        class_register(CLASS_BOX, c);
        mode_class[mode] = c;
    }
}

/* The caller provides room for six doubles; x must be an object of these classes, as the cast is
   unchecked. */
void modes_cross(void *x, double out[6])
{
    for (int i = 0; i < 6; ++i)
        out[i] = ((t_maxqln *)x)->cross[i];
}

/* Loading leaves the flag set, so a test can read it without consuming the change. */
int modes_cross_changed(void *x) { return atomic_load(&((t_maxqln *)x)->cross_changed); }
double modes_filter_scale_changed(void *x) { return atomic_load(&((t_maxqln *)x)->filter_scale_changed); }
int modes_enable_transpose(void *x) { return ((t_maxqln *)x)->enable_transpose; }
