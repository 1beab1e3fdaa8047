/* qiv.centroid~: the object record and the routines of the spectral-centroid external, and the
 * package calls (credits, splash window) that its class set-up, constructor and destructor make. */
#ifndef QIV_CENTROID_H
#define QIV_CENTROID_H

#include "max/max_api.h"
#include "max/msp_api.h"

typedef struct _qiv_centroid {
    t_pxobject x_obj;
    t_object *x_pfft;    /* the enclosing pfft~, or null */
    t_object *x_splash;  /* the package's splash controller, attribute "splash" */
    t_int32 x_mode;      /* 0 nothing, 1 amplitude weights, 2 power weights */
    double x_sr;         /* of the compiled chain: bin numbers to Hz */
} t_qiv_centroid;

void *qiv_centroid_new(t_symbol *s, long argc, t_atom *argv);
void qiv_centroid_free(t_qiv_centroid *x);
void qiv_centroid_dsp(t_qiv_centroid *x, t_signal **sp, short *count);
void qiv_centroid_dsp64(t_qiv_centroid *x, t_object *dsp64, short *count, double samplerate,
                        long maxvectorsize, long flags);
void qiv_centroid_assist(t_qiv_centroid *x, void *b, long m, long a, char *s);
t_int *qiv_centroid_perform(t_int *w);
t_int *qiv_centroid_perform_amp(t_int *w);
t_int *qiv_centroid_bidon(t_int *w);
void qiv_centroid_perform64(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                            double **outs, long numouts, long n, long flags, void *userparam);
void qiv_centroid_perform64_amp(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long n, long flags, void *userparam);
void qiv_centroid_perform64_zero(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                                 double **outs, long numouts, long n, long flags, void *userparam);

/* The package: set-up once per class, one splash controller per instance. */
void qiv_descriptors_init(t_class *c, void *moduleref);
void qiv_descriptors_splash(t_object *x);
void qiv_descriptors_free(t_object *x);
void qiv_descriptors_postversion(t_object *x);

#endif
