/* Kelo client: binds the container's methods by name at run time and forwards through them,
 * with fixed defaults when a method is not bound; and a track's time-to-index functions. */
#include "kelo_client.h"

#include <math.h>
#include <stdatomic.h>

/* Slot order is the binding order; the groups end at the indices of kelo_group_ends. */
static const char *const kelo_method_names[] = {
    "xRefOwn", "xRefSet", "xRefConnect",
    "xGetNumTracks", "xGetNumBuffers", "xSetNumBuffers", "xClearContainer", "xPreDefTrack",
    "xReDefTrack", "xUnDefTrack", "xAddTrackEmpty", "xReplaceTrack", "xRemoveTrack",
    "xCropTrack", "xReadContainer", "xWriteContainer", "xReadBuffer", "xWriteBuffer",
    "xReadTrack", "xWriteTrack", "xSetTrackName", "xGetTrackName", "xGetTrackIndex",
    "xSetTrackMxColNames", "xGetTrackMxColName", "xGetTrackMxColIndex", "xTryTrack",
    "xGetTrack",
    "xTrkListen", "xTrkRetain", "xTrkRelease", "xTrkClear", "xTrkInsert", "xTrkRemove",
    "xTrkGetInfo", "xTrkSetInfo", "xTrkClearInfo", "xTrkSetSampleRate", "xTrkSetSamplePeriod",
    "xTrkSetSampleOffset", "xTrkChanged", "xTrkGetChangedInfo",
    "xExtraTypeRegister", "xTrkGetUserData", "xGetBufferTilda", "xGetBufferInfo",
    "xSetBufferInfo", "xSetBufferInfoAtIndex",
};
enum { KELO_NUM_METHODS = sizeof kelo_method_names / sizeof kelo_method_names[0] };
_Static_assert(KELO_NUM_METHODS == 48, "the Kelo interface has 48 methods");
static const int kelo_group_ends[] = {3, 28, 42, 48};

/* Written in the main thread while unbound, read by the audio thread's stubs. */
static _Atomic(method) kelo_methods[KELO_NUM_METHODS];
static atomic_int kelo_bound;

int keloExt_init(void)
{
    if (atomic_load(&kelo_bound))
        return 0;
    t_object *tmp = (t_object *)object_new_typed(CLASS_BOX, gensym("kelo"), 0, NULL);
    t_class *c = class_findbyname(CLASS_NOBOX, gensym("Kelo"));
    method anything = c ? class_method(c, gensym("anything")) : NULL;
    if (tmp)
        object_free(tmp);
    if (!c)
        return -1024;
    int next = 0;
    for (int g = 0; g < 4; ++g) {
        int missing = 0;
        for (; next < kelo_group_ends[g]; ++next) {
            method m = class_method(c, gensym(kelo_method_names[next]));
            /* the class's fallback is no method of that name: the stub must keep its default */
            if (!m || m == anything) {
                m = NULL;
                missing = 1;
            }
            atomic_store(&kelo_methods[next], m);
        }
        if (missing)
            return -1;
    }
    atomic_store(&kelo_bound, 1);
    return 0;
}

enum {
    K_RefOwn, K_RefSet, K_RefConnect, K_GetNumTracks, K_GetNumBuffers, K_SetNumBuffers,
    K_ClearContainer, K_PreDefTrack, K_ReDefTrack, K_UnDefTrack, K_AddTrackEmpty,
    K_ReplaceTrack, K_RemoveTrack, K_CropTrack, K_ReadContainer, K_WriteContainer,
    K_ReadBuffer, K_WriteBuffer, K_ReadTrack, K_WriteTrack, K_SetTrackName, K_GetTrackName,
    K_GetTrackIndex, K_SetTrackMxColNames, K_GetTrackMxColName, K_GetTrackMxColIndex,
    K_TryTrack, K_GetTrack, K_TrkListen, K_TrkRetain, K_TrkRelease, K_TrkClear, K_TrkInsert,
    K_TrkRemove, K_TrkGetInfo, K_TrkSetInfo, K_TrkClearInfo, K_TrkSetSampleRate,
    K_TrkSetSamplePeriod, K_TrkSetSampleOffset, K_TrkChanged, K_TrkGetChangedInfo,
    K_ExtraTypeRegister, K_TrkGetUserData, K_GetBufferTilda, K_GetBufferInfo,
    K_SetBufferInfo, K_SetBufferInfoAtIndex
};

