// The play list and its node pool: order, forgetting in the order of the messages, and nodes
// reused rather than allocated once they are back in the pool.
#include "play_list_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Player {
    void *p = probe_player_new();
    ~Player() { probe_player_free(p); }
    std::vector<double> pop_all()
    {
        std::vector<double> begins;
        double b, e;
        while (probe_pop(p, &b, &e))
            begins.push_back(b);
        return begins;
    }
};

TEST(PlayList, AFreedNodeIsReusedByTheNextAppend)
{
    const void *n = probe_node_new();
    probe_node_free(n);
    EXPECT_EQ(probe_node_new(), n);
    probe_node_free(n);

    Player x;
    const void *front = probe_last_appended(x.p); // the empty list's front node
    probe_append(x.p, 1, 2);
    double b, e;
    ASSERT_TRUE(probe_pop(x.p, &b, &e));
    probe_append(x.p, 3, 4);
    ASSERT_TRUE(probe_pop(x.p, &b, &e)); // the old front and the first node are spent
    probe_reclaim(x.p);                  // and back in the pool, but the last one spent
    probe_append(x.p, 5, 6);
    EXPECT_EQ(probe_last_appended(x.p), front);
}

TEST(PlayList, NodesComeInOrderAndForgetDropsOnlyThoseBeforeIt)
{
    struct {
        std::vector<int> script; // >0 append with that begin, 0 forget
        std::vector<double> popped;
    } table[] = {
        {{1, 2, 3}, {1, 2, 3}},
        {{1, 2, 0, 3}, {3}},
        {{1, 0, 0, 2, 0}, {}},
        {{0, 1}, {1}},
    };
    for (auto &row : table) {
        Player x;
        for (int s : row.script) {
            if (s > 0)
                probe_append(x.p, s, 10);
            else
                probe_forget(x.p);
        }
        EXPECT_EQ(x.pop_all(), row.popped);
    }
}

TEST(PlayList, AForgetSentAfterAPopDoesNotReachBack)
{
    Player x;
    probe_append(x.p, 1, 10);
    probe_append(x.p, 2, 10);
    double b, e;
    ASSERT_TRUE(probe_pop(x.p, &b, &e));
    EXPECT_EQ(b, 1);
    probe_forget(x.p);
    probe_append(x.p, 3, 10);
    EXPECT_EQ(x.pop_all(), std::vector<double>{3});
}

// With no block running (DSP off), forgotten nodes go back when the message ring fills, all of
// them: cycles of appends and forgets hold no more than the nodes since the last time it filled.
TEST(PlayList, WithoutBlocksForgottenNodesGoBackWhenTheRingFills)
{
    Player x;
    const int cycles = 600, per_cycle = 10, ring = 256;
    for (int c = 0; c < cycles; ++c) {
        for (int i = 0; i < per_cycle; ++i)
            probe_append(x.p, c, 10);
        probe_forget(x.p);
    }
    EXPECT_LE(probe_waiting(x.p), long(per_cycle * (cycles % ring + 1)));
    EXPECT_TRUE(x.pop_all().empty());
}

} // namespace
