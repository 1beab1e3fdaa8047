/* The package's share of qiv.centroid~: set-up, credits posted once per run of Max (the flag is
 * the thing bound to a symbol, shared by the package's externals), and each instance's splash
 * controller with the "dblclick" handler that shows the window again. */
#include "qiv_centroid.h"
#include "qiv_splash.h"

#include <stdint.h>

static t_symbol *qiv_descriptors_post_string;

void qiv_descriptors_dopost(void)
{
    post(" ");
    post("qiv.descriptors " QIV_VERSION " - audio descriptors for pfft~, by the Quillon developers");
    post("qiv.centroid~: the spectral centroid of each frame, in Hz");
    post("This package is free to use in any patch, commercial or not,");
    post("and comes with no warranty of any kind.");
    post(" ");
    qiv_descriptors_post_string->s_thing = (void *)(intptr_t)1;
}

void qiv_descriptors_postcommercial(void)
{
    post(" ");
    post("qiv.descriptors " QIV_VERSION " - audio descriptors for pfft~, by the Quillon developers");
    post("qiv.centroid~: the spectral centroid of each frame, in Hz");
    post(" ");
    cpost("qiv.descriptors: %s - %s\n", __DATE__, __TIME__);
    qiv_descriptors_post_string->s_thing = (void *)(intptr_t)1;
}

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
    common_symbols_init();
    qiv_descriptors_post_string = gensym("qiv_descriptors_post_string");
    if (!qiv_splash_surface)
        qiv_splash_surface = jgraphics_image_surface_create_from_resource(moduleref, "qiv_splash");
    class_addmethod(c, (method)qiv_descriptors_postversion, "dblclick", A_CANT, 0);
    qiv_splash_classinit();
}

void qiv_descriptors_splash(t_object *x)
{
    t_object *patcher = NULL, *device = NULL;
    t_qiv_splash *splash;
    void *posted;
    /* inside a Max for Live device only its owner shows the package */
    if (object_obex_lookup(x, gensym("#P"), &patcher) == MAX_ERR_NONE && patcher &&
        object_obex_lookup(patcher, gensym("##plugdevice##"), &device) == MAX_ERR_NONE && device &&
        object_classname(device) != gensym("liveowner")) {
        object_attr_setobj(x, gensym("splash"), NULL);
        return;
    }
    posted = qiv_descriptors_post_string->s_thing;
    splash = (t_qiv_splash *)object_new_typed(CLASS_NOBOX, gensym("qiv.splash"), 0, NULL);
    object_attr_setobj(x, gensym("splash"), (t_object *)splash);
    if (splash && splash->s_showclock && splash->s_showpending && !posted) {
        qiv_descriptors_dopost();
        clock_fdelay(splash->s_showclock, 1000);
    }
}

void qiv_descriptors_free(t_object *x)
{
    t_object *splash = object_attr_getobj(x, gensym("splash"));
    if (!splash)
        return;
    object_method(splash, gensym("wclose"));
    object_free(splash);
}
