/* The package's splash controller "qiv.splash" (one per instance: its show and animation clocks
 * and its window) and the image box "qiv_splash_ui" that the window shows. */
#ifndef QIV_SPLASH_H
#define QIV_SPLASH_H

#include "max/max_api.h"

#define QIV_VERSION "v1.0gm3"
#define QIV_CREDIT_LINE "audio descriptors for pfft~ - the Quillon developers"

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

typedef struct _qiv_splash_ui {
    t_jbox u_box;
    t_qiv_splash *u_owner;
    t_object *u_window;
    float u_alpha;        /* attribute "alpha", the image's opacity */
} t_qiv_splash_ui;

/* the splash image, loaded once by the package set-up; null without the resource */
extern t_jsurface *qiv_splash_surface;

void qiv_splash_classinit(void);
void qiv_splash_ui_classinit(void);
void qiv_splash_wclose(t_qiv_splash *x);
/* the image box's double-click: fade out from where the animation is */
void qiv_splash_fadeout(t_qiv_splash *x);

double qiv_splash_easeOutQuintic(double t);
double qiv_splash_easeOutBounce(double t);
double qiv_splash_easeInBounce(double t);
double qiv_splash_easein_easeout(double t);

#endif
