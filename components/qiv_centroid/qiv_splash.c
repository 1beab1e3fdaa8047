/* The splash controller: created per instance, shows the package's window once a run (1000 ms
 * after the first instance) or on double-click, animates it on its clocks and closes it. The
 * clocks only compute; whatever touches the window or its boxes runs deferred in the main
 * thread and finds the window still there, or does nothing. */
#include "qiv_splash.h"

#include <stdio.h>

t_jsurface *qiv_splash_surface;

static t_class *s_qiv_splash_class;

enum { QIV_SPLASH_NOIMAGE_WIDTH = 300, QIV_SPLASH_NOIMAGE_HEIGHT = 150 };

static void qiv_splash_tick(t_qiv_splash *x);
static void qiv_splash_smooth_tick(t_qiv_splash *x);

/* the window's size: the image's, or a fixed one without the resource */
static void qiv_splash_size(double *w, double *h)
{
    *w = qiv_splash_surface ? (double)jgraphics_image_surface_get_width(qiv_splash_surface) : QIV_SPLASH_NOIMAGE_WIDTH;
    *h = qiv_splash_surface ? (double)jgraphics_image_surface_get_height(qiv_splash_surface) : QIV_SPLASH_NOIMAGE_HEIGHT;
}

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

/* The animation's state belongs to the scheduler: the main thread starts a fade through these,
 * run at the scheduler's next turn, rather than writing the step under a running tick. */
static void qiv_splash_smooth_in(t_qiv_splash *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s, (void)argc, (void)argv;
    x->s_step = 0.05f;
    clock_fdelay(x->s_smoothclock, 25);
    clock_fdelay(x->s_showclock, 2000);
}

static void qiv_splash_smooth_out(t_qiv_splash *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s, (void)argc, (void)argv;
    x->s_step = -0.02f;
    clock_fdelay(x->s_smoothclock, 20);
}

static void qiv_splash_start_fade(t_qiv_splash *x, method fade)
{
    schedule_delay(x, fade, 0, NULL, 0, NULL);
}

void qiv_splash_fadeout(t_qiv_splash *x) { qiv_splash_start_fade(x, (method)qiv_splash_smooth_out); }

static void qiv_splash_docreatepatch(t_qiv_splash *x, t_symbol *s, short argc, t_atom *argv)
{
    char text[512];
    long ac = 0;
    t_atom *av = NULL, a;
    t_dictionary *d;
    t_rect r;
    t_qiv_splash_ui *image;
    double w, h;
    (void)s, (void)argc, (void)argv;
    if (x->s_window)
        return;
    qiv_splash_size(&w, &h);
    jmonitor_getdisplayrect(1, 0, &r);
    x->s_screen[0] = r.x;
    x->s_screen[1] = r.y;
    x->s_screen[2] = r.width;
    x->s_screen[3] = r.height;
    snprintf(text, sizeof text,
             "@defrect %.6f %.6f %.6f %.6f @title qiv_splash @bgcolor 0. 0. 0. 0. @orderfront 1 @enablehscroll 0 "
             "@enablevscroll 0 @presentation 0 @boxfadetime 0 @toolbarid \"\"",
             r.x + r.width * 0.5 - w * 0.5, r.y + r.height * 0.5 - h * 0.5, w, h);
    if (atom_setparse(&ac, &av, text) != MAX_ERR_NONE)
        return;
    d = dictionary_new();
    attr_args_dictionary(d, (short)ac, av);
    sysmem_freeptr(av);
    atom_setobj(&a, d);
    x->s_window = (t_object *)object_new_typed(CLASS_NOBOX, gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!x->s_window)
        return;
    object_method_parse(x->s_window, gensym("window"), "notitle", NULL);
    object_method_parse(x->s_window, gensym("window"), "exec", NULL);
    object_attr_setlong(x->s_window, gensym("noedit"), 1);
    object_method(x->s_window, gensym("vis"));
    atom_setlong(&a, 1);
    object_method_typed(x->s_window, gensym("topmost"), 1, &a, NULL);

    x->s_version = newobject_sprintf(x->s_window,
                                     "@maxclass comment @text \"%s - %s - %s\" @patching_rect 20. 14. 200 200 "
                                     "@textcolor 0.75 0.8 0.85 0. @fontname Arial @fontsize 11 @fontface 2",
                                     QIV_VERSION, __DATE__, __TIME__);
    x->s_credit = newobject_sprintf(x->s_window,
                                    "@maxclass comment @text \"%s\" @patching_rect 260. 14. 200 200 "
                                    "@textcolor 0.75 0.80 0.85 0. @fontname Arial @fontsize 11 @fontface 2",
                                    QIV_CREDIT_LINE);
    x->s_image = newobject_sprintf(x->s_window, "@maxclass qiv_splash_ui @patching_rect 0. 0. %.6f %.6f @alpha 0.", w, h);
    if (x->s_image)
        object_attach_byptr_register(x, x->s_image, CLASS_BOX);
    object_attach_byptr_register(x, x->s_window, CLASS_NOBOX);
    image = (t_qiv_splash_ui *)x->s_image;
    if (image && object_classname(image) == gensym("qiv_splash_ui")) {
        image->u_owner = x;
        image->u_window = x->s_window;
    }
    x->s_showpending = 0;
    qiv_splash_start_fade(x, (method)qiv_splash_smooth_in);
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
    qiv_splash_start_fade(x, (method)qiv_splash_smooth_in);
}

