// The play list and node pool of quillon.play~ reached from the tests: a player record of
// its own, appended to as the main thread does and popped as the audio thread does.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void *probe_player_new(void);
void probe_player_free(void *player);
// main thread
void probe_append(void *player, double begin, double end);
void probe_forget(void *player);
void probe_reclaim(void *player);
const void *probe_last_appended(const void *player);
// state owner: the messages sent so far, then the first waiting node; 0 when none
int probe_pop(void *player, double *begin, double *end);
// nodes still in the list behind its front node, forgotten ones included
long probe_waiting(const void *player);
// the pool
const void *probe_node_new(void);
void probe_node_free(const void *node);

#ifdef __cplusplus
}
#endif
