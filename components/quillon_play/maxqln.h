/* The engine-object layer shared by every engine external: the _maxqln record, class set-up,
 * attributes, handle life cycle and sound-source binding. Plain C in the Max SDK style. */
#ifndef QUILLON_PLAY_MAXQLN_H
#define QUILLON_PLAY_MAXQLN_H

#include "max/msp_api.h"
#include "qln/core/qln_interface.h"

#include <stdatomic.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef QLN_handleS QLNConfigInfo;

struct _KeloTrkSt;
struct _maxqln_warp; /* an envelope-warp list on its way from the main thread to a block */

/* A handle built while blocks play another, with what a block needs of it when it takes it
 * over, all taken at the build. The main thread fills one no block reads (busy 0) and publishes
 * it in handle_next; the block that takes it reads it and sets busy back to 0. */
typedef struct _maxqln_built {
    QLNConfigInfo *handle;
    _Atomic int32_t hop;        /* its analysis step, frames; 0 when not whole */
    _Atomic int32_t channels;   /* it was built for */
    _Atomic long latency[2];    /* getlatency's answers for it */
    _Atomic int32_t busy;
} t_maxqln_built;

/* one waiting in handle_next, one a block reads, one the main thread fills */
enum { MAXQLN_BUILT_SLOTS = 3 };

typedef void (*maxqln_init_callback)(void *x, double samplerate, long vectorsize, int windowsize);

/* Values the blocks push while the main thread's setters change them are atomic, so neither
 * side reads a value while it is written; a setter stores the value before it raises the mark. */
