/* MSP of the stand-in: the signal-object header, DSP set-up with 64-bit perform routines, the
 * DSP sample rate, and access to named buffer~ objects. */
#ifndef QLN_PLATFORM_MSP_API_H
#define QLN_PLATFORM_MSP_API_H

#include "max/max_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First member of every signal object; z_disabled set means the object is muted. */
typedef struct t_pxobject {
    t_object z_ob;
    long z_in;       /* number of signal inlets */
    long z_disabled;
    long z_misc;     /* Z_NO_INPLACE: the outlets never share the inlets' vectors */
} t_pxobject;
#define Z_NO_INPLACE 1

/* perform(x, dsp64, ins, numins, outs, numouts, sampleframes, flags, userparam) */
typedef void (*t_perfroutine64)(t_object *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long sampleframes, long flags,
                                void *userparam);

/* The 32-bit chain: a "dsp" method dsp(x, sp, count) gets one signal record per inlet, then
 * per outlet, and the connection count of each; dsp_add(f, n, ...) adds f with n pointer-sized
 * arguments, which f finds in w[1] .. w[n] and returns w + n + 1. */
typedef intptr_t t_int;
typedef float t_sample;
typedef struct _signal {
    long s_n;          /* vector size */
    t_sample *s_vec;
    float s_sr;
} t_signal;
typedef t_int *(*t_perfroutine)(t_int *w);
QLNMAX_EXPORT void dsp_add(t_perfroutine f, int n, ...);

QLNMAX_EXPORT void class_dspinit(t_class *c);
QLNMAX_EXPORT void z_dsp_setup(t_pxobject *x, long nsignals);
QLNMAX_EXPORT void z_dsp_free(t_pxobject *x);
/* From a "dsp64" method: adds x's perform routine to the chain being built. */
QLNMAX_EXPORT void dsp_add64(t_object *chain, t_object *x, t_perfroutine64 f, long flags,
                             void *userparam);
QLNMAX_EXPORT double sys_getsr(void);
/* 1 while DSP runs (a host's DspChain exists). */
QLNMAX_EXPORT long sys_getdspstate(void);

/* buffer~: a reference follows a name, whichever buffer~ holds the name at the moment. */
typedef struct buffer_ref t_buffer_ref;
typedef struct buffer_obj t_buffer_obj;

QLNMAX_EXPORT t_buffer_ref *buffer_ref_new(t_object *owner, t_symbol *name); /* object_free */
QLNMAX_EXPORT void buffer_ref_set(t_buffer_ref *ref, t_symbol *name);
QLNMAX_EXPORT t_buffer_obj *buffer_ref_getobject(t_buffer_ref *ref);
QLNMAX_EXPORT long buffer_ref_exists(t_buffer_ref *ref);
QLNMAX_EXPORT t_max_err buffer_ref_notify(t_buffer_ref *ref, t_symbol *s, t_symbol *msg,
                                          void *sender, void *data);
/* Interleaved samples, valid until buffer_unlocksamples; null while the buffer is being
 * changed or is empty (then no unlock is due). */
QLNMAX_EXPORT float *buffer_locksamples(t_buffer_obj *b);
QLNMAX_EXPORT void buffer_unlocksamples(t_buffer_obj *b);
QLNMAX_EXPORT t_atom_long buffer_getframecount(t_buffer_obj *b);
QLNMAX_EXPORT t_atom_long buffer_getchannelcount(t_buffer_obj *b);
QLNMAX_EXPORT t_atom_float buffer_getsamplerate(t_buffer_obj *b);
typedef struct _buffer_info {
    t_symbol *b_name;    /* the empty symbol when unnamed */
    float *b_samples;    /* only to be used between a lock and its unlock */
    t_atom_long b_frames;
    t_atom_long b_nchans;
    t_atom_long b_size;  /* frames times channels */
    double b_sr;
} t_buffer_info;
QLNMAX_EXPORT t_max_err buffer_getinfo(t_buffer_obj *b, t_buffer_info *info);
/* A buffer~ answers "read", "replace", "sizeinsamps" (frames [channels]), "sr" (rate) and
 * "dirty" (its samples were written: its users are told "buffer_modified"). */

#ifdef __cplusplus
}
#endif

#endif
