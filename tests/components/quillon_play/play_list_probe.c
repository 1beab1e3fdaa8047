/* The play list and node pool of quillon.play~ reached from the tests (the record is C11, so
 * the tests go through these functions). */
#include "play_list_probe.h"

#include "quillon_play.h"

#include <stdlib.h>

/* Runs the player's list on a bare record so that the tests need no host object: appends, forgets
   and reclaims go straight to the list functions, and a pop first takes in the messages sent
   before it. */
void *probe_player_new(void)
{
    /* Zeroed memory with only the list set up, so other player functions must not be used on it. A
       failed allocation comes back as NULL. */
    t_quillon_play *x = (t_quillon_play *)calloc(1, sizeof(t_quillon_play));
    if (x)
        play_list_init(x);
    return x;
}

void probe_player_free(void *player)
{
    play_list_free((t_quillon_play *)player);
    free(player);
}

void probe_append(void *player, double begin, double end)
{
    play_list_append((t_quillon_play *)player, begin, end, -1, 0);
}

void probe_forget(void *player) { play_list_clear((t_quillon_play *)player); }
void probe_reclaim(void *player) { play_list_reclaim((t_quillon_play *)player); }
const void *probe_last_appended(const void *player) { return ((const t_quillon_play *)player)->list_tail; }

int probe_pop(void *player, double *begin, double *end)
{
    t_quillon_play *x = (t_quillon_play *)player;
    /* Drained before the pop, so that a forget already sent takes effect on the nodes appended
       before it. */
    play_drain_commands(x, NULL);
    play_node *node = play_list_pop(x);
    if (!node)
        return 0;
    *begin = node->begin;
    *end = node->end;
    return 1;
}

long probe_waiting(const void *player)
{
    const t_quillon_play *x = (const t_quillon_play *)player;
    long n = 0;
    /* Counting starts behind the front node, so a list with nothing appended gives 0. */
    for (play_node *p = atomic_load(&x->list_head->next); p; p = atomic_load(&p->next))
        ++n;
    return n;
}

const void *probe_node_new(void) { return play_node_new(0, 0, -1, 0); }
void probe_node_free(const void *node) { play_node_free((play_node *)node); }
