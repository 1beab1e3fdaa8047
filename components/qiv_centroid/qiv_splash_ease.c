/* Easing curves of the splash animation, t from 0 to 1: the window's drop with a bounce and the
 * fades of its image and texts. */
#include "qiv_splash.h"

#include <math.h>

double qiv_splash_easeOutQuintic(double t)
{
    double u = t - 1.0;
    return u * u * u * u * u + 1.0;
}

double qiv_splash_easeOutBounce(double t)
{
    if (t < 1.0 / 2.75)
        return 7.5625 * t * t;
    if (t < 2.0 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

double qiv_splash_easeInBounce(double t) { return 1.0 - qiv_splash_easeOutBounce(1.0 - t); }

double qiv_splash_easein_easeout(double t)
{
    const double two_pi = 6.283185307179586;
    return t - sin(two_pi * t) / two_pi;
}
