/* Attribute setters of the engine objects and the flags word: each checks its atoms, clips,
 * stores the value and only then raises its changed mark or queues a rebuild. */
#include "maxqln.h"
#include "maxqln_symbols.h"

#include <stdlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

typedef t_max_err (*t_setter)(t_maxqln *x, void *attr, long argc, t_atom *argv);

static int is_number(const t_atom *a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }
static int has_number(long argc, const t_atom *argv) { return argc >= 1 && argv && is_number(&argv[0]); }
static int transformation_mode(const t_maxqln *x) { return x->mode >= 0 && x->mode <= 4; }
static int stretch_mode(const t_maxqln *x) { return x->mode == 0 || x->mode == 3; }
static void mark(_Atomic int32_t *m) { atomic_store_explicit(m, 1, memory_order_release); }
static void mark_d(_Atomic double *m) { atomic_store_explicit(m, 1.0, memory_order_release); }
static double clip(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; } /* NaN gives lo */

static t_max_err refuse(t_maxqln *x, const char *text)
{
    object_error((t_object *)x, "%s", text);
    return MAX_ERR_GENERIC;
}

int maxqln_get_boolean(const t_atom *a)
{
    if (!a)
        return -1;
    if (a->a_type == A_LONG)
        return a->a_w.w_long != 0;
    if (a->a_type == A_FLOAT) {
        double f = a->a_w.w_float;
        return f == f && (f >= 1.0 || f <= -1.0); /* truncated toward zero */
    }
    if (a->a_type != A_SYM || !a->a_w.w_sym)
        return -1;
    t_symbol *s = a->a_w.w_sym;
    if (s == maxqln_sym.off || s == maxqln_sym.no || s == maxqln_sym.s_false || s == maxqln_sym.disable)
        return 0;
    if (s == maxqln_sym.on || s == maxqln_sym.yes || s == maxqln_sym.s_true || s == maxqln_sym.enable)
        return 1;
    return -1;
}

void maxqln_set_flag(t_maxqln *x, int32_t bit, int on)
{
    int32_t f = on ? (x->flags | bit) : (x->flags & ~bit);
    if (f == x->flags)
        return;
    x->flags = f;
    maxqln_schedule_reinit(x);
}

void maxqln_set_stretch(t_maxqln *x, double v)
{
    if (!stretch_mode(x))
        return;
    if (v != v)
        v = 1.0;
    /* the main thread (messages) and the audio thread (a segment's own stretch) both set it:
     * relaxed atomics, the mark orders the push */
    double s = clip(v, QLN_STRETCH_MIN, QLN_STRETCH_MAX), speed = 1.0 / s;
    atomic_store_explicit(&x->stretch, s, memory_order_relaxed);
    __atomic_store(&x->speed, &speed, __ATOMIC_RELAXED);
    mark(&x->stretch_changed);
}

/* 0; 1 when h's pools stop at their memory budget short of the range r; -1 when the engine had
 * no memory to grow them */
static int cover_range(const t_maxqln *x, QLNConfigInfo *h, const double r[4])
{
    const int got = h && x->mode <= 4 ? qln_cover_range(h, r[0], r[1], r[2], r[3]) : 0;
    return got < 0 ? -1 : got > 0;
}

/* Said once for the object: every handle after it meets the same budget. */
static void short_of_budget(t_maxqln *x, const double r[4])
{
    if (x->told_budget)
        return;
    x->told_budget = 1;
    object_warn((t_object *)x, "the engine's pools stop at their memory budget short of stretch %g .. %g, %g .. %g "
                               "cents: the first blocks there make the rest in the audio thread", r[0], r[1], r[2], r[3]);
}

static void no_room(const t_maxqln *x, const double r[4])
{
    object_error((t_object *)x, "no memory to grow the engine's pools for stretch %g .. %g, %g .. %g cents", r[0],
                 r[1], r[2], r[3]);
}

/* What covering r gave, told: 1 when the engine had no memory for it. */
static int tell_cover(t_maxqln *x, int got, const double r[4])
{
    if (got < 0)
        no_room(x, r);
    else if (got > 0)
        short_of_budget(x, r);
    return got < 0;
}