#define KELO_STUB(slot, ret, def, name, params, args)                        \
    ret name params                                                          \
    {                                                                        \
        typedef ret(*fn_t) params;                                           \
        fn_t kfn = (fn_t)atomic_load_explicit(&kelo_methods[slot], memory_order_acquire); \
        return kfn ? kfn args : (def);                                           \
    }
#define KELO_VOID_STUB(slot, name, params, args)                             \
    void name params                                                         \
    {                                                                        \
        typedef void(*fn_t) params;                                          \
        fn_t kfn = (fn_t)atomic_load_explicit(&kelo_methods[slot], memory_order_acquire); \
        if (kfn)                                                             \
            kfn args;                                                        \
    }

KELO_STUB(K_RefOwn, int, -1, keloRef_own, (void *ref, void *owner), (ref, owner))
KELO_STUB(K_RefSet, int, -1, keloRef_set, (void *ref, void *owner, t_symbol *name), (ref, owner, name))
KELO_STUB(K_RefConnect, int, -1, keloRef_connect, (void *ref, void *owner, t_symbol *name), (ref, owner, name))
KELO_STUB(K_GetNumTracks, int, 0, kelo_getNumTracks, (void *k), (k))
KELO_STUB(K_GetNumBuffers, int, 0, kelo_getNumBuffers, (void *k), (k))
KELO_STUB(K_SetNumBuffers, int, -1, kelo_setNumBuffers, (void *k, int n), (k, n))
KELO_VOID_STUB(K_ClearContainer, kelo_clearContainer, (void *k), (k))
KELO_STUB(K_PreDefTrack, int, -1, kelo_predefTrack, (void *k, t_symbol *name, void *info), (k, name, info))
KELO_STUB(K_ReDefTrack, int, -1, kelo_redefTrack, (void *k, int i, void *info), (k, i, info))
KELO_STUB(K_UnDefTrack, int, -1, kelo_undefTrack, (void *k, int i), (k, i))
KELO_STUB(K_AddTrackEmpty, int, -1, kelo_addTrackEmpty, (void *k, int b, int i), (k, b, i))
KELO_STUB(K_ReplaceTrack, int, -1, kelo_replaceTrack, (void *k, int b, int i, KeloTrkSt *t), (k, b, i, t))
KELO_STUB(K_RemoveTrack, int, -1, kelo_removeTrack, (void *k, int b, int i), (k, b, i))
KELO_STUB(K_CropTrack, int, -1, kelo_cropTrack, (void *k, int b, int i, int s, int e), (k, b, i, s, e))
KELO_STUB(K_ReadContainer, int, -1, kelo_readContainer, (void *k, t_symbol *f), (k, f))
KELO_STUB(K_WriteContainer, int, -1, kelo_writeContainer, (void *k, t_symbol *f), (k, f))
KELO_STUB(K_ReadBuffer, int, -1, kelo_readBuffer, (void *k, int b, t_symbol *f), (k, b, f))
KELO_STUB(K_WriteBuffer, int, -1, kelo_writeBuffer, (void *k, int b, t_symbol *f), (k, b, f))
KELO_STUB(K_ReadTrack, int, -1, kelo_readTrack, (void *k, int b, int i, t_symbol *f), (k, b, i, f))
KELO_STUB(K_WriteTrack, int, -1, kelo_writeTrack, (void *k, int b, int i, t_symbol *f), (k, b, i, f))
KELO_STUB(K_SetTrackName, int, 0, kelo_setTrackName, (void *k, int i, t_symbol *n), (k, i, n))
KELO_STUB(K_GetTrackName, t_symbol *, NULL, kelo_getTrackName, (void *k, int i), (k, i))
KELO_STUB(K_GetTrackIndex, int, 0, kelo_getTrackIndex, (void *k, t_symbol *n), (k, n))
KELO_STUB(K_SetTrackMxColNames, int, 0, kelo_setTrackMxColNames, (void *k, int i, long n, t_atom *v), (k, i, n, v))
KELO_STUB(K_GetTrackMxColName, t_symbol *, NULL, kelo_getTrackMxColName, (void *k, int i, int c), (k, i, c))
KELO_STUB(K_GetTrackMxColIndex, int, 0, kelo_getTrackMxColIndex, (void *k, int i, t_symbol *n), (k, i, n))
KELO_STUB(K_TryTrack, KeloTrkSt *, NULL, kelo_tryTrack, (void *k, int b, int i), (k, b, i))
KELO_STUB(K_GetTrack, KeloTrkSt *, NULL, kelo_getTrack, (void *k, int b, int i), (k, b, i))
KELO_VOID_STUB(K_TrkListen, keloTrk_listen, (KeloTrkSt *t, void *l), (t, l))
KELO_VOID_STUB(K_TrkRetain, keloTrk_retain, (KeloTrkSt *t), (t))
KELO_VOID_STUB(K_TrkRelease, keloTrk_release, (KeloTrkSt *t), (t))
KELO_VOID_STUB(K_TrkClear, keloTrk_clear, (KeloTrkSt *t), (t))
KELO_STUB(K_TrkInsert, int, 0, keloTrk_insert, (KeloTrkSt *t, int i, int n), (t, i, n))
KELO_STUB(K_TrkRemove, int, 0, keloTrk_remove, (KeloTrkSt *t, int i, int n), (t, i, n))
KELO_STUB(K_TrkGetInfo, int, 0, keloTrk_getInfo, (KeloTrkSt *t, void *info), (t, info))
KELO_VOID_STUB(K_TrkSetInfo, keloTrk_setInfo, (KeloTrkSt *t, void *info), (t, info))
KELO_VOID_STUB(K_TrkClearInfo, keloTrk_clearInfo, (KeloTrkSt *t), (t))
KELO_VOID_STUB(K_TrkSetSampleRate, keloTrk_setSampleRate, (KeloTrkSt *t, double v), (t, v))
KELO_VOID_STUB(K_TrkSetSamplePeriod, keloTrk_setSamplePeriod, (KeloTrkSt *t, double v), (t, v))
KELO_VOID_STUB(K_TrkSetSampleOffset, keloTrk_setSampleOffset, (KeloTrkSt *t, double v), (t, v))
KELO_VOID_STUB(K_TrkChanged, keloTrk_changed, (KeloTrkSt *t), (t))
KELO_STUB(K_TrkGetChangedInfo, int, 0, keloTrk_getChangedInfo, (KeloTrkSt *t, void *info), (t, info))
KELO_STUB(K_ExtraTypeRegister, int, -1, keloType_register, (t_symbol *n, void *info), (n, info))
KELO_STUB(K_TrkGetUserData, void *, NULL, keloTrk_getUserData, (KeloTrkSt *t), (t))
KELO_STUB(K_GetBufferTilda, void *, NULL, kelo_getBufferTilda, (void *k, int b), (k, b))
KELO_STUB(K_GetBufferInfo, int, 0, kelo_getBufferInfo, (void *k, int b, void *info), (k, b, info))
KELO_VOID_STUB(K_SetBufferInfo, kelo_setBufferInfo, (void *k, int b, void *info), (k, b, info))
KELO_VOID_STUB(K_SetBufferInfoAtIndex, kelo_setBufferInfoAtIndex, (void *k, int b, int i, void *info), (k, b, i, info))

