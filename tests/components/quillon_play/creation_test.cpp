// quillon.play~ boxes: the banner, creation arguments with their clipping, outlets, and every
// default through the attribute API and the get methods.
#include "play_fixture.h"

namespace {

using qlntest::Player;

TEST_F(Player, BannerOnceAndDefaultsOfABoxWithoutArguments)
{
    void *x = box();
    box();
    auto p = posts();
    ASSERT_GE(p.size(), 1u);
    EXPECT_EQ(p[0], "quillon.play~, Quillon for Max/MSP, version 2.18.1  (04/2017)");
    EXPECT_EQ(std::count(p.begin(), p.end(), p[0]), 1);

    EXPECT_EQ(qlnmax::signal_outlet_count(x), 1);
    EXPECT_EQ(qlnmax::outlet_count(x), 2);
    struct { const char *attr, *value; } table[] = {
        {"channels", "1"}, {"windowsize", "1024"}, {"fftover", "0"}, {"oversamp", "4."},
        {"transients", "0"}, {"shapeinv", "0"}, {"stereopres", "0"}, {"enable-transpose", "1"},
        {"transpose", "0."}, {"transmode", "time"}, {"mintrans", "-1200."}, {"maxtrans", "1200."},
        {"envpres", "0"}, {"enable-envtrans", "0"}, {"envtrans", "1."}, {"enable-envscale", "0"},
        {"envscale", "1. 1."}, {"envwarp", ""}, {"envmode", "trueenv"}, {"maxfreq", "500."},
        {"lpcorder", "12"}, {"enable-remix", "0"}, {"remix", "1. 1. 1. 0. 0.1"}, {"sinmode", "vocoder"},
        {"stretch", "1."}, {"speed", "1."}, {"audio", "audio"}, {"bufferindex", "1"},
        {"begin", "0."}, {"end", "22369620."},
    };
    for (auto &row : table)
        EXPECT_EQ(get(x, row.attr), row.value) << row.attr;
}

} // namespace