void maxqln_cover_handle(t_maxqln *x, QLNConfigInfo *h)
{
    tell_cover(x, cover_range(x, h, x->covered), x->covered);
}

/* The main thread waits here for a block's few stores of a take-over, never for a lock: a pause
 * between looks, and the processor given up should the block be held up meanwhile. */
static void wait_a_little(const t_maxqln *x, unsigned round)
{
#if defined(__x86_64__)
    if (round < 64) {
        _mm_pause();
        return;
    }
#endif
    (void)round;
    x->give_up_processor();
}

/* Main thread: the range widened to hold the pair and the handles' pools grown for it, all
 * before the pair is set, since a block that takes a rebuilt handle over pushes it every value
 * in force: one set first could reach a handle whose pools are still growing. The range counts
 * as covered once every handle grew for it: a growth that failed is tried again at the next set. */
static void cover_pair(t_maxqln *x, double s, double c)
{
    const double *k = x->covered;
    if (!(s < k[0] || s > k[1] || c < k[2] || c > k[3]))
        return;
    const double r[4] = {s < k[0] ? s : k[0], s > k[1] ? s : k[1], c < k[2] ? c : k[2], c > k[3] ? c : k[3]};
    /* The one waiting first: a block may take it over between the two loads, never before the
     * first. One that a block is moving from one to the other is in neither for a few stores:
     * the round is made again. */
    uint32_t seen;
    int got = 0;
    unsigned round = 0;
    do {
        seen = atomic_load(&x->takeovers);
        if (seen & 1) {
            wait_a_little(x, round++);
            continue;
        }
        const t_maxqln_built *next = atomic_load(&x->handle_next); /* its slot only this thread refills */
        const int a = cover_range(x, next ? next->handle : NULL, r), b = cover_range(x, atomic_load(&x->handle), r);
        got = a < 0 || b < 0 ? -1 : a > 0 || b > 0;
    } while ((seen & 1) || atomic_load(&x->takeovers) != seen);
    if (tell_cover(x, got, r))
        return;
    for (int i = 0; i < 4; ++i)
        x->covered[i] = r[i];
}

void maxqln_cover(t_maxqln *x, double stretch)
{
    cover_pair(x, stretch > 0 ? clip(stretch, QLN_STRETCH_MIN, QLN_STRETCH_MAX) : atomic_load(&x->stretch),
               atomic_load(&x->transpose));
}

/* ---- build parameters ---- */

t_max_err _channels_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (!has_number(argc, argv))
        return refuse(x, "missing or invalid argument for channels");
    x->channels = (int32_t)maxqln_clip_argument(x, "channels", (double)atom_getlong(argv), 1, 256);
    return MAX_ERR_NONE;
}

static t_max_err set_build_int(t_maxqln *x, long argc, t_atom *argv, const char *missing,
                               const char *clipname, double lo, double hi, int32_t *field)
{
    if (!has_number(argc, argv))
        return refuse(x, missing);
    int32_t v = (int32_t)maxqln_clip_argument(x, clipname, (double)atom_getlong(argv), lo, hi);
    if (v != *field) {
        *field = v;
        maxqln_schedule_reinit(x);
    }
    return MAX_ERR_NONE;
}

t_max_err _windowsize_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_build_int(x, argc, argv, "missing or invalid argument for windowsize", "window size",
                         64, 65536, &x->windowsize);
}

t_max_err _fftover_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (has_number(argc, argv) && atom_getfloat(argv) > 64)
        object_error((t_object *)x, "note that the FFT size argument has been changed to a frequency "
                                    "oversampling factor = log2(FFTsize/windowsize)");
    return set_build_int(x, argc, argv, "missing or invalid argument for fftover",
                         "frequency oversampling", 0, 3, &x->fftover);
}

t_max_err _oversamp_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (!has_number(argc, argv))
        return refuse(x, "missing or invalid argument for oversamp");
    double v = maxqln_clip_argument(x, "oversamp", atom_getfloat(argv), 3, 64);
    if (v == v && v != x->oversamp) {
        x->oversamp = v;
        maxqln_schedule_reinit(x);
    }
    return MAX_ERR_NONE;
}

/* ---- switches ---- */

