// quillon.play~ blocks with the fake engine (pass-through, so every output sample names the
// source frame it came from): segments, loops, the play list's segment ends, drains and their
// markers, channel counts, short reads and a stuck engine.
#include "perform_fixture.h"

#include <algorithm>

namespace {

using qlntest::Playing;

// the ms of a "position" reply
double position_of(const std::string &reply)
{
    EXPECT_EQ(reply.rfind("position ", 0), 0u) << reply;
    return std::stod(reply.substr(9));
}

TEST_F(Playing, PlayWithoutArgumentsPlaysTheWholeSourceThenSendsEndOnceAfterTheDrain)
{
    source("snd", 3000);
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 80);
    auto f = heard();
    for (long i = 0; i < 3000; ++i)
        ASSERT_EQ(f[size_t(i)], i % 1000) << i;
    EXPECT_TRUE(std::all_of(f.begin() + 3000, f.end(), [](long v) { return v == -1; }));
    auto m = markers();
    ASSERT_EQ(texts(m), std::vector<std::string>{"end"});
    // L = (1024/2 + delay 0) x stretch 1 + 1024/2 = 1024 frames of silence fed after the last frame
    // (3000): the drain ends in the block that holds frame 3000 + 1024, and "end" is sent then
    double end_block = std::floor((3000.0 + 1024.0) / 64.0) - 1.0;
    EXPECT_NEAR(m[0].time, end_block * block_ms_, 1e-9);
    send(x, "getposition");
    EXPECT_NEAR(position_of(texts(markers()).at(0)), 3000 / 44.1, 1e-7); // 10 digits in the reply's text
}

} // namespace
