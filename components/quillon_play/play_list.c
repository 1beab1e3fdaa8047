/* The play list of quillon.play~ and the process-wide node pool. The list is a queue from the
 * main thread (append) to the audio thread (segment ends, next); spent nodes travel back the
 * same way, so the pool is only ever touched by the main thread and the audio thread neither
 * waits nor allocates. */
#include "quillon_play.h"

#include <stdlib.h>

/* main thread only; the lock only guards against two main-thread callers of other objects */
static play_node *play_node_pool;
static pthread_mutex_t play_node_pool_lock = PTHREAD_MUTEX_INITIALIZER;

static play_node *play_node_alloc(void)
{
    return (play_node *)calloc(1, sizeof(play_node));
}

play_node *play_node_new(double begin, double end, double stretch, int32_t loop)
{
    pthread_mutex_lock(&play_node_pool_lock);
    play_node *node = play_node_pool;
    if (node)
        play_node_pool = atomic_load_explicit(&node->next, memory_order_relaxed);
    pthread_mutex_unlock(&play_node_pool_lock);
    if (!node)
        node = play_node_alloc();
    if (!node)
        return NULL;
    node->begin = begin;
    node->end = end;
    node->stretch = stretch;
    node->loop = loop;
    node->generation = 0;
    atomic_store_explicit(&node->next, NULL, memory_order_relaxed);
    return node;
}

void play_node_free(play_node *node)
{
    if (!node)
        return;
    pthread_mutex_lock(&play_node_pool_lock);
    atomic_store_explicit(&node->next, play_node_pool, memory_order_relaxed);
    play_node_pool = node;
    pthread_mutex_unlock(&play_node_pool_lock);
}

/* Both queues start with a front node that carries no segment. */
void play_list_init(t_quillon_play *x)
{
    pthread_mutex_init(&x->senders, NULL);
    x->list_head = x->list_tail = play_node_new(0, 0, -1, 0);
    x->spent_head = x->spent_tail = play_node_new(0, 0, -1, 0);
    x->list_generation = x->list_floor = 0;
}

static void return_chain(play_node *node)
{
    while (node) {
        play_node *next = atomic_load_explicit(&node->next, memory_order_relaxed);
        play_node_free(node);
        node = next;
    }
}

/* main thread, no block running (object deletion) */
void play_list_free(t_quillon_play *x)
{
    return_chain(x->list_head);
    return_chain(x->spent_head);
    x->list_head = x->list_tail = x->spent_head = x->spent_tail = NULL;
    pthread_mutex_destroy(&x->senders);
}

static void reclaim(t_quillon_play *x);

void play_list_append(t_quillon_play *x, double begin, double end, double stretch, int32_t loop)
{
    pthread_mutex_lock(&x->senders);
    reclaim(x);
    play_node *node = x->list_tail ? play_node_new(begin, end, stretch, loop) : NULL;
    if (node) {
        node->generation = x->list_generation;
        atomic_store_explicit(&x->list_tail->next, node, memory_order_release);
        x->list_tail = node;
    }
    pthread_mutex_unlock(&x->senders);
    if (!node)
        object_error((t_object *)x, "out of memory for the play list");
}

static int forgotten(const t_quillon_play *x, const play_node *node)
{
    return (int32_t)(node->generation - x->list_floor) < 0;
}

/* State owner. The node returned stays the queue's front node, valid until the next pop. */
play_node *play_list_pop(t_quillon_play *x)
{
    if (!x->list_head)
        return NULL;
    for (;;) {
        play_node *next = atomic_load_explicit(&x->list_head->next, memory_order_acquire);
        if (!next)
            return NULL;
        play_list_spend(x, x->list_head);
        x->list_head = next;
        if (!forgotten(x, next))
            return next;
    }
}

/* State owner: forgotten nodes at the front go back, a few per block. */
void play_list_prune(t_quillon_play *x, int most)
{
    if (!x->list_head)
        return;
    while (most-- > 0) {
        play_node *next = atomic_load_explicit(&x->list_head->next, memory_order_acquire);
        if (!next || !forgotten(x, next))
            return;
        play_list_spend(x, x->list_head);
        x->list_head = next;
    }
}

/* Sender, holding `senders`: nodes appended from now on belong to a new generation (never 0,
 * which means none), so a floor at it forgets every node before. */
uint32_t play_list_next_generation(t_quillon_play *x)
{
    if (++x->list_generation == 0)
        ++x->list_generation;
    return x->list_generation;
}

/* Main thread: every waiting node is forgotten, in the order of the other messages. */
void play_list_clear(t_quillon_play *x)
{
    play_send_forgetting(x, PLAY_CMD_CLEAR, 0, 0, 0);
}

/* State owner: a node no longer used travels back to the main thread. */
void play_list_spend(t_quillon_play *x, play_node *node)
{
    if (!x->spent_tail)
        return; /* no way back was made (out of memory at creation): the node stays out */
    atomic_store_explicit(&node->next, NULL, memory_order_relaxed);
    atomic_store_explicit(&x->spent_tail->next, node, memory_order_release);
    x->spent_tail = node;
    qelem_set(x->list_qelem);
}

/* Sender, holding `senders`: spent nodes back to the pool. */
static void reclaim(t_quillon_play *x)
{
    if (!x->spent_head)
        return;
    for (;;) {
        play_node *next = atomic_load_explicit(&x->spent_head->next, memory_order_acquire);
        if (!next)
            return;
        play_node_free(x->spent_head);
        x->spent_head = next;
    }
}

void play_list_reclaim(t_quillon_play *x)
{
    pthread_mutex_lock(&x->senders);
    reclaim(x);
    pthread_mutex_unlock(&x->senders);
}

/* Task of list_qelem, main thread. */
void play_list_deferred(t_quillon_play *x)
{
    play_list_reclaim(x);
}