/* ---- time functions ---- */

static int tagged(const KeloTrkSt *t) { return t->times != NULL; }

/* frame position of a time on a regular track */
static double regular_pos(const KeloTrkSt *t, double time)
{
    return (time - t->sampleoffset) * 0.001 * t->samplerate;
}

/* start index of a search on tagged frames: the hint when it lies in 0..n-1, else the
 * proportional guess, rounded as asked; never outside 0..n-1, 0 for a zero span or NaN */
static int search_start(const KeloTrkSt *t, double time, int h, int round_guess)
{
    int n = t->frames;
    if (h >= 0 && h < n)
        return h;
    double t0 = t->times[0], tn = t->times[n - 1];
    double g = tn > t0 ? (n - 1) * (time - t0) / (tn - t0) : 0.0;
    if (round_guess)
        g = floor(g + 0.5);
    if (!(g > 0))
        return 0;
    return g >= n - 1 ? n - 1 : (int)g;
}

/* index i with tag(i) <= time < tag(i + 1), for tag(0) < time < tag(n - 1) */
static int tagged_bracket(const KeloTrkSt *t, double time, int i)
{
    const double *tg = t->times;
    int n = t->frames;
    while (i > 0 && time < tg[i])
        --i;
    while (i + 1 < n && tg[i + 1] <= time)
        ++i;
    return i;
}

