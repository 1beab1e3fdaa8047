/* Fields of a quillon.play~ object that no message shows, read by the tests. */
#include "player_fields.h"

#include "quillon_play.h"

long long player_underruns(const void *player)
{
    return (long long)atomic_load(&((t_quillon_play *)player)->underruns);
}

void player_set_ramp_ms(void *player, double ms) { ((t_quillon_play *)player)->ramp_ms = ms; }

void player_hold_takeover(void *player, int held)
{
    t_maxqln *m = &((t_quillon_play *)player)->base;
    if ((atomic_load(&m->takeovers) & 1) != (uint32_t)(held != 0))
        atomic_fetch_add(&m->takeovers, 1);
}

void player_set_give_up_processor(void *player, int (*give_up)(void))
{
    ((t_quillon_play *)player)->base.give_up_processor = give_up;
}
