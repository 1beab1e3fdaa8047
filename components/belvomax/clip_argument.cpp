// Clipping of numeric creation and attribute arguments, with the error it posts.
#include "belvomax/belvomax.h"

namespace belvomax {

double clip_argument(t_object *x, const char *name, double value, double minimum, double maximum)
{
    if (minimum > value) {
        object_error(x, "argument %s too small (set to %f)", name, minimum);
        return minimum;
    }
    if (value > maximum) {
        object_error(x, "argument %s too big (set to %f)", name, maximum);
        return maximum;
    }
    return value;
}

} // namespace belvomax
