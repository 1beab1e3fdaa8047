// The Max-support library's argument clipping, reached from the C layer.
#include "belvomax/belvomax.h"

extern "C" double maxqln_clip_argument(void *x, const char *name, double value, double minimum, double maximum)
{
    return belvomax::clip_argument(static_cast<t_object *>(x), name, value, minimum, maximum);
}