static int read_bool(t_maxqln *x, long argc, t_atom *argv, const char *name)
{
    int b = argc >= 1 ? maxqln_get_boolean(argv) : -1;
    if (b < 0)
        object_error((t_object *)x, "missing or invalid argument for %s", name);
    return b;
}

t_max_err _transients_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    int b = read_bool(x, argc, argv, "transients");
    if (b < 0)
        return MAX_ERR_GENERIC;
    if (x->mode == 6)
        return MAX_ERR_NONE;
    x->transients = b;
    maxqln_set_flag(x, x->mode == 5 ? 2 : 4, b);
    return MAX_ERR_NONE;
}

static t_max_err set_switch(t_maxqln *x, long argc, t_atom *argv, const char *name, int ok,
                            _Atomic int32_t *field, int32_t bit)
{
    int b = read_bool(x, argc, argv, name);
    if (b < 0)
        return MAX_ERR_GENERIC;
    if (ok) {
        *field = b;
        maxqln_set_flag(x, bit, b);
    }
    return MAX_ERR_NONE;
}

t_max_err _shapeinv_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_switch(x, argc, argv, "shapeinv", x->mode != 5, &x->shapeinv, 64);
}

t_max_err _stereopres_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_switch(x, argc, argv, "stereopres", x->mode != 5, &x->stereopres, 1);
}

t_max_err _enable_transpose_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    t_max_err e = set_switch(x, argc, argv, "enable-transpose", transformation_mode(x),
                             &x->enable_transpose, 2);
    if (e == MAX_ERR_NONE && transformation_mode(x))
        mark(&x->transpose_changed);
    return e;
}

/* A switch that rebuilds leaves the transposition's split alone in the handle in use, built for
 * the one before, while it plays or drains: the rebuilt handle is pushed the new one. */
static void envelope_bit(t_maxqln *x)
{
    const int32_t was = x->flags;
    maxqln_set_flag(x, 128, x->envpres || x->enable_envtrans);
    if (x->flags == was)
        mark(&x->transpose_changed);
}

static t_max_err set_envelope_switch(t_maxqln *x, long argc, t_atom *argv, const char *name,
                                     _Atomic int32_t *field)
{
    int b = read_bool(x, argc, argv, name);
    if (b < 0)
        return MAX_ERR_GENERIC;
    if (transformation_mode(x)) {
        *field = b;
        envelope_bit(x);
    }
    return MAX_ERR_NONE;
}

t_max_err _envpres_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_envelope_switch(x, argc, argv, "envpres", &x->envpres);
}

t_max_err _enable_envtrans_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_envelope_switch(x, argc, argv, "enable-envtrans", &x->enable_envtrans);
}

t_max_err _enable_envscale_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    t_max_err e = set_switch(x, argc, argv, "enable-envscale", transformation_mode(x),
                             &x->enable_envscale, 512 | 1024);
    if (e == MAX_ERR_NONE && transformation_mode(x))
        mark_d(&x->envscale_changed);
    return e;
}

t_max_err _enable_remix_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    t_max_err e = set_switch(x, argc, argv, "enable-remix", transformation_mode(x), &x->enable_remix, 16);
    if (e == MAX_ERR_NONE && transformation_mode(x))
        mark(&x->remix_changed);
    return e;
}

/* switches another attribute on through its own setter, as a message would */
static void switch_on(t_maxqln *x, t_setter setter)
{
    t_atom on;
    atom_setlong(&on, 1);
    setter(x, NULL, 1, &on);
}

/* ---- transposition ---- */

t_max_err _transpose_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv)
        return refuse(x, "missing argument for transposition");
    if (is_number(argv)) {
        if (!transformation_mode(x))
            return MAX_ERR_NONE;
        double v = atom_getfloat(argv);
        v = v == v ? clip(v, -QLN_TRANSPOSE_MAX_CENTS, QLN_TRANSPOSE_MAX_CENTS) : x->transpose;
        cover_pair(x, atomic_load(&x->stretch), v);
        x->transpose = v;
        if (x->attr_init)
            switch_on(x, _enable_transpose_attr_set);
        mark(&x->transpose_changed);
        return MAX_ERR_NONE;
    }
    int b = maxqln_get_boolean(argv);
    if (b < 0)
        return refuse(x, "invalid argument for transpose");
    if (!transformation_mode(x))
        return MAX_ERR_NONE;
    _enable_transpose_attr_set(x, NULL, 1, argv);
    object_attr_addattr_parse(x, "transpose", "style", gensym("symbol"), 0, b ? "text" : "enum");
    return MAX_ERR_NONE;
}

