/* The player's messages (start, stop, pause, loop, play, append, next, forget, position,
 * getposition, begin, end) and the command ring that carries them whole to the audio thread. */
#include "quillon_play.h"

t_play_symbols play_sym;

void play_symbols_init(void)
{
    play_sym.position = gensym("position");
    play_sym.loop = gensym("loop");
    play_sym.next = gensym("next");
    play_sym.halted = gensym("halted");
    play_sym.end = gensym("end");
}

static int is_number(const t_atom *a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }
static double at_least_0(double v) { return v > 0 ? v : 0; } /* NaN gives 0 */
static double clip(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

/* frames are kept far below the int64 range, so sums of positions never overflow */
#define PLAY_MAX_FRAMES 4.0e15

int64_t play_frames(double ms, double samples_per_ms)
{
    double f = ms * samples_per_ms;
    if (!(f > 0))
        return 0;
    return f < PLAY_MAX_FRAMES ? (int64_t)f : (int64_t)PLAY_MAX_FRAMES;
}

/* The play state is taken, never waited for: by a block (1), or by the main thread (2) when the
 * message ring overflowed. */
int play_claim(t_quillon_play *x, int32_t who)
{
    int32_t expected = 0;
    return atomic_compare_exchange_strong_explicit(&x->owner, &expected, who, memory_order_acq_rel,
                                                   memory_order_relaxed);
}

void play_release(t_quillon_play *x)
{
    atomic_store_explicit(&x->owner, 0, memory_order_release);
}

/* Any thread: source frames per ms, at the source's rate as last resolved */
double play_source_frames_per_ms(t_quillon_play *x)
{
    double rate = atomic_load(&x->base.source_samplerate);
    return rate > 0 ? 0.001 * rate : x->samples_per_ms;
}

/* State owner: the read position as getposition reports it, ms of the source */
void play_show_position(t_quillon_play *x)
{
    double spm = x->frames_per_ms;
    atomic_store_explicit(&x->shown_position, spm > 0 ? (double)x->position / spm : 0.0, memory_order_relaxed);
}

/* State owner: a node becomes the current segment. h is the held handle in a block, null in
 * the main thread. */
void play_take_node(t_quillon_play *x, play_node *node, QLNConfigInfo *h)
{
    x->seg_begin = node->begin;
    x->seg_end = node->end;
    x->loop = node->loop;
    atomic_store_explicit(&x->begin, node->begin, memory_order_relaxed);
    atomic_store_explicit(&x->end, node->end, memory_order_relaxed);
    x->position = play_frames(node->begin, x->frames_per_ms);
    x->since_jump = 0;
    if (node->stretch > 0) {
        maxqln_set_stretch(&x->base, node->stretch);
        if (h) /* heard from the segment's first frame, not from the next block's push */
            qln_set_stretch(h, atomic_load_explicit(&x->base.stretch, memory_order_relaxed));
    }
}

static void apply(t_quillon_play *x, const play_command *c, QLNConfigInfo *h)
{
    if (c->floor)
        x->list_floor = c->floor;
    switch (c->op) {
    case PLAY_CMD_START:
        if (x->halted)
            play_ramp_from(x, -1);
        if (x->rewind)
            x->position = play_frames(x->seg_begin, x->frames_per_ms), x->since_jump = 0;
        x->halted = 0, x->rewind = 0, x->marker = 0, x->drain = 1;
        break;
    case PLAY_CMD_PAUSE:
        if (!x->halted) {
            play_ramp_from(x, x->position);
            x->halted = 1, x->rewind = 0, x->marker = 0, x->drain = 1;
        }
        break;
    case PLAY_CMD_STOP:
        if (!x->halted)
            play_ramp_from(x, x->position);
        x->halted = 1, x->rewind = 1, x->marker = 0, x->drain = 1;
        break;
    case PLAY_CMD_LOOP:
        x->loop = c->flag;
        break;
    case PLAY_CMD_PLAY:
        play_ramp_from(x, x->halted ? -1 : x->position);
        x->seg_begin = c->value[0];
        x->seg_end = c->value[1];
        x->loop = c->flag;
        x->position = play_frames(x->seg_begin, x->frames_per_ms);
        x->halted = 0, x->rewind = 0, x->drain = 1, x->marker = 0;
        break;
    case PLAY_CMD_NEXT:
        if (!x->halted) {
            play_node *node = play_list_pop(x);
            if (node) {
                play_ramp_from(x, x->position);
                play_take_node(x, node, h);
            }
        }
        break;
    case PLAY_CMD_POSITION:
        if (!x->halted)
            play_ramp_from(x, x->position);
        x->position = play_frames(c->value[0], x->frames_per_ms);
        x->since_jump = 0;
        x->rewind = 0;
        break;
    case PLAY_CMD_BEGIN:
        x->seg_begin = c->value[0];
        break;
    case PLAY_CMD_END:
        x->seg_end = c->value[0];
        break;
    case PLAY_CMD_CLEAR: /* the floor above is all */
    default:
        break;
    }
}

/* State owner: every message sent so far, in order. */
void play_drain_commands(t_quillon_play *x, QLNConfigInfo *h)
{
    uint32_t r = atomic_load_explicit(&x->command_read, memory_order_relaxed);
    uint32_t w = atomic_load_explicit(&x->command_write, memory_order_acquire);
    if (r == w)
        return;
    for (; r != w; ++r)
        apply(x, &x->commands[r & (PLAY_COMMANDS - 1)], h);
    atomic_store_explicit(&x->command_read, r, memory_order_release);
    play_show_position(x);
}

/* Sender, holding `senders`. A full ring means no block ran for a long while (DSP off): the
 * sender then takes the state and applies the waiting messages itself. */
static void send_command(t_quillon_play *x, const play_command *command)
{
    uint32_t w = atomic_load_explicit(&x->command_write, memory_order_relaxed);
    if (w - atomic_load_explicit(&x->command_read, memory_order_acquire) >= PLAY_COMMANDS) {
        if (!play_claim(x, 2)) {
            object_error((t_object *)x, "too many messages before the next audio block: one ignored");
            return;
        }
        play_drain_commands(x, NULL);
        play_list_prune(x, INT32_MAX); /* no block gives them back meanwhile */
        play_release(x);
    }
    x->commands[w & (PLAY_COMMANDS - 1)] = *command;
    atomic_store_explicit(&x->command_write, w + 1, memory_order_release);
}

void play_send(t_quillon_play *x, int32_t op, int32_t flag, double a, double b)
{
    play_command c = {op, flag, {a, b}, 0};
    pthread_mutex_lock(&x->senders);
    send_command(x, &c);
    pthread_mutex_unlock(&x->senders);
}

/* the message and the forgetting of the play list in one command, so no block sees one alone */
void play_send_forgetting(t_quillon_play *x, int32_t op, int32_t flag, double a, double b)
{
    pthread_mutex_lock(&x->senders);
    play_command c = {op, flag, {a, b}, play_list_next_generation(x)};
    send_command(x, &c);
    pthread_mutex_unlock(&x->senders);
}

void _stop_meth(t_quillon_play *x) { play_send_forgetting(x, PLAY_CMD_STOP, 0, 0, 0); }

void _start_meth(t_quillon_play *x) { play_send(x, PLAY_CMD_START, 0, 0, 0); }
void _pause_meth(t_quillon_play *x) { play_send(x, PLAY_CMD_PAUSE, 0, 0, 0); }
void _next_meth(t_quillon_play *x) { play_send(x, PLAY_CMD_NEXT, 0, 0, 0); }
void _forget_meth(t_quillon_play *x) { play_list_clear(x); }

void _loop_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    int b = argc >= 1 && argv ? maxqln_get_boolean(argv) : -1;
    if (b < 0) {
        object_error((t_object *)x, "missing or invalid argument for loop");
        return;
    }
    play_send(x, PLAY_CMD_LOOP, b, 0, 0);
}

