/* The package's splash controller "qiv.splash": one per instance, its show and animation
 * clocks and its window state; the window itself is built by qiv_splash_docreatepatch. */
#ifndef QIV_SPLASH_H
#define QIV_SPLASH_H

#include "max/max_api.h"

typedef struct _qiv_splash {
    t_object s_obj;
    t_object *s_window;   /* the splash window (a patcher), null while none is open */
    t_object *s_version;  /* its comment boxes and image box */
    t_object *s_credit;
    char s_showpending;   /* 1 from creation until the window is first shown */
    double s_screen[4];   /* work area: left, top, width, height */
    t_object *s_image;
    t_clock *s_showclock;
    t_clock *s_smoothclock;
    float s_step;         /* +0.05 fading in, -0.02 fading out */
    float s_position;     /* 0 hidden .. 1 shown */
    double s_rect[4];     /* the window's next left, top, right, bottom */
} t_qiv_splash;

void qiv_splash_classinit(void);
void qiv_splash_wclose(t_qiv_splash *x);

#endif