t_max_err _envtrans_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv)
        return refuse(x, "missing argument for envtrans");
    if (is_number(argv)) {
        if (!transformation_mode(x))
            return MAX_ERR_NONE;
        double v = atom_getfloat(argv);
        x->envtrans = v == v ? clip(v, -QLN_TRANSPOSE_MAX_CENTS, QLN_TRANSPOSE_MAX_CENTS) : x->envtrans;
        if (x->attr_init)
            switch_on(x, _enable_envtrans_attr_set);
        mark(&x->transpose_changed);
        return MAX_ERR_NONE;
    }
    if (maxqln_get_boolean(argv) < 0)
        return refuse(x, "invalid argument for envtrans");
    if (transformation_mode(x))
        _enable_envtrans_attr_set(x, NULL, 1, argv);
    return MAX_ERR_NONE;
}

t_max_err _transmode_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv || argv->a_type != A_SYM)
        return refuse(x, "missing or invalid argument for transmode");
    int m = -1;
    for (int i = 0; i < 3; ++i)
        if (argv->a_w.w_sym == maxqln_sym.transmodes[i])
            m = i;
    if (m < 0) {
        object_error((t_object *)x, "invalid argument '%s' for transmode", argv->a_w.w_sym->s_name);
        return MAX_ERR_GENERIC;
    }
    if (m != x->transmode) {
        x->transmode = m;
        mark(&x->transpose_changed);
        maxqln_schedule_reinit(x);
    }
    return MAX_ERR_NONE;
}

static t_max_err set_trans_limit(t_maxqln *x, long argc, t_atom *argv, const char *missing, int upper,
                                 double *field)
{
    if (!has_number(argc, argv))
        return refuse(x, missing);
    if (!transformation_mode(x))
        return MAX_ERR_NONE;
    double v = atom_getfloat(argv);
    if (v != v)
        return MAX_ERR_NONE;
    v = upper ? clip(v, 0, QLN_TRANSPOSE_MAX_CENTS) : clip(v, -QLN_TRANSPOSE_MAX_CENTS, 0);
    if (v != *field) {
        *field = v;
        mark(&x->transpose_changed);
        maxqln_schedule_reinit(x);
    }
    return MAX_ERR_NONE;
}

t_max_err _mintrans_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_trans_limit(x, argc, argv, "missing or invalid argument for mintrans", 0, &x->mintrans);
}

t_max_err _maxtrans_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_trans_limit(x, argc, argv, "missing or invalid argument for maxtrans", 1, &x->maxtrans);
}

/* ---- envelope ---- */

/* The engine scales the log envelope: its level grows as the exponential of the factor times
 * the envelope's height above (or depth below) its mean and the reference level. Within 0.5 to
 * 1.5 full-scale sounds stay within +26 dB of their unscaled level (the worst, full-scale DC at
 * 1.5 0.5; a sung line within +12 dB) and far from overflow; at 2 DC already gains 41 dB, at 3
 * 81 dB, and below 0 the envelope turns over, valleys becoming peaks of 1e5 and overflow.
 * Source scaling (mode 6) keeps its own meaning and the range a source-filter handle takes. */
static double envscale_factor(const t_maxqln *x, const t_atom *a)
{
    double v = atom_getfloat(a);
    if (v != v)
        v = 1.0;
    return transformation_mode(x) ? clip(v, QLN_ENVSCALE_MIN, QLN_ENVSCALE_MAX)
                                  : clip(v, QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX);
}

