/* The splash window's image box "qiv_splash_ui": draws the package's image at the opacity the
 * animation sets, and fades the window out on double-click. */
#include "qiv_splash.h"

/* Null until qiv_splash_ui_classinit has registered the class; that function tests it to run its
   set-up once, and qiv_splash_ui_new allocates from it. */
static t_class *s_qiv_splash_ui_class;

static void *qiv_splash_ui_new(t_symbol *s, long argc, t_atom *argv)
{
    /* The box is built from a dictionary, which holds the controller's "@maxclass qiv_splash_ui
       ..." text. Without one, creation ends here, before there is anything to release. */
    t_dictionary *d = object_dictionaryarg(argc, argv);
    t_qiv_splash_ui *x;
    (void)s;
    if (!d)
        return NULL;
    x = (t_qiv_splash_ui *)object_alloc(s_qiv_splash_ui_class);
    if (!x)
        return NULL;
    jbox_new(&x->u_box, JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_TRANSPARENT, argc, argv);
    x->u_box.b_firstin = x;
    /* Runs between jbox_new and jbox_ready, so that attributes such as "@alpha 0." are already set
       when the box is declared ready and its first paint finds it transparent. */
    attr_dictionary_process(x, d);
    jbox_ready(&x->u_box);
    return x;
}

static void qiv_splash_ui_free(t_qiv_splash_ui *x) { jbox_free(&x->u_box); }

static void qiv_splash_ui_paint(t_qiv_splash_ui *x, t_object *patcherview)
{
    t_jgraphics *g = patcherview_get_jgraphics(patcherview);
    t_rect src, dst;
    if (!g || !qiv_splash_surface)
        return;
    jgraphics_set_source_rgba(g, 0.0, 0.0, 0.0, x->u_alpha);
    src.x = 0;
    src.y = 0;
    src.width = (double)jgraphics_image_surface_get_width(qiv_splash_surface);
    src.height = (double)jgraphics_image_surface_get_height(qiv_splash_surface);
    if (jbox_get_rect_for_view((t_object *)x, patcherview, &dst) != MAX_ERR_NONE)
        return;
    /* Only the width and height of the view rectangle are wanted: drawing is relative to the box's
       own corner, so keeping its position would shift the image by that amount. */
    dst.x = 0;
    dst.y = 0;
    jgraphics_image_surface_draw(g, qiv_splash_surface, src, dst);
}

static void qiv_splash_ui_mousedoubleclick(t_qiv_splash_ui *x, t_object *patcherview, t_pt pt, long modifiers)
{
    (void)patcherview, (void)pt, (void)modifiers;
    /* The controller fills this in after creating the box, so a box made any other way has no
       owner and ignores the double-click. */
    if (x->u_owner)
        qiv_splash_fadeout(x->u_owner);
}

void qiv_splash_ui_classinit(void)
{
    t_class *c;
    if (s_qiv_splash_ui_class)
        return;
    c = class_new("qiv_splash_ui", (method)qiv_splash_ui_new, (method)qiv_splash_ui_free,
                  (long)sizeof(t_qiv_splash_ui), NULL, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)qiv_splash_ui_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)qiv_splash_ui_mousedoubleclick, "mousedoubleclick", A_CANT, 0);
    class_addattr(c, attr_offset_new("alpha", gensym("float32"), 0, NULL, NULL, calcoffset(t_qiv_splash_ui, u_alpha)));
    /* Ties the attribute to repainting: setting "alpha" redraws the box, which is why the
       controller's animation step only sets the attribute and asks for no redraw. */
    class_attr_addattr_parse(c, "alpha", "paint", gensym("long"), 0, "1");
    class_register(CLASS_BOX, c);
    s_qiv_splash_ui_class = c;
}
