/* The player object quillon.play~: the engine-object part followed by the play state, the
 * play list and the buffers the perform routine uses. */
#ifndef QUILLON_PLAY_QUILLON_PLAY_H
#define QUILLON_PLAY_QUILLON_PLAY_H

#include "maxqln.h"

#include <pthread.h>

/* One waiting segment. Nodes come from a process-wide pool and are never freed. */
typedef struct _play_node {
    double begin;          /* ms, at least 0 */
    double end;            /* ms, at least 0 */
    double stretch;        /* not above 0: keep the stretch in force */
    int32_t loop;
    uint32_t generation;   /* the list's generation when appended; older ones were forgotten */
    struct _play_node *_Atomic next;
} play_node;

/* A message on its way to the audio thread: the main thread never writes the play state
 * itself, so no block sees half of a message. */
typedef struct _play_command {
    int32_t op;
    int32_t flag;
    double value[2];
    uint32_t floor; /* not 0: the play list is forgotten up to this generation first */
} play_command;

enum { PLAY_COMMANDS = 256 }; /* ring capacity, a power of two */

/* The fade at one jump: the stream left behind (source frames from `from` on, silence when -1)
 * falls under a raised cosine while what follows the jump rises. */
typedef struct _play_ramp {
    int64_t from;
    int32_t left; /* frames of the fade still to feed */
} play_ramp;

/* Jumps within one another's fades that each finish their own: 32 hold a jump every 48 frames
 * through a fade of a 1024 window. A further one removes the stream that weighs least in the
 * mix (play_ramp.c); for jumps at any steady pace that is below 0.1 % of it. */
enum { PLAY_RAMP_DEPTH = 32 };

typedef struct _quillon_play {
    t_maxqln base;
    /* The play state belongs to the thread that holds `owner` (the audio thread, block by
     * block); messages reach it through `commands`. */
    int32_t halted;
    int32_t marker;        /* pending drain marker: 3 "halted", 4 "end" */
    int64_t drain;
    int64_t drain_more;    /* frames the drain may go on past its length while the engine sounds */
    int32_t nonfinite;     /* the last block's output was not finite: one post for a run of them */
    int32_t rewind;
    int64_t position;      /* source frames */
    _Atomic double begin;  /* ms: the attribute's view, what a getter shows */
    _Atomic double end;
    int32_t loop;
    /* play list: a single-producer (main) single-consumer (audio) queue; list_head is the
     * consumer's front node (the last one taken), list_tail the producer's last node */
    play_node *list_head;
    play_node *list_tail;
    double samples_per_ms;
    float *silence;
    float *iobuf;
    int32_t capacity;
    /* the segment as the state's owner plays it, ms */
    double seg_begin, seg_end;
    /* handle channel count the buffers were sized for; 0: the block cannot feed the engine */
    int32_t handle_channels;
    size_t buffer_floats;
    /* messages, main thread to the state's owner */
    play_command commands[PLAY_COMMANDS];
    _Atomic uint32_t command_write, command_read;
    _Atomic int32_t owner;  /* 0 free, 1 a block, 2 the main thread draining a full ring */
    /* play list clearing: nodes older than the consumer's floor are dropped when reached */
    uint32_t list_generation;   /* main thread */
    uint32_t list_floor;        /* state owner */
    /* spent nodes on their way back to the pool: audio produces, main consumes */
    play_node *spent_head;      /* main thread */
    play_node *spent_tail;      /* state owner */
    t_qelem *list_qelem;        /* main-thread task: spent nodes back to the pool */
    _Atomic double shown_position;  /* what getposition reports, ms */
    double frames_per_ms;           /* source frames per ms, at the source's rate (state owner) */
    int64_t out_frames, block_start; /* frames of the blocks so far, and at this block's start */
    double last_marker_due;          /* ms of those frames: markers keep their order */
    _Atomic int64_t underruns;       /* frames the engine did not deliver */
    /* After a jump of what the engine is fed (start, halt, position, loop point, segment
     * change), the old stream fades out under the new one, so the engine never receives a
     * step; a jump during a fade fades out the whole mix heard so far (state owner). */
    play_ramp ramps[PLAY_RAMP_DEPTH]; /* [0] the latest jump */
    int32_t ramp_count;
    int32_t ramp_length; /* frames of a whole ramp */
    double ramp_ms;      /* the ramps' least length; 0 turns them off */
    /* Messages come from the main thread and from the scheduler's (a patch answering a marker
     * in overdrive): the senders of the two queues take turns. Blocks never take it. */
    pthread_mutex_t senders;
    /* source frames fed since the stream last jumped: how far back a rebuilt handle can start
     * and still hear the same stream (state owner) */
    int64_t since_jump;
    /* A handle taken over while playing: the one it replaced (base.handle_old) goes on from
     * the source frame it had reached and fades out under it over fade_length output frames. */
    int64_t fade_position;
    int32_t fade_left, fade_length;
    int32_t handover_wait; /* blocks a built handle waited for its place in the hops */
    int64_t handle_fed;    /* frames fed to the handles since the last build that stopped the blocks */
    int64_t skip;          /* output frames of the new handle's run-in still to throw away */
    int64_t skip_budget;   /* of them, this block's share */
    int32_t run_in_unheard; /* the old handle failed during the run-in: silence until it is thrown away */
    play_ramp fade_ramps[PLAY_RAMP_DEPTH]; /* the jumps' fades in its stream */
    int32_t fade_ramp_count;
    int32_t fade_jump;    /* the new stream jumped: 1 the old one is to follow, 2 under a fade */
    int64_t fade_jump_at; /* the frame of the stream the jump left */
    int32_t fade_silent;  /* its stream followed a halt: silence */
    float *fadebuf; /* its input and output, as iobuf */
    int32_t fade_channels; /* it was built for */
    /* A resting handle (its drain over) gives out what it holds and its delay in silence before
     * the frame a resume feeds it: rest_lead source frames, taken as the drain ends. A handle
     * built while the player rests is fed as much silence first (resume_silence), so a resume
     * is heard when and where it would have been without the rebuild (state owner). */
    int64_t rest_lead;
    int64_t resume_silence;
} t_quillon_play;