/* an integer of a number atom, floats truncated; NaN and out-of-range values as 0 or the bound */
static int64_t atom_integer(const t_atom *a)
{
    if (a->a_type == A_LONG)
        return (int64_t)a->a_w.w_long;
    double v = a->a_w.w_float;
    return !(v == v) ? 0 : v >= 9.0e18 ? INT64_MAX : v <= -9.0e18 ? INT64_MIN : (int64_t)v;
}

void _play_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    double begin = 0, end = PLAY_DEFAULT_END;
    int32_t loop = 0;
    if (argc >= 4 && is_number(&argv[3]))
        loop = atom_integer(&argv[3]) != 0;
    /* speed 0: the largest stretch; the pools grow before a block can push it */
    maxqln_cover_and_set_stretch(&x->base, argc >= 3 && is_number(&argv[2]) ? 1.0 / atom_getfloat(&argv[2]) : 1.0);
    if (argc >= 2 && is_number(&argv[1]))
        end = at_least_0(atom_getfloat(&argv[1]));
    if (argc >= 1 && is_number(&argv[0]))
        begin = at_least_0(atom_getfloat(&argv[0]));
    atomic_store_explicit(&x->begin, begin, memory_order_relaxed);
    atomic_store_explicit(&x->end, end, memory_order_relaxed);
    atomic_store_explicit(&x->shown_position, begin, memory_order_relaxed);
    play_send_forgetting(x, PLAY_CMD_PLAY, loop, begin, end); /* the list is emptied with it */
}

