// quillon.play~ pushes its real-time parameters only from blocks that run the engine: what waits
// while the player is idle reaches the engine at the first block after start, and a drain
// still takes changes.
#include "perform_fixture.h"

#include <set>

namespace {

using qlntest::Playing;

std::vector<std::string> calls_since(size_t &seen, const std::set<std::string> &names)
{
    auto all = fake_engine::calls();
    std::vector<std::string> out;
    for (size_t i = seen; i < all.size(); ++i) {
        if (!names.count(all[i].name))
            continue;
        std::string t = all[i].name;
        for (double v : all[i].args)
            t += " " + std::to_string(std::lround(v)); // whole values in these cases
        out.push_back(t);
    }
    seen = all.size();
    return out;
}

TEST_F(Playing, WhatChangedWhileIdleIsPushedByTheFirstBlockAfterStart)
{
    const std::set<std::string> names = {"qln_reset", "qln_set_transpose", "qln_set_transpose_keepenv",
                                          "qln_set_stretch"};
    using V = std::vector<std::string>;
    source("snd", 200000);
    void *x = box("snd @transpose 700 @envpres 1");
    start_dsp();
    size_t seen = 0;
    run(x, 4);
    send(x, "reset");
    send(x, "stretch 2");
    run(x, 4);
    EXPECT_EQ(calls_since(seen, names), V{}) << "idle: nothing is pushed";
    send(x, "start");
    run(x, 1);
    EXPECT_EQ(calls_since(seen, names),
              (V{"qln_reset", "qln_set_transpose 0", "qln_set_transpose_keepenv 700", "qln_set_stretch 2"}));
    run(x, 4);
    EXPECT_EQ(calls_since(seen, names), V{}) << "only what changed";
    send(x, "transpose 300");
    run(x, 1);
    EXPECT_EQ(calls_since(seen, names), (V{"qln_set_transpose 0", "qln_set_transpose_keepenv 300"}));
    // a drain runs the engine, so it takes changes; once idle again, they wait for the next start
    send(x, "stop");
    run(x, 1);
    send(x, "transpose -200");
    run(x, 1);
    EXPECT_EQ(calls_since(seen, names), (V{"qln_set_transpose 0", "qln_set_transpose_keepenv -200"}));
    run(x, 200);
    ASSERT_EQ(texts(markers()), V{"halted"});
    send(x, "transpose 100");
    run(x, 4);
    EXPECT_EQ(calls_since(seen, names), V{});
    send(x, "start");
    run(x, 1);
    EXPECT_EQ(calls_since(seen, names), (V{"qln_set_transpose 0", "qln_set_transpose_keepenv 100"}));
}

} // namespace

namespace {

using qlntest::Playing;

// The warp the engine receives covers its axis, half the rate it analyses the source at, and
// never has a target below the one before, whatever the list and the source and DSP rates.
TEST_F(Playing, TheWarpPushedCoversTheEnginesAxisWithTargetsThatNeverFall)
{
    struct {
        const char *list;
        double source_rate, dsp_rate;
        const char *pushed; // the points, as (source, target) pairs
    } table[] = {
        {"1000 1100", 44100, 44100, "0 0 1000 1100 22050 22050"},
        {"1000 1100", 48000, 44100, "0 0 1000 1100 22050 22050 24000 24000"},
        {"1000 1100", 96000, 44100, "0 0 1000 1100 22050 22050 48000 48000"},
        {"1000 1100", 22050, 96000, "0 0 1000 1100 48000 48000"},
        {"1000 30000", 44100, 44100, "0 0 1000 30000"},
        {"1000 30000", 96000, 44100, "0 0 1000 30000 48000 48000"},
        {"1000 800 30000 40000", 44100, 48000, "0 0 1000 800 30000 40000"},
    };
    for (auto &row : table) {
        fresh();
        source("snd", 20000, 1, row.source_rate);
        void *x = box(std::string("snd @envwarp ") + row.list);
        start_dsp(row.dsp_rate, 64);
        send(x, "play");
        run(x, 2);
        auto warps = fake_engine::calls("qln_set_env_warp_array");
        ASSERT_FALSE(warps.empty()) << row.list;
        const std::vector<double> &a = warps.back().args;
        const size_t n = size_t(a.at(0));
        ASSERT_EQ(a.size(), 1 + 2 * n);
        std::string pairs;
        for (size_t i = 0; i < n; ++i)
            pairs += (i ? " " : "") + std::to_string(std::lround(a[1 + 2 * i])) + " " +
                     std::to_string(std::lround(a[2 + 2 * i]));
        EXPECT_EQ(pairs, row.pushed) << row.list << " at " << row.source_rate << " under " << row.dsp_rate;
    }
}

} // namespace
