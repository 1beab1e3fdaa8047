/* The splash controller: created per instance, shows the package's window once a run (1000 ms
 * after the first instance) or on double-click, and closes it; window steps run deferred. */
#include "qiv_splash.h"

static t_class *s_qiv_splash_class;

static void qiv_splash_tick(t_qiv_splash *x);
static void qiv_splash_smooth_tick(t_qiv_splash *x);

static void *qiv_splash_new(t_symbol *s, long argc, t_atom *argv)
{
    t_qiv_splash *x = (t_qiv_splash *)object_alloc(s_qiv_splash_class);
    (void)s, (void)argc, (void)argv;
    if (!x)
        return NULL;
    x->s_showpending = 1;
    x->s_showclock = clock_new(x, (method)qiv_splash_tick);
    x->s_smoothclock = clock_new(x, (method)qiv_splash_smooth_tick);
    return x;
}

static void qiv_splash_free(t_qiv_splash *x)
{
    object_free(x->s_showclock);
    object_free(x->s_smoothclock);
    x->s_showclock = x->s_smoothclock = NULL;
    qiv_splash_wclose(x);
}

/* Building the window needs the patcher-window calls; until then a show finds none. */
static void qiv_splash_docreatepatch(t_qiv_splash *x, t_symbol *s, short argc, t_atom *argv)
{
    (void)s, (void)argc, (void)argv;
    if (x->s_window)
        return;
    x->s_showpending = 0;
}

static void qiv_splash_dovis(t_qiv_splash *x, t_symbol *s, short argc, t_atom *argv)
{
    (void)s, (void)argc, (void)argv;
    if (!x->s_window) {
        defer_low(x, (method)qiv_splash_docreatepatch, NULL, 0, NULL);
        return;
    }
    object_method(x->s_window, gensym("vis"));
    x->s_showpending = 0;
    x->s_step = 0.05f;
    clock_fdelay(x->s_smoothclock, 25);
    clock_fdelay(x->s_showclock, 2000);
}

static void qiv_splash_tick(t_qiv_splash *x)
{
    if (x->s_showpending) {
        defer_low(x, (method)qiv_splash_dovis, NULL, 0, NULL);
        return;
    }
    x->s_step = -0.02f;
    clock_fdelay(x->s_smoothclock, 20);
}

static void qiv_splash_smooth_tick(t_qiv_splash *x)
{
    x->s_position += x->s_step;
    if (x->s_position <= 0.0f) {
        x->s_position = 0.0f;
        defer_low(x, (method)qiv_splash_wclose, NULL, 0, NULL);
    } else if (x->s_position >= 1.0f) {
        x->s_position = 1.0f;
    } else {
        clock_fdelay(x->s_smoothclock, 25);
    }
}

void qiv_splash_wclose(t_qiv_splash *x)
{
    if (!x->s_window)
        return;
    x->s_showpending = 0;
    clock_unset(x->s_showclock);
    clock_unset(x->s_smoothclock);
    object_free(x->s_window);
    x->s_window = x->s_version = x->s_credit = x->s_image = NULL;
    x->s_position = 0.0f;
}

static t_max_err qiv_splash_notify(t_qiv_splash *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    (void)s, (void)data;
    if (msg == gensym("free") && sender == x->s_window)
        x->s_window = NULL;
    return 0;
}

/* "open" with the controller itself: anything else (another object, a number) is ignored, so
 * that no message can make the main thread call into an object that is not a controller */
static void qiv_splash_open(t_qiv_splash *x, t_symbol *s, long argc, t_atom *argv)
{
    t_object *target;
    (void)x, (void)s;
    if (argc < 1 || !(target = (t_object *)atom_getobj(argv)) || object_classname(target) != gensym("qiv.splash"))
        return;
    defer_low(target, (method)qiv_splash_dovis, NULL, 0, NULL);
}

void qiv_splash_classinit(void)
{
    t_class *c;
    if (s_qiv_splash_class)
        return;
    c = class_new("qiv.splash", (method)qiv_splash_new, (method)qiv_splash_free, (long)sizeof(t_qiv_splash), NULL,
                  A_GIMME, 0);
    class_addmethod(c, (method)qiv_splash_wclose, "wclose", A_CANT, 0);
    class_addmethod(c, (method)qiv_splash_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)qiv_splash_open, "open", A_GIMME, 0);
    class_register(CLASS_NOBOX, c);
    s_qiv_splash_class = c;
}