t_max_err _envscale_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (has_number(argc, argv)) {
        x->envscale[0] = envscale_factor(x, argv);
        if (argc == 1)
            x->envscale[1] = x->envscale[0];
        else if (is_number(&argv[1]))
            x->envscale[1] = envscale_factor(x, &argv[1]);
        if (x->attr_init && transformation_mode(x))
            switch_on(x, _enable_envscale_attr_set);
        mark_d(&x->envscale_changed);
        return MAX_ERR_NONE;
    }
    if (argc >= 1 && argv && argv->a_type == A_SYM && maxqln_get_boolean(argv) >= 0) {
        if (transformation_mode(x))
            _enable_envscale_attr_set(x, NULL, 1, argv);
        return MAX_ERR_NONE;
    }
    return refuse(x, "invalid argument for envscale");
}

t_max_err _envwarp_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc == 1 && argv->a_type == A_SYM) {
        if (maxqln_get_boolean(argv) < 0)
            return refuse(x, "invalid argument for envwarp");
        if (transformation_mode(x))
            _enable_envscale_attr_set(x, NULL, 1, argv);
        return MAX_ERR_NONE;
    }
    if (argc < 1 || !argv)
        return refuse(x, "invalid argument for envwarp");
    if (x->attr_init && transformation_mode(x))
        switch_on(x, _enable_envscale_attr_set);
    if (argc % 2)
        return refuse(x, "envwarp argument list must have even number of points");
    for (long i = 0; i < argc; ++i)
        if (!is_number(&argv[i]) || !(atom_getfloat(&argv[i]) >= 0))
            return refuse(x, "envwarp argument list must be positive numbers");
    for (long i = 2; i < argc; i += 2)
        if (atom_getfloat(&argv[i]) < atom_getfloat(&argv[i - 2]) ||
            atom_getfloat(&argv[i + 1]) < atom_getfloat(&argv[i - 1]))
            return refuse(x, "envwarp argument list must have increasing source frequencies");
    long pairs = argc / 2;
    double *src = (double *)malloc(sizeof(double) * (size_t)(pairs + 3));
    double *dst = (double *)malloc(sizeof(double) * (size_t)(pairs + 3));
    if (!src || !dst) {
        free(src);
        free(dst);
        return refuse(x, "out of memory for envwarp");
    }
    long n = 0;
    if (atom_getfloat(&argv[0]) != 0 || atom_getfloat(&argv[1]) != 0) {
        src[0] = dst[0] = 0;
        n = 1;
    }
    for (long i = 0; i < pairs; ++i, ++n) {
        src[n] = atom_getfloat(&argv[2 * i]);
        dst[n] = atom_getfloat(&argv[2 * i + 1]);
    }
    /* blocks never read the stored list, only the copies published to them: the old arrays
     * can go at once */
    free(x->envwarp_src);
    free(x->envwarp_dst);
    x->envwarp_src = src;
    x->envwarp_dst = dst;
    x->envwarp_count = n;
    maxqln_envwarp_extend(x);
    maxqln_envwarp_publish(x);
    return MAX_ERR_NONE;
}

static int envmode_index(t_maxqln *x, const t_atom *a, int keep)
{
    if (a->a_type != A_SYM)
        return keep;
    for (int i = 0; i < 2; ++i)
        if (a->a_w.w_sym == maxqln_sym.envmodes[i])
            return i;
    object_error((t_object *)x, "invalid argument for envmode");
    return keep;
}

t_max_err _envmode_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    int first = argc >= 1 ? envmode_index(x, &argv[0], x->envmode) : x->envmode;
    int second = argc >= 2 && argv[1].a_type == A_SYM ? envmode_index(x, &argv[1], x->filter_envmode) : first;
    if (transformation_mode(x)) {
        int changed = first != x->envmode;
        x->envmode = first;
        if (changed && (x->envpres || x->enable_envscale || x->enable_envtrans)) {
            mark_d(&x->envscale_changed);
            maxqln_schedule_reinit(x);
        }
    } else if (x->mode == 6) {
        int changed = first != x->envmode || second != x->filter_envmode;
        x->envmode = first;
        x->filter_envmode = second;
        if (changed) {
            mark_d(&x->envscale_changed);
            maxqln_schedule_reinit(x);
        }
    }
    return MAX_ERR_NONE;
}

