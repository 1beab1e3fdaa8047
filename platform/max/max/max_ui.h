/* Max API of the stand-in, user interface: patcher windows and the boxes made in them, UI box
 * classes, graphics and the display; nothing is drawn, every call is recorded (max_host.h). */
#ifndef QLN_PLATFORM_MAX_UI_H
#define QLN_PLATFORM_MAX_UI_H

#include "max/max_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _rect {
    double x, y, width, height;
} t_rect;

typedef struct _pt {
    double x, y;
} t_pt;

typedef struct _jrgba {
    double red, green, blue, alpha;
} t_jrgba;

/* Sets the attribute to the four components of the colour (recorded for every object). */
QLNMAX_EXPORT t_max_err object_attr_setjrgba(void *x, t_symbol *name, t_jrgba *c);

/* Makes a box in the patcher from attribute text ("@maxclass comment @text \"a b\" ..."): the
 * class named by "maxclass" gets the other attributes as a dictionary. Null on failure. */
QLNMAX_EXPORT t_object *newobject_sprintf(t_object *patcher, const char *fmt, ...) QLNMAX_PRINTF(2, 3);

/* The rectangle of display displayindex (0: the main one), its work area when workarea is 1. */
QLNMAX_EXPORT void jmonitor_getdisplayrect(long workarea, long displayindex, t_rect *rect);

/* UI boxes: the object record of a box class starts with a t_jbox. */
#define JBOX_DRAWFIRSTIN (1 << 0)
#define JBOX_NODRAWBOX (1 << 1)
#define JBOX_DRAWINLAST (1 << 2)
#define JBOX_TRANSPARENT (1 << 3)

typedef struct _jbox {
    t_object b_ob;
    t_object *b_patcher;  /* the patcher that holds the box */
    t_rect b_rect;        /* "patching_rect" */
    long b_flags;         /* of jbox_new */
    void *b_firstin;      /* what the first inlet reaches */
    char b_ready;         /* after jbox_ready */
} t_jbox;

QLNMAX_EXPORT void jbox_initclass(t_class *c, long flags);
/* Reads "patching_rect" from the box's dictionary (the last argument) and its patcher. */
QLNMAX_EXPORT t_max_err jbox_new(t_jbox *b, long flags, long argc, t_atom *argv);
QLNMAX_EXPORT void jbox_ready(t_jbox *b);
QLNMAX_EXPORT void jbox_free(t_jbox *b);
QLNMAX_EXPORT void jbox_redraw(t_jbox *b);
QLNMAX_EXPORT t_max_err jbox_get_rect_for_view(t_object *box, t_object *patcherview, t_rect *rect);

/* Graphics: a patcher view's context, image surfaces of a set size. */
typedef struct _jgraphics t_jgraphics;
typedef struct _jsurface t_jsurface;
QLNMAX_EXPORT t_jgraphics *patcherview_get_jgraphics(t_object *patcherview);
/* The image resource of that name (max_host.h add_image_resource), or null. */
QLNMAX_EXPORT t_jsurface *jgraphics_image_surface_create_from_resource(const void *moduleref, const char *name);
QLNMAX_EXPORT long jgraphics_image_surface_get_width(t_jsurface *s);
QLNMAX_EXPORT long jgraphics_image_surface_get_height(t_jsurface *s);
QLNMAX_EXPORT void jgraphics_surface_destroy(t_jsurface *s);
QLNMAX_EXPORT void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue,
                                             double alpha);
QLNMAX_EXPORT void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect srcrect, t_rect destrect);

#ifdef __cplusplus
}
#endif

#endif
