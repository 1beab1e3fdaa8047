/* Fields of a quillon.play~ object that no message shows, read by the tests. */
#include "player_fields.h"

#include "quillon_play.h"

long long player_underruns(const void *player)
{
    return (long long)atomic_load(&((t_quillon_play *)player)->underruns);
}

void player_set_ramp_ms(void *player, double ms) { ((t_quillon_play *)player)->ramp_ms = ms; }