static void qiv_splash_tick(t_qiv_splash *x)
{
    if (x->s_showpending) {
        defer_low(x, (method)qiv_splash_dovis, NULL, 0, NULL);
        return;
    }
    qiv_splash_smooth_out(x, NULL, 0, NULL);
}

static void qiv_splash_update_window_location(t_qiv_splash *x, const double *rect)
{
    t_atom a[5];
    int i;
    atom_setsym(a, gensym("size"));
    for (i = 0; i < 4; ++i)
        atom_setfloat(a + 1 + i, rect[i]);
    object_method_typed(x->s_window, gensym("window"), 5, a, NULL);
    object_method_parse(x->s_window, gensym("window"), "exec", NULL);
}

/* One animation step's effect, in the main thread: the atoms are the alpha, whether the window
 * moves, and its rectangle. The window may have closed since the step. */
static void qiv_splash_update(t_qiv_splash *x, t_symbol *s, short argc, t_atom *argv)
{
    t_jrgba c;
    double rect[4];
    int i;
    (void)s;
    if (!x->s_window || argc < 6)
        return;
    c.red = 0.75;
    c.green = 0.8;
    c.blue = 0.85;
    c.alpha = atom_getfloat(argv);
    if (x->s_version)
        object_attr_setjrgba(x->s_version, gensym("textcolor"), &c);
    if (x->s_credit)
        object_attr_setjrgba(x->s_credit, gensym("textcolor"), &c);
    if (x->s_image)
        object_attr_setfloat(x->s_image, gensym("alpha"), c.alpha);
    if (atom_getlong(argv + 1)) {
        for (i = 0; i < 4; ++i)
            rect[i] = atom_getfloat(argv + 2 + i);
        qiv_splash_update_window_location(x, rect);
    }
}

static void qiv_splash_smooth_tick(t_qiv_splash *x)
{
    const float t = x->s_position;
    double alpha, w, h;
    t_atom a[6];
    int i, move = 0;
    if (x->s_step > 0) {
        double b = qiv_splash_easeOutBounce(t);
        alpha = qiv_splash_easeOutQuintic(t);
        qiv_splash_size(&w, &h);
        /* from the screen's top edge, bouncing down to the centre */
        x->s_rect[0] = x->s_screen[0] + x->s_screen[2] * 0.5 - w * 0.5;
        x->s_rect[1] = (x->s_screen[1] + x->s_screen[3] * 0.5 - h * 0.5) * b;
        x->s_rect[2] = x->s_rect[0] + w;
        x->s_rect[3] = x->s_rect[1] + h;
        move = 1;
    } else {
        alpha = qiv_splash_easein_easeout(t);
    }
    atom_setfloat(a, alpha);
    atom_setlong(a + 1, move);
    for (i = 0; i < 4; ++i)
        atom_setfloat(a + 2 + i, x->s_rect[i]);
    defer_low(x, (method)qiv_splash_update, NULL, 6, a);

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
    object_free(x->s_window); /* with its boxes */
    x->s_window = x->s_version = x->s_credit = x->s_image = NULL;
    x->s_position = 0.0f;
}

static t_max_err qiv_splash_notify(t_qiv_splash *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    (void)s, (void)data;
    if (msg == gensym("free") && sender == x->s_window) {
        object_detach_byptr(x, x->s_window);
        /* the boxes go with their window */
        x->s_window = x->s_version = x->s_credit = x->s_image = NULL;
    }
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
    qiv_splash_ui_classinit();
}
