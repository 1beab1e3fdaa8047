/* qlntest.twin1 and qlntest.twin2: one source built twice with another value behind the same
 * global names, to show that externals never interpose each other's symbols. */
#include "max/max_api.h"

int twin_value(void) { return TWIN_VALUE; }
int twin_counter = 0;

typedef struct _twin {
    t_object ob;
} t_twin;

static t_class *twin_class;

static void *twin_new(t_symbol *s, long ac, t_atom *av)
{
    (void)s, (void)ac, (void)av;
    t_twin *x = (t_twin *)object_alloc(twin_class);
    object_post((t_object *)x, "value %d, made %d", twin_value(), ++twin_counter);
    return x;
}

int main(void)
{
    twin_class = class_new(TWIN_NAME, (method)twin_new, NULL, sizeof(t_twin), NULL, A_GIMME, 0);
    class_register(CLASS_BOX, twin_class);
    return 0;
}
