// The push under load: an audio thread pushes block after block while the main thread changes
// the values, replaces the warp list and rebuilds the handle. Every warp list the engine
// receives must be one the main thread set, whole, no block may read arrays already freed
// (ASan) nor values while they are written (TSan), and the last value set always arrives.
#include "audio_loop.h"
#include "modes_classes.h"
#include "play_fixture.h"

namespace {

using qlntest::Player;

// list k: (0, 0) then pairs (100 j + k, 200 j + k) for j = 1 .. 1 + k % 12
std::string warp_list(int k)
{
    std::string out = "envwarp 0 0";
    for (int j = 1; j <= 1 + k % 12; ++j)
        out += " " + std::to_string(100 * j + k) + " " + std::to_string(200 * j + k);
    return out;
}

// which list a pushed one is, or -1 when it is none of them (torn, freed, not extended)
int list_index(const std::vector<double> &args)
{
    if (args.empty())
        return -1;
    size_t n = size_t(args[0]);
    if (n < 3 || args.size() != 1 + 2 * n)
        return -1;
    // recorded point by point: source, target
    auto src = [&](size_t j) { return args[1 + 2 * j]; };
    auto dst = [&](size_t j) { return args[2 + 2 * j]; };
    int k = int(src(1)) - 100;
    if (k < 0 || n != size_t(1 + k % 12) + 2 || src(0) != 0 || dst(0) != 0)
        return -1;
    for (size_t j = 1; j + 1 < n; ++j)
        if (src(j) != 100.0 * double(j) + k || dst(j) != 200.0 * double(j) + k)
            return -1;
    return src(n - 1) == 22050 && dst(n - 1) == 22050 ? k : -1;
}

TEST_F(Player, WarpListsReplacedWhileBlocksPushThemAreNeverReadFreedNorTorn)
{
    modes_register();
    void *x = object_new_typed(CLASS_BOX, gensym("test.mode0"), 0, nullptr);
    ASSERT_NE(x, nullptr);
    send(x, "enable-envscale 1");
    qlnmax::DspChain dsp(44100, 64);
    qlntest::AudioLoop audio(dsp);
    const int lists = 600;
    for (int k = 0; k < lists; ++k) {
        // some lists replace one no block has taken yet, others one a block is passing on
        if (k % 3 == 0)
            audio.wait_blocks(1);
        send(x, warp_list(k));
        if (k % 50 == 49) { // a rebuild hands the stored list to the new handle
            send(x, k % 100 == 99 ? "windowsize 1024" : "windowsize 512");
            while (qlnmax::qelems_pending())
                qlnmax::run_qelems(0);
        }
    }
    // the last list reaches the engine
    audio.wait_blocks(3);
    audio.stop();

    auto pushes = fake_engine::calls("qln_set_env_warp_array");
    ASSERT_FALSE(pushes.empty());
    int previous = -1;
    for (auto &p : pushes) {
        int k = list_index(p.args);
        ASSERT_GE(k, 0) << "a list the main thread never set: " << ::testing::PrintToString(p.args);
        // a rebuild pushes the current list again; otherwise lists arrive in the order set
        EXPECT_GE(k, previous);
        previous = k;
    }
    EXPECT_EQ(previous, lists - 1);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    object_free(x);
}

TEST_F(Player, ValuesChangedWhileBlocksPushThemArriveAndTheLastOneWins)
{
    modes_register();
    auto a = qlntest::atoms("@envpres 1 @enable-envscale 1 @enable-remix 1");
    void *x = object_new_typed(CLASS_BOX, gensym("test.mode0"), long(a.size()), a.data());
    ASSERT_NE(x, nullptr);
    qlnmax::DspChain dsp(44100, 64);
    qlntest::AudioLoop audio(dsp);
    const int rounds = 2000;
    // distinct for neighbouring rounds and within the factors' range
    auto scale = [](int k) { return std::to_string(0.5 + (k % 500) / 500.0); };
    for (int k = 1; k <= rounds; ++k) {
        if (k % 7 == 0)
            audio.wait_blocks(1);
        switch (k % 5) {
        case 0: send(x, "transpose " + std::to_string(k % 4000)); break;
        case 1: send(x, "stretch " + std::to_string(1 + k % 50)); break;
        case 2: send(x, "envscale " + scale(k) + " " + scale(k + 1)); break;
        case 3: send(x, "remix " + std::to_string(k) + " 1 1 0 " + std::to_string(k + 2)); break;
        case 4: send(x, "maxfreq " + std::to_string(100 + k)); break;
        }
    }
    audio.wait_blocks(3);
    audio.stop();
    auto last = [](const char *name) {
        auto c = fake_engine::calls(name);
        return c.empty() ? std::vector<double>{} : c.back().args;
    };
    // the last round of each kind: k = rounds - 4 .. rounds, one per kind
    const int t = rounds - rounds % 5, s = t - 4, e = t - 3, r = t - 2, f = t - 1;
    EXPECT_EQ(last("qln_set_transpose_keepenv"), std::vector<double>{double(t % 4000)});
    EXPECT_EQ(last("qln_set_stretch"), std::vector<double>{double(1 + s % 50)});
    EXPECT_EQ(last("qln_set_env_rescale"), (std::vector<double>{std::stod(scale(e)), std::stod(scale(e + 1))}));
    EXPECT_EQ(last("qln_setSNReMixVal"), (std::vector<double>{double(r), 1, double(r + 2)}));
    EXPECT_EQ(last("qln_set_f0max"), std::vector<double>{double(100 + f)});
    object_free(x);
}

} // namespace