double keloTrk_getBegin(const KeloTrkSt *t)
{
    if (!tagged(t))
        return t->sampleoffset;
    return t->frames > 0 ? t->times[0] : 0.0;
}

double keloTrk_getEnd(const KeloTrkSt *t)
{
    if (!tagged(t))
        return t->frames * t->sampleperiod + t->sampleoffset;
    return t->frames > 0 ? t->times[t->frames - 1] : 0.0;
}

int keloTrk_getCurrentIndex(const KeloTrkSt *t, double time, int h)
{
    int n = t->frames;
    if (n <= 0 || isnan(time))
        return -1;
    if (!tagged(t)) {
        double x = regular_pos(t, time);
        if (x < 0)
            return -1;
        return x >= n - 1 ? n - 1 : (int)floor(x);
    }
    if (time < t->times[0])
        return -1;
    if (time >= t->times[n - 1])
        return n - 1;
    return tagged_bracket(t, time, search_start(t, time, h, 0));
}

int keloTrk_getNextIndex(const KeloTrkSt *t, double time, int h)
{
    int n = t->frames;
    if (n <= 0 || isnan(time))
        return 0;
    if (!tagged(t)) {
        double x = regular_pos(t, time);
        if (!(x > 0))
            return 0;
        return x < n ? (int)ceil(x) : n;
    }
    const double *tg = t->times;
    if (time <= tg[0])
        return 0;
    if (time >= tg[n - 1])
        return n;
    int i = search_start(t, time, h, 0);
    while (i < n - 1 && time > tg[i])
        ++i;
    while (i > 0 && tg[i - 1] >= time)
        --i;
    return i;
}

int keloTrk_getNearestIndex(const KeloTrkSt *t, double time, int h)
{
    int n = t->frames;
    if (n <= 0)
        return h;
    if (isnan(time))
        return 0;
    if (!tagged(t)) {
        double x = regular_pos(t, time) + 0.5;
        if (!(x > 0))
            return 0;
        return x >= n - 1 ? n - 1 : (int)x;
    }
    const double *tg = t->times;
    if (time <= tg[0])
        return 0;
    if (time >= tg[n - 1])
        return n - 1;
    int i = tagged_bracket(t, time, search_start(t, time, h, 1));
    return time - tg[i] >= tg[i + 1] - time ? i + 1 : i;
}

int keloTrk_getInterIndex(const KeloTrkSt *t, double time, int h, double *fraction)
{
    int n = t->frames;
    if (!tagged(t)) {
        double x = isnan(time) ? 0.0 : regular_pos(t, time);
        if (x < 0) {
            *fraction = 0;
            return 0;
        }
        if (x < n - 1) {
            double i = floor(x);
            *fraction = x - i;
            return (int)i;
        }
        *fraction = 0;
        return n - 1;
    }
    if (n <= 0)
        return h;
    const double *tg = t->times;
    if (isnan(time) || time <= tg[0]) {
        *fraction = 0;
        return 0;
    }
    if (time >= tg[n - 1]) {
        *fraction = 0;
        return n - 1;
    }
    int i = tagged_bracket(t, time, search_start(t, time, h, 1));
    double span = tg[i + 1] - tg[i];
    *fraction = span > 0 ? (time - tg[i]) / span : 0.0;
    return i;
}
