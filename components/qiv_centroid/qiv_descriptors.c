/* The package's share of qiv.centroid~: the "dblclick" handler and the per-instance splash
 * controller that the class set-up, the constructor and the destructor ask for. */
#include "qiv_centroid.h"

static t_symbol *qiv_descriptors_post_string;

void qiv_descriptors_postversion(t_object *x)
{
    t_object *splash;
    t_atom a;
    if (!qiv_descriptors_post_string || !(splash = object_attr_getobj(x, gensym("splash"))))
        return;
    atom_setobj(&a, splash);
    object_method_typed(splash, gensym("open"), 1, &a, NULL);
}

void qiv_descriptors_init(t_class *c, void *moduleref)
{
    (void)moduleref;
    qiv_descriptors_post_string = gensym("qiv_descriptors_post_string");
    class_addmethod(c, (method)qiv_descriptors_postversion, "dblclick", A_CANT, 0);
}

void qiv_descriptors_splash(t_object *x) { object_attr_setobj(x, gensym("splash"), NULL); }

void qiv_descriptors_free(t_object *x)
{
    t_object *splash = object_attr_getobj(x, gensym("splash"));
    if (!splash)
        return;
    object_method(splash, gensym("wclose"));
    object_free(splash);
}
