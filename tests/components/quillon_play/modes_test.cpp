// The engine-object layer in the modes the player does not use: cross-synthesis (5) and
// source-filter (6) classes set up by the layer, their setters, attributes and builds.
#include "play_fixture.h"

#include "modes_classes.h"

namespace {

using qlntest::Player;

class Modes : public Player {
protected:
    void SetUp() override
    {
        Player::SetUp();
        modes_register();
    }
    void *make(int mode, const std::string &args = "")
    {
        auto a = qlntest::atoms(args);
        std::string name = std::string("test.mode") + char('0' + mode);
        return object_new_typed(CLASS_BOX, gensym(name.c_str()), long(a.size()), a.data());
    }
    static std::string crossv(void *x)
    {
        double c[6];
        modes_cross(x, c);
        t_atom a[6];
        for (int i = 0; i < 6; ++i)
            atom_setfloat(&a[i], c[i]);
        return qlntest::text(nullptr, a, 6);
    }
};

TEST_F(Modes, CrossSynthesisSetters)
{
    struct { const char *message, *cross; } table[] = {
        {"cross 1.5", "1. 1. 0. 0. 0. 0.5"},
        {"cross -2", "0. 0. 1. 1. 0. 0.5"},
        {"cross 0.2 0.7", "0.2 0.7 0.8 0.3 0. 0.5"},
        {"cross 0.2 0.7 3", "0.2 0.7 0.8 0.3 3. 0.5"},
        {"cross 1 2 3 4 5", "1. 2. 3. 4. 5. 0.5"},
        {"cross 1 x 3 4 5 6", "1. 1. 3. 4. 5. 6."},
        {"cross", "1. 1. 0. 0. 0. 0.5"},
        {"balance 0.25", "0.75 0.75 0.25 0.25 0. 0.5"},
        {"balance 0.25 0.5", "0.75 0.5 0.25 0.5 0. 0.5"},
        {"balance", "1. 1. 0. 0. 0. 0.5"},
        {"scaling 0.5 0.6", "0.5 0.6 0. 0. 0. 0.5"},
        {"qfactor 7", "1. 1. 0. 0. 7. 0.5"},
        {"qexp 0.9", "1. 1. 0. 0. 0. 0.9"},
        {"params 0.3", "0.3 0.3 0.7 0.7 0. 0.5"},
    };
    for (auto &row : table) {
        void *x = make(5);
        send(x, row.message);
        EXPECT_EQ(crossv(x), row.cross) << row.message;
        EXPECT_EQ(modes_cross_changed(x), 1) << row.message;
        object_free(x);
    }
    void *x = make(5);
    posts();
    send(x, "params 1");
    send(x, "qfactor");
    EXPECT_EQ(posts(), (std::vector<std::string>{
                           "WARNING: the message 'params' has been deprecated (please use 'cross' instead)",
                           "missing or invalid argument for qfactor"}));
    // transposition belongs to modes 0 to 4, stretch to 0 and 3
    EXPECT_EQ(modes_enable_transpose(x), 0);
    EXPECT_EQ(get(x, "stretch"), "<error>");
    EXPECT_EQ(get(x, "audio"), "<error>");
    EXPECT_EQ(get(x, "qfactor"), "0.");
}

TEST_F(Modes, CrossSynthesisBuildsWithItsPhaseSyncAndTransientBits)
{
    void *x = make(5, "2 2048");
    send(x, "phasesync 0.3");
    send(x, "transients 1");
    qlnmax::DspChain dsp(48000, 128);
    auto c = fake_engine::calls("qln_init_crossX");
    ASSERT_EQ(c.size(), 1u);
    // channels, both windows, fftover, rate, oversampling, mixing factors c1 c3 c2 c4, Q-factor,
    // Q-exponent, vector size, threshold, switches (phase sync 1, transients 2)
    EXPECT_EQ(c[0].args, (std::vector<double>{2, 2048, 2048, 0, 48000, 4, 1, 0, 1, 0, 0, 0.5, 128, 0.3, 3}));
    EXPECT_EQ(modes_cross_changed(x), 1);
}

TEST_F(Modes, SourceFilterSettersAndBuild)
{
    void *x = make(6, "1 1024");
    send(x, "morph 0.3");
    EXPECT_EQ(get(x, "source"), "0.7 1.");
    EXPECT_EQ(get(x, "filter"), "0.3 0.");
    send(x, "morph 2 -1");
    EXPECT_EQ(get(x, "source"), "0. 1.");
    EXPECT_EQ(get(x, "filter"), "1. 0.");
    send(x, "source 2 3"); // beyond what a source-filter handle takes: held at its end
    send(x, "filter 0.5");
    EXPECT_EQ(get(x, "source"), "1.5 1.5");
    EXPECT_EQ(get(x, "filter"), "0.5 0.");
    send(x, "envmode lpc trueenv");
    EXPECT_EQ(get(x, "envmode"), "lpc trueenv");
    send(x, "maxfreq 300 700");
    EXPECT_EQ(get(x, "maxfreq"), "300. 700.");
    send(x, "lpcorder 20");
    EXPECT_EQ(get(x, "lpcorder"), "20 20");
    qlnmax::DspChain dsp(44100, 64);
    auto c = fake_engine::calls("qln_init_source_filter");
    ASSERT_EQ(c.size(), 1u);
    // ..., selector 2, source {LPC, 300 Hz, 2, order 20, 1.5, 1.5}, filter {true envelope, 700 Hz, 2,
    // order 20}, filter scaling {0.5, 0}, vector size, 1
    EXPECT_EQ(c[0].args, (std::vector<double>{1, 1024, 1024, 0, 44100, 4, 2, 0, 300, 2, 20, 1.5, 1.5, 1, 700, 2, 20,
                                              0.5, 0, 64, 1}));
    EXPECT_EQ(modes_filter_scale_changed(x), 1.0);
}

} // namespace