void _append_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    double begin = 0, end = PLAY_DEFAULT_END, stretch = -1;
    int32_t loop = 0;
    if (argc >= 1 && is_number(&argv[0]))
        begin = at_least_0(atom_getfloat(&argv[0]));
    if (argc >= 2 && is_number(&argv[1]))
        end = at_least_0(atom_getfloat(&argv[1]));
    if (argc >= 3 && is_number(&argv[2])) {
        double speed = atom_getfloat(&argv[2]);
        stretch = !(speed > 0) ? 99999 : clip(1.0 / speed, QLN_STRETCH_MIN, QLN_STRETCH_MAX);
    }
    if (argc >= 4 && is_number(&argv[3]))
        loop = atom_integer(&argv[3]) != 0;
    if (stretch > 0)
        maxqln_cover(&x->base, stretch);
    play_list_append(x, begin, end, stretch, loop);
}

void _getposition_meth(t_quillon_play *x)
{
    t_atom a;
    atom_setfloat(&a, atomic_load_explicit(&x->shown_position, memory_order_relaxed));
    outlet_anything(x->base.info_outlet, play_sym.position, 1, &a);
}

void _position_meth(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    static atomic_int warned;
    if (argc < 1 || !argv) {
        if (!atomic_exchange(&warned, 1))
            object_warn((t_object *)x, "warning: the message 'position' without arguments is deprecated - "
                                       "please use 'getposition' instead");
        _getposition_meth(x);
        return;
    }
    if (!is_number(&argv[0]))
        return;
    double ms = atom_getfloat(&argv[0]);
    /* what the block will make of it, until one has */
    double spm = play_source_frames_per_ms(x);
    atomic_store_explicit(&x->shown_position, spm > 0 ? (double)play_frames(ms, spm) / spm : 0.0,
                          memory_order_relaxed);
    play_send(x, PLAY_CMD_POSITION, 0, ms, 0);
}

static t_max_err set_bound(t_quillon_play *x, long argc, t_atom *argv, _Atomic double *view, int32_t op,
                           const char *name)
{
    if (argc < 1 || !argv || !is_number(&argv[0])) {
        object_error((t_object *)x, "missing or invalid argument for %s", name);
        return MAX_ERR_GENERIC;
    }
    double v = at_least_0(atom_getfloat(&argv[0]));
    atomic_store_explicit(view, v, memory_order_relaxed);
    play_send(x, op, 0, v, 0);
    return MAX_ERR_NONE;
}

t_max_err _begin_attr_set(t_quillon_play *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_bound(x, argc, argv, &x->begin, PLAY_CMD_BEGIN, "begin");
}

t_max_err _end_attr_set(t_quillon_play *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    return set_bound(x, argc, argv, &x->end, PLAY_CMD_END, "end");
}

static t_max_err get_bound(const _Atomic double *view, long *ac, t_atom **av)
{
    if (!ac || !av)
        return MAX_ERR_NONE;
    char alloc = 0;
    if (atom_alloc_array(1, ac, av, &alloc) != MAX_ERR_NONE || !*av)
        return MAX_ERR_OUT_OF_MEM;
    *ac = 1;
    atom_setfloat(*av, atomic_load_explicit(view, memory_order_relaxed));
    return MAX_ERR_NONE;
}

t_max_err _begin_attr_get(t_quillon_play *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    return get_bound(&x->begin, ac, av);
}

t_max_err _end_attr_get(t_quillon_play *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    return get_bound(&x->end, ac, av);
}