/* first to field, second to field2 (the first when absent); floats truncated */
static void set_pair_int(long argc, t_atom *argv, double lo, double hi, double *f1, double *f2)
{
    double a = *f1;
    if (argc >= 1 && is_number(&argv[0]))
        a = clip((double)atom_getlong(&argv[0]), lo, hi);
    double b = a;
    if (argc >= 2 && is_number(&argv[1]))
        b = clip((double)atom_getlong(&argv[1]), lo, hi);
    *f1 = a;
    *f2 = b;
}

t_max_err _maxfreq_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    double a = x->maxfreq, b;
    set_pair_int(argc, argv, 10, 1e300, &a, &b);
    x->maxfreq = a;
    x->filter_maxfreq = b;
    return MAX_ERR_NONE;
}

t_max_err _lpcorder_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    double a = x->lpcorder, b;
    set_pair_int(argc, argv, 0, 1024, &a, &b);
    x->lpcorder = (int32_t)a;
    x->filter_lpcorder = (int32_t)b;
    return MAX_ERR_NONE;
}

/* ---- remix ---- */

t_max_err _remix_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv) {
        mark(&x->remix_changed);
        return MAX_ERR_NONE;
    }
    if (is_number(argv)) {
        for (long i = 0; i < argc && i < 5 && is_number(&argv[i]); ++i)
            x->remix[i] = atom_getfloat(&argv[i]);
        if (x->attr_init && transformation_mode(x))
            switch_on(x, _enable_remix_attr_set);
        mark(&x->remix_changed);
        return MAX_ERR_NONE;
    }
    if (argv->a_type == A_SYM && maxqln_get_boolean(argv) >= 0) {
        if (transformation_mode(x))
            _enable_remix_attr_set(x, NULL, 1, argv);
        return MAX_ERR_NONE;
    }
    return refuse(x, "invalid argument for remix");
}

t_max_err _sinmode_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv || argv->a_type != A_SYM)
        return refuse(x, "missing or invalid argument for remix");
    t_symbol *s = argv->a_w.w_sym;
    if (s != maxqln_sym.vocoder && s != maxqln_sym.additive) {
        object_error((t_object *)x, "invalid argument '%s' for sinusoids remix mode", s->s_name);
        return MAX_ERR_GENERIC;
    }
    maxqln_set_flag(x, 32, s == maxqln_sym.additive);
    return MAX_ERR_NONE;
}

/* ---- time ---- */

/* The pools grow for the stretch the value is clipped to (one at or below 0 is the least, not
 * the one in force), before the value is set, so no block pushes it first. */
void maxqln_cover_and_set_stretch(t_maxqln *x, double v)
{
    maxqln_cover(x, v == v ? clip(v, QLN_STRETCH_MIN, QLN_STRETCH_MAX) : 1.0);
    maxqln_set_stretch(x, v);
}

t_max_err _stretch_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (!has_number(argc, argv))
        return refuse(x, "missing or invalid argument for stretch");
    maxqln_cover_and_set_stretch(x, atom_getfloat(argv));
    return MAX_ERR_NONE;
}

t_max_err _speed_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (!has_number(argc, argv))
        return refuse(x, "missing or invalid argument for speed");
    double s = atom_getfloat(argv);
    maxqln_cover_and_set_stretch(x, s == 0 ? 99999 : 1.0 / s);
    return MAX_ERR_NONE;
}

/* ---- cross-synthesis (mode 5) ---- */

static double num_or(long argc, t_atom *argv, long i, double keep)
{
    return i < argc && is_number(&argv[i]) ? atom_getfloat(&argv[i]) : keep;
}

t_max_err _scaling_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (x->mode != 5)
        return MAX_ERR_NONE;
    for (long i = 0; i < 4; ++i)
        x->cross[i] = num_or(argc, argv, i, x->cross[i]);
    mark(&x->cross_changed);
    return MAX_ERR_NONE;
}

t_max_err _balance_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (x->mode != 5)
        return MAX_ERR_NONE;
    double b1 = num_or(argc, argv, 0, 0);
    double b2 = num_or(argc, argv, 1, b1);
    x->cross[0] = 1 - b1;
    x->cross[1] = 1 - b2;
    x->cross[2] = b1;
    x->cross[3] = b2;
    mark(&x->cross_changed);
    return MAX_ERR_NONE;
}