/* segment end used wherever none is given, ms */
#define PLAY_DEFAULT_END 22369620.0

/* command codes */
enum {
    PLAY_CMD_START = 1,
    PLAY_CMD_PAUSE,
    PLAY_CMD_STOP,
    PLAY_CMD_LOOP,
    PLAY_CMD_PLAY,
    PLAY_CMD_NEXT,
    PLAY_CMD_POSITION,
    PLAY_CMD_BEGIN,
    PLAY_CMD_END,
    PLAY_CMD_CLEAR
};

typedef struct _play_symbols {
    t_symbol *position, *loop, *next, *halted, *end;
} t_play_symbols;
extern t_play_symbols play_sym;

void *play_init(t_symbol *s, long argc, t_atom *argv);
void play_delete(t_quillon_play *x);
void play_dsp_init(t_quillon_play *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                   long flags);
void play_dsp_perform(t_quillon_play *x, t_object *dsp64, double **ins, long numins, double **outs,
                      long numouts, long sampleframes, long flags, void *userparam);
int64_t end_playing(t_quillon_play *x, QLNConfigInfo *h, int64_t F, int64_t *b, int64_t *e);
void output_marker(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv);

/* fades at jumps (play_ramp.c) */
int32_t play_ramp_length(const t_quillon_play *x, int window);
void play_ramp_from(t_quillon_play *x, int64_t from);
void play_ramp_push(const t_quillon_play *x, play_ramp *ramps, int32_t *count, int64_t from);
void play_ramp_clear(t_quillon_play *x);
double play_ramp_tail(const t_quillon_play *x, int64_t F);
void play_ramp_apply(t_quillon_play *x, const float *frames, int64_t F, long C, float *buf, int k);
void play_ramp_mix(const t_quillon_play *x, play_ramp *ramps, int32_t *count, const float *frames, int64_t F, long C,
                   float *buf, long H, int k);

/* the hand-over to a handle rebuilt while playing (play_handover.c) */
QLNConfigInfo *play_handover_begin(t_quillon_play *x, QLNConfigInfo *h, const float *frames, long n);
int play_handover_mix(t_quillon_play *x, const float *frames, int64_t F, long C, double **outs, long numouts,
                      long n);
int play_handover_skip(t_quillon_play *x, QLNConfigInfo *h, int level);
void play_handover_jumped(t_quillon_play *x, int faded);
/* source frames h was fed that are not heard yet, at the stretch in force */
double play_handover_lead(const t_quillon_play *x, QLNConfigInfo *h);
double play_ramp_rise(int32_t length, int32_t left);

/* blocks' worth of a rebuilt handle's run-in thrown away in a block, besides the block itself */
#define PLAY_RUN_IN_BLOCKS 8

/* least length of the ramps at a jump, ms */
#define PLAY_RAMP_MS 10.0

/* play list and node pool (play_list.c) */
play_node *play_node_new(double begin, double end, double stretch, int32_t loop);
void play_node_free(play_node *node);
void play_list_init(t_quillon_play *x);
void play_list_free(t_quillon_play *x);
void play_list_append(t_quillon_play *x, double begin, double end, double stretch, int32_t loop);
play_node *play_list_pop(t_quillon_play *x);
void play_list_prune(t_quillon_play *x, int most);
void play_list_clear(t_quillon_play *x);
uint32_t play_list_next_generation(t_quillon_play *x);
void play_list_spend(t_quillon_play *x, play_node *node);
void play_list_reclaim(t_quillon_play *x);
void play_list_deferred(t_quillon_play *x);

/* messages (play_messages.c) */
void play_symbols_init(void);
void play_send(t_quillon_play *x, int32_t op, int32_t flag, double a, double b);
void play_send_forgetting(t_quillon_play *x, int32_t op, int32_t flag, double a, double b);
int play_claim(t_quillon_play *x, int32_t who);
void play_release(t_quillon_play *x);
void play_show_position(t_quillon_play *x);
double play_source_frames_per_ms(t_quillon_play *x);
void play_drain_commands(t_quillon_play *x, QLNConfigInfo *h);
void play_take_node(t_quillon_play *x, play_node *node, QLNConfigInfo *h);
int64_t play_frames(double ms, double samples_per_ms);
void _stop_meth(t_quillon_play *x);
void _start_meth(t_quillon_play *x);
void _pause_meth(t_quillon_play *x);
void _loop_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv);
void _play_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv);
void _append_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv);
void _next_meth(t_quillon_play *x);
void _forget_meth(t_quillon_play *x);
void _position_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv);
void _getposition_meth(t_quillon_play *x);
t_max_err _begin_attr_set(t_quillon_play *x, void *attr, long argc, t_atom *argv);
t_max_err _end_attr_set(t_quillon_play *x, void *attr, long argc, t_atom *argv);
t_max_err _begin_attr_get(t_quillon_play *x, void *attr, long *ac, t_atom **av);
t_max_err _end_attr_get(t_quillon_play *x, void *attr, long *ac, t_atom **av);

#endif
