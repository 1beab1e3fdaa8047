/* Client of the Kelo container external, bound at run time by class name: the track record,
 * the method table with its stubs, and the time-to-index functions of a track. */
#ifndef QUILLON_PLAY_KELO_CLIENT_H
#define QUILLON_PLAY_KELO_CLIENT_H

#include "max/max_api.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout the container hands out; bytes the player does not read are reserved. */
typedef struct _KeloTrkSt {
    int32_t reserved0;
    int32_t channels;       /* values per frame */
    float *data;            /* interleaved frames */
    char reserved16[32];
    double *times;          /* time tag of each frame in ms; null for a regular track */
    double samplerate;      /* Hz */
    double sampleperiod;    /* ms */
    double sampleoffset;    /* ms, time of frame 0 */
    int32_t reserved80;
    int32_t frames;
} KeloTrkSt;

#ifdef __cplusplus
#define KELO_STATIC_ASSERT static_assert
#else
#define KELO_STATIC_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xffffffffffffffffu
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, channels) == 4, "channel count at 4");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, data) == 8, "frame data at 8");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, times) == 48, "time tags at 48");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, samplerate) == 56, "sample rate at 56");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, sampleperiod) == 64, "sample period at 64");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, sampleoffset) == 72, "sample offset at 72");
KELO_STATIC_ASSERT(offsetof(KeloTrkSt, frames) == 84, "frame count at 84");
#endif

/* 0 bound, -1 a method is missing (a later call tries again), -1024 no Kelo class. */
int keloExt_init(void);

int keloRef_own(void *ref, void *owner);
int keloRef_set(void *ref, void *owner, t_symbol *name);
int keloRef_connect(void *ref, void *owner, t_symbol *name);
int kelo_getNumTracks(void *kelo);
int kelo_getNumBuffers(void *kelo);
int kelo_setNumBuffers(void *kelo, int n);
void kelo_clearContainer(void *kelo);
int kelo_predefTrack(void *kelo, t_symbol *name, void *info);
int kelo_redefTrack(void *kelo, int index, void *info);
int kelo_undefTrack(void *kelo, int index);
int kelo_addTrackEmpty(void *kelo, int buffer, int index);
int kelo_replaceTrack(void *kelo, int buffer, int index, KeloTrkSt *track);
int kelo_removeTrack(void *kelo, int buffer, int index);
int kelo_cropTrack(void *kelo, int buffer, int index, int begin, int end);
int kelo_readContainer(void *kelo, t_symbol *file);
int kelo_writeContainer(void *kelo, t_symbol *file);
int kelo_readBuffer(void *kelo, int buffer, t_symbol *file);
int kelo_writeBuffer(void *kelo, int buffer, t_symbol *file);
int kelo_readTrack(void *kelo, int buffer, int index, t_symbol *file);
int kelo_writeTrack(void *kelo, int buffer, int index, t_symbol *file);
int kelo_setTrackName(void *kelo, int index, t_symbol *name);
t_symbol *kelo_getTrackName(void *kelo, int index);
int kelo_getTrackIndex(void *kelo, t_symbol *name);
int kelo_setTrackMxColNames(void *kelo, int index, long n, t_atom *names);
t_symbol *kelo_getTrackMxColName(void *kelo, int index, int column);
int kelo_getTrackMxColIndex(void *kelo, int index, t_symbol *name);
KeloTrkSt *kelo_tryTrack(void *kelo, int buffer, int index);
KeloTrkSt *kelo_getTrack(void *kelo, int buffer, int index);
void keloTrk_listen(KeloTrkSt *t, void *listener);
void keloTrk_retain(KeloTrkSt *t);
void keloTrk_release(KeloTrkSt *t);
void keloTrk_clear(KeloTrkSt *t);
int keloTrk_insert(KeloTrkSt *t, int index, int n);
int keloTrk_remove(KeloTrkSt *t, int index, int n);
int keloTrk_getInfo(KeloTrkSt *t, void *info);
void keloTrk_setInfo(KeloTrkSt *t, void *info);
void keloTrk_clearInfo(KeloTrkSt *t);
void keloTrk_setSampleRate(KeloTrkSt *t, double rate);
void keloTrk_setSamplePeriod(KeloTrkSt *t, double period);
void keloTrk_setSampleOffset(KeloTrkSt *t, double offset);
void keloTrk_changed(KeloTrkSt *t);
int keloTrk_getChangedInfo(KeloTrkSt *t, void *info);
int keloType_register(t_symbol *name, void *info);
void *keloTrk_getUserData(KeloTrkSt *t);
void *kelo_getBufferTilda(void *kelo, int buffer);
int kelo_getBufferInfo(void *kelo, int buffer, void *info);
void kelo_setBufferInfo(void *kelo, int buffer, void *info);
void kelo_setBufferInfoAtIndex(void *kelo, int buffer, int index, void *info);

/* times in ms, indices from 0; h is a starting index for the search of tagged tracks */
double keloTrk_getBegin(const KeloTrkSt *t);
double keloTrk_getEnd(const KeloTrkSt *t);
int keloTrk_getCurrentIndex(const KeloTrkSt *t, double time, int h);
int keloTrk_getNextIndex(const KeloTrkSt *t, double time, int h);
int keloTrk_getNearestIndex(const KeloTrkSt *t, double time, int h);
int keloTrk_getInterIndex(const KeloTrkSt *t, double time, int h, double *fraction);

#ifdef __cplusplus
}
#endif

#endif