static t_max_err set_cross_value(t_maxqln *x, long argc, t_atom *argv, const char *missing, int i)
{
    if (!has_number(argc, argv))
        return refuse(x, missing);
    if (x->mode == 5) {
        x->cross[i] = atom_getfloat(argv);
        mark(&x->cross_changed);
    }
    return MAX_ERR_NONE;
}

t_max_err _qfactor_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_cross_value(x, argc, argv, "missing or invalid argument for qfactor", 4);
}

t_max_err _qexp_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_cross_value(x, argc, argv, "missing or invalid argument for qexp", 5);
}

t_max_err _phasesync_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv)
        return refuse(x, "missing argument for phasesync");
    if (is_number(argv)) {
        if (x->mode != 5)
            return MAX_ERR_NONE;
        double v = atom_getfloat(argv);
        int changed = v != x->phasesync;
        x->phasesync = v;
        maxqln_set_flag(x, 1, 1);
        if (changed)
            maxqln_schedule_reinit(x);
        return MAX_ERR_NONE;
    }
    if (argv->a_type != A_SYM)
        return refuse(x, "invalid argument for phasesync");
    int b = maxqln_get_boolean(argv);
    if (b >= 0 && x->mode == 5)
        maxqln_set_flag(x, 1, b);
    return MAX_ERR_NONE;
}

t_max_err _cross_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (x->mode != 5)
        return MAX_ERR_NONE;
    _Atomic double *c = x->cross;
    if (argc >= 4) {
        for (long i = 0; i < 6; ++i)
            c[i] = num_or(argc, argv, i, c[i]);
    } else {
        if (argc == 1) {
            double a = num_or(argc, argv, 0, c[0]);
            c[0] = c[1] = a < 0 ? 0 : clip(a, 0, 1);
        } else {
            c[0] = clip(num_or(argc, argv, 0, c[0]), 0, 1);
            c[1] = clip(num_or(argc, argv, 1, c[1]), 0, 1);
        }
        if (argc == 3)
            c[4] = num_or(argc, argv, 2, c[4]);
        c[2] = 1 - c[0];
        c[3] = 1 - c[1];
    }
    mark(&x->cross_changed);
    return MAX_ERR_NONE;
}

t_max_err _params_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    _cross_attr_set(x, attr, argc, argv);
    object_error((t_object *)x, "WARNING: the message 'params' has been deprecated (please use 'cross' instead)");
    return MAX_ERR_NONE;
}

/* ---- source-filter (mode 6) ---- */

/* A source or filter factor within what the engine takes (their effects add up, and below 0 the
 * envelopes turn over), so that a setting beyond it takes effect at its end instead of being
 * refused; NaN leaves the factor as it was. */
static double sf_factor(double v, double old)
{
    return v == v ? clip(v, QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX) : old;
}

t_max_err _source_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    x->envscale[0] = sf_factor(num_or(argc, argv, 0, x->envscale[0]), x->envscale[0]);
    x->envscale[1] = sf_factor(num_or(argc, argv, 1, x->envscale[1]), x->envscale[1]);
    mark_d(&x->envscale_changed);
    return MAX_ERR_NONE;
}

t_max_err _filter_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (x->mode == 5)
        return MAX_ERR_NONE;
    x->filter_scale[0] = sf_factor(num_or(argc, argv, 0, x->filter_scale[0]), x->filter_scale[0]);
    x->filter_scale[1] = sf_factor(num_or(argc, argv, 1, x->filter_scale[1]), x->filter_scale[1]);
    mark_d(&x->filter_scale_changed);
    return MAX_ERR_NONE;
}

t_max_err _morph_attr_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    double d1 = clip(num_or(argc, argv, 0, 0), 0, 1);
    double d2 = clip(num_or(argc, argv, 1, 0), 0, 1);
    x->envscale[0] = 1 - d1;
    x->envscale[1] = 1 - d2;
    mark_d(&x->envscale_changed);
    if (x->mode != 5) {
        x->filter_scale[0] = d1;
        x->filter_scale[1] = d2;
        mark_d(&x->filter_scale_changed);
    }
    return MAX_ERR_NONE;
}
