// Fields of a quillon.play~ object that no message shows, read by the tests (the record is
// C11, so through a C file).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// frames the engine did not deliver to the object's blocks
long long player_underruns(const void *player);
// raises (1) or lowers (0) the mark a block keeps while it takes a rebuilt handle over
void player_hold_takeover(void *player, int held);
// how the object's main thread gives the processor up while a cover waits for a take-over
void player_set_give_up_processor(void *player, int (*give_up)(void));
// the length of the ramps at jumps of what the engine is fed, ms (0: none); before DSP starts
void player_set_ramp_ms(void *player, double ms);

#ifdef __cplusplus
}
#endif