typedef struct _maxqln {
    t_pxobject header;
    int32_t mode;
    QLNConfigInfo *_Atomic handle; /* a block replaces it when it takes over a rebuilt one */
    _Atomic int32_t handle_users;
    _Atomic int32_t handle_state;
    maxqln_init_callback init_callback;
    t_qelem *reinit_qelem;
    t_qelem *bufset_qelem;
    _Atomic int32_t flags;
    double samplerate;
    int32_t vectorsize;
    t_symbol *buffer_name;
    t_symbol *pending_buffer_name;
    t_buffer_ref *buffer_ref;
    t_buffer_obj *buffer_obj;
    void *_Atomic kelo_ref;
    t_symbol *track_name;
    int32_t buffer_index;
    struct _KeloTrkSt *kelo_track;
    _Atomic double source_samplerate; /* written by blocks and by binding */
    float *samples;
    int32_t channels;
    int32_t windowsize;
    int32_t fftover;
    double oversamp;
    int32_t transients;
    _Atomic int32_t shapeinv;
    _Atomic int32_t stereopres;
    _Atomic int32_t enable_transpose;
    _Atomic int32_t transmode; /* the blocks read it for the drain before "end" */
    double mintrans;
    double maxtrans;
    _Atomic double transpose;
    _Atomic int32_t transpose_changed;
    _Atomic int32_t envpres;
    _Atomic int32_t enable_envscale;
    _Atomic int32_t enable_envtrans;
    _Atomic double envtrans;
    _Atomic int32_t envmode;
    _Atomic double maxfreq;
    _Atomic int32_t lpcorder;
    _Atomic double envscale[2];
    _Atomic double envscale_changed;
    int64_t envwarp_count;
    double *envwarp_src;
    double *envwarp_dst;
    _Atomic int32_t envwarp_changed;
    _Atomic int32_t enable_remix;
    _Atomic double remix[5];
    _Atomic int32_t remix_changed;
    _Atomic double stretch;
    double speed;
    _Atomic int32_t stretch_changed;
    /* main thread: the least and largest stretch and transposition (cents) set since the object
     * was made, which every handle's pools are grown for before a block can push them */
    double covered[4];
    int32_t told_budget; /* main thread: the pools' memory budget fell short of a range, and was told */
    _Atomic double cross[6];
    _Atomic int32_t cross_changed;
    _Atomic int32_t filter_envmode;
    _Atomic int32_t filter_lpcorder;
    _Atomic double filter_maxfreq;
    _Atomic double filter_scale[2];
    _Atomic double filter_scale_changed;
    double phasesync;
    _Atomic int32_t reset_pending;
    int32_t attr_init;
    char attr_dummy[8];
    void *info_outlet;
    /* Raised by a block that found its source at a rate other than the handle's; the main
     * thread's task rebuilds for it (no post from the audio thread). */
    t_qelem *rate_qelem;
    _Atomic double handle_rate; /* source rate the handle was built for; 0 without a handle */
    /* getlatency's answer without and with the transposition range, taken at each build, so
     * the scheduler's thread reads no field the main thread's build writes */
    _Atomic long latency[2];
    /* The stored warp list belongs to the main thread; blocks push copies of it. The pending
     * copy waits for the next block; pushed copies come back for the main thread to free. */
    struct _maxqln_warp *_Atomic envwarp_pending;
    struct _maxqln_warp *_Atomic envwarp_spent;
    struct _maxqln_warp *envwarp_current; /* the blocks': the last copy they pushed */
    _Atomic int32_t envwarp_resend;        /* a new handle is to get the current copy */
    /* channels the object was made for (its signal outlets); 0: no bound. A later `channels`
     * value is built within it. */
    int32_t max_channels;
    /* What blocks found wrong (MAXQLN_FAULT_* bits), posted by fault_qelem's task in the main
     * thread: a block neither formats nor posts. */
    _Atomic int32_t faults;
    t_qelem *fault_qelem;
    /* Rebuilds while blocks run, for an object whose blocks fade one handle into the next:
     * the main thread builds into handle_next while blocks go on with the current handle; a
     * block takes it over, keeps the one it replaced in handle_old while that fades out and
     * then gives it back through handle_spent for the main thread to destroy. */
    int32_t seamless;       /* the object fades handles into each other; its blocks' buffers hold
                             * max_channels, so a new handle may have other channels */
    _Atomic int32_t sounding; /* its last block was heard (a rebuild may not silence it) */
    int32_t rebuild_live;   /* main thread: the queued rebuild goes through handle_next */
    int32_t built_channels; /* channels of the current handle; a live rebuild keeps them */
    t_maxqln_built *_Atomic handle_next;
    /* odd while a block moves a rebuilt handle from handle_next into handle: a cover that
     * found it in neither goes round again */
    _Atomic uint32_t takeovers;
    /* main thread: how a cover waiting for a take-over gives the processor up (sched_yield; a
     * test counts the calls through it) */
    int (*give_up_processor)(void);
    t_maxqln_built built[MAXQLN_BUILT_SLOTS];
    QLNConfigInfo *handle_old; /* the blocks' */
    QLNConfigInfo *_Atomic handle_spent;
} t_maxqln;

enum {
    MAXQLN_FAULT_ENGINE = 1,   /* the engine failed; its stored text says why */
    MAXQLN_FAULT_NONFINITE = 2 /* the engine gave samples that are not finite */
};

/* modes and their class names */
enum { MAXQLN_NUM_MODES = 7 };
extern const char *const maxqln_module_names[MAXQLN_NUM_MODES];

/* class set-up and object part */
int maxqln_class_init(t_class *c, int mode);
void maxqln_init(t_maxqln *x, int mode, maxqln_init_callback cb, long argc, t_atom *argv);
void maxqln_init_attributes(t_maxqln *x, long argc, t_atom *argv);
void maxqln_delete(t_maxqln *x);

/* the channel count a handle is built for */
static inline int32_t maxqln_build_channels(const t_maxqln *x)
{
    return x->max_channels > 0 && x->channels > x->max_channels ? x->max_channels : x->channels;
}

