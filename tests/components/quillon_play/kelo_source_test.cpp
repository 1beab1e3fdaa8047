// quillon.play~ on Kelo tracks: found by name when no buffer~ has it, held for one block and
// given back, followed when its container comes and goes, chosen by audio and bufferindex.
#include "play_fixture.h"
#include "sound_fixture.h"

#include <memory>

namespace {

using qlntest::Player;

class Kelo : public Player {
protected:
    void SetUp() override
    {
        Player::SetUp();
        qlnmax::add_external_folder(QLN_KELO_EXTERNALS);
    }
    std::string sound(double rate)
    {
        std::string path = qlntest::temp_dir() + "/k" + std::to_string(int(rate)) + ".wav";
        qlntest::write_sound(path, qlntest::tones(1, rate, 2000));
        return path;
    }
    void *container(const std::string &spec)
    {
        auto a = qlntest::atoms(spec);
        return object_new_typed(CLASS_BOX, gensym("kelo"), long(a.size()), a.data());
    }
    std::string holds(void *k)
    {
        posts();
        send(k, "holds");
        auto p = posts();
        return p.empty() ? "" : p.back();
    }
};

TEST_F(Kelo, ATrackOfTheNamedContainerIsTheSourceAndEveryHoldIsGivenBack)
{
    void *k = container("snd audio " + sound(48000));
    box("snd");
    dsp_on();
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(built_input_rate(), 48000);
    for (int i = 0; i < 5; ++i)
        dsp_->run();
    EXPECT_EQ(holds(k), "holds 0");
}

TEST_F(Kelo, ABufferOfTheSameNameIsPreferred)
{
    container("snd audio " + sound(48000));
    auto a = qlntest::atoms("snd " + sound(22050));
    object_new_typed(CLASS_BOX, gensym("buffer~"), long(a.size()), a.data());
    box("snd");
    dsp_on();
    EXPECT_EQ(built_input_rate(), 22050);
}

TEST_F(Kelo, TheReferenceFollowsItsContainerComingAndGoing)
{
    void *x = box("snd");
    dsp_on();
    EXPECT_EQ(errors(), std::vector<std::string>{"cannot find buffer~ nor Kelo named \"snd\""});
    void *k = container("snd audio " + sound(48000));
    dsp_->run(); // the binding notice connected it: this block finds the track at 48000
    run_qelems();
    EXPECT_EQ(built_input_rate(), 48000);
    EXPECT_EQ(holds(k), "holds 0");
    object_free(k); // unbinding: the blocks find nothing and stay silent
    dsp_->run();
    void *again = container("snd audio " + sound(22050));
    dsp_->run();
    run_qelems();
    EXPECT_EQ(built_input_rate(), 22050);
    EXPECT_EQ(holds(again), "holds 0");
    (void)x;
}

TEST_F(Kelo, AudioAndBufferIndexChooseTheTrack)
{
    void *k = container("snd audio " + sound(48000) + " voice " + sound(22050) + " buffer audio " + sound(32000));
    void *x = box("snd @audio voice");
    dsp_on(); // the creation argument bound the name before @audio applied: the first block corrects it
    dsp_->run();
    run_qelems();
    EXPECT_EQ(built_input_rate(), 22050);
    send(x, "audio audio");
    send(x, "bufferindex 2");
    dsp_->run();
    run_qelems();
    EXPECT_EQ(built_input_rate(), 32000);
    send(x, "bufferindex 3"); // no such buffer: silent blocks, nothing held
    dsp_->run();
    EXPECT_EQ(holds(k), "holds 0");
}

} // namespace
