/* The player object quillon.play~: the engine-object part followed by the play state, the
 * play list and the buffers the perform routine uses. */
#ifndef QUILLON_PLAY_QUILLON_PLAY_H
#define QUILLON_PLAY_QUILLON_PLAY_H

#include "maxqln.h"

typedef struct _play_node play_node;

typedef struct _quillon_play {
    t_maxqln base;
    int32_t halted;
    int32_t marker;
    int32_t drain;
    int32_t rewind;
    int32_t position;
    double begin;
    double end;
    int32_t loop;
    play_node *list_head;
    play_node *list_tail;
    double samples_per_ms;
    float *silence;
    float *iobuf;
    int32_t capacity;
} t_quillon_play;

/* segment end used wherever none is given, ms */
#define PLAY_DEFAULT_END 22369620.0

void *play_init(t_symbol *s, long argc, t_atom *argv);
void play_delete(t_quillon_play *x);
void play_dsp_init(t_quillon_play *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                   long flags);
void play_dsp_perform(t_quillon_play *x, t_object *dsp64, double **ins, long numins, double **outs,
                      long numouts, long sampleframes, long flags, void *userparam);
void _stop_meth(t_quillon_play *x);
void play_list_clear(t_quillon_play *x);

#endif