/* handle life cycle */
void maxqln_handle_init(t_maxqln *x, double source_rate, double dsp_rate, long vectorsize);
void maxqln_handle_deinit(t_maxqln *x);
int maxqln_dsp_init(t_maxqln *x, double samplerate, long vectorsize);
void maxqln_handle_reinit(t_maxqln *x);
void maxqln_schedule_reinit(t_maxqln *x);
QLNConfigInfo *maxqln_dsp_get_handle(t_maxqln *x);
QLNConfigInfo *maxqln_dsp_take_next(t_maxqln *x, int32_t *hop, int32_t *channels);
int32_t maxqln_dsp_next_hop(t_maxqln *x);
void maxqln_dsp_give_back(t_maxqln *x, QLNConfigInfo *h);
void maxqln_mark_new_handle(t_maxqln *x);
void maxqln_dsp_release_handle(t_maxqln *x);
void maxqln_error(t_maxqln *x, const char *prefix);
void maxqln_dsp_fault(t_maxqln *x, int32_t fault);
void maxqln_fault_deferred(t_maxqln *x);
void _reset_meth(t_maxqln *x);
long maxqln_get_latency(t_maxqln *x);
void maxqln_latency_publish(t_maxqln *x, QLNConfigInfo *h);
/* main thread: what maxqln_latency_publish would publish for h, into `latency` */
void maxqln_latency_of(t_maxqln *x, QLNConfigInfo *h, _Atomic long latency[2]);

/* per-block real-time push (audio thread) and the warp hand-over (main thread) */
void maxqln_dsp_update(t_maxqln *x, QLNConfigInfo *h);
int maxqln_envwarp_extend(t_maxqln *x);
void maxqln_envwarp_publish(t_maxqln *x);
/* main thread, a handle no block sees yet: the stored list, completed for an engine at `rate`;
 * the engine's answer (0, or -1 with its text stored) */
int maxqln_envwarp_send(t_maxqln *x, QLNConfigInfo *h, double rate);
double maxqln_envwarp_rate(const t_maxqln *x, double source_rate);
/* the rate of the engine the current handle runs at: the source's in modes 0-4, the DSP's otherwise */
double maxqln_engine_rate(const t_maxqln *x);
/* the true envelope's f0 maximum as an engine at `rate` serves it: up to a quarter of the rate,
 * a larger one held there, so a wide setting still builds and still takes effect */
double maxqln_f0max(double f0, double rate);
void maxqln_envwarp_free(t_maxqln *x);

/* flags and booleans */
int maxqln_get_boolean(const t_atom *a);
void maxqln_set_flag(t_maxqln *x, int32_t bit, int on);
void maxqln_set_stretch(t_maxqln *x, double v);
/* main thread: the handles' pools grown for a stretch (not above 0: the one in force) with the
 * transposition in force, before a block can push the pair; maxqln_cover_handle for a new handle */
void maxqln_cover(t_maxqln *x, double stretch);
/* main thread: a stretch message's value, clipped and NaN as 1, covered and then set */
void maxqln_cover_and_set_stretch(t_maxqln *x, double v);
void maxqln_cover_handle(t_maxqln *x, QLNConfigInfo *h);

/* sound source */
void maxqln_buffer_init(t_maxqln *x);
void maxqln_buffer_set(t_maxqln *x, t_symbol *name);
void maxqln_buffer_set_deferred(t_maxqln *x);
void maxqln_buffer_rate_deferred(t_maxqln *x);
double maxqln_buffer_resolve(t_maxqln *x);
double maxqln_buffer_get_samplerate(t_maxqln *x);
int maxqln_buffer_retain(t_maxqln *x);
float *maxqln_buffer_get_ptr(t_maxqln *x);
long maxqln_buffer_get_size(t_maxqln *x);
long maxqln_buffer_get_channels(t_maxqln *x);
void maxqln_buffer_release(t_maxqln *x);
void maxqln_buffer_check(t_maxqln *x);
t_max_err maxqln_notify(t_maxqln *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
void _set_meth(t_maxqln *x, t_symbol *s, long argc, t_atom *argv);
t_max_err _kelo_bufferindex_set(t_maxqln *x, void *attr, long argc, t_atom *argv);

/* belvomax::clip_argument reached from C */
double maxqln_clip_argument(void *x, const char *name, double value, double minimum, double maximum);

#ifdef __cplusplus
}
#endif

#endif
