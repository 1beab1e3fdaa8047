// quillon.play~ sound sources: the check at DSP start, binding by creation argument and by set
// (deferred at interrupt level), the source's rate followed by the handle, locks given back.
#include "play_fixture.h"
#include "sound_fixture.h"

#include <memory>

namespace {

using qlntest::Player;
// Calls of this engine function are counted to tell how often the engine was built: 2 means the
// first build and a single rebuild.
const char *const kInit = "qln_init_cf_transform_sr";

// Makes buffer~ objects from files written on the spot, so the sample rate the player sees is the
// one given to the file.
class Sources : public Player {
protected:
    std::string sound(const char *name, double rate)
    {
        std::string path = qlntest::temp_dir() + "/" + name;
        qlntest::write_sound(path, qlntest::tones(1, rate, 2000));
        return path;
    }
    // Name and path are joined by a space and split again into atoms, so neither may contain one.
    void *buffer(const char *name, double rate)
    {
        auto a = qlntest::atoms(std::string(name) + " " + sound((std::string(name) + ".wav").c_str(), rate));
        return object_new_typed(CLASS_BOX, gensym("buffer~"), long(a.size()), a.data());
    }
};

TEST_F(Sources, DspStartReportsAMissingSource)
{
    struct { const char *args, *error; } table[] = {
        {"snd", "cannot find buffer~ nor Kelo named \"snd\""},
        {"", "no buffer~ nor kelo"},
        {"7", "no buffer~ nor kelo"},
    };
    for (auto &row : table) {
        // Clears the host before the box is made, so each row sees only its own errors.
        qlnmax::reset();
        box(row.args);
        dsp_on();
        EXPECT_EQ(errors(), std::vector<std::string>{row.error}) << row.args;
        dsp_->run(); // silent, no crash
        // Ends this row's DSP before the next row resets the host beneath it.
        dsp_.reset();
    }
}

TEST_F(Sources, ABufferMadeAfterTheBoxIsFoundAtTheNextStart)
{
    box("snd");
    buffer("snd", 44100);
    dsp_on();
    EXPECT_TRUE(errors().empty());
}

TEST_F(Sources, SetAtInterruptLevelBindsInTheMainThread)
{
    buffer("snd", 48000);
    void *x = box("none");
    {
        // The scheduler role lasts only to the closing brace; the rest of the test runs in the
        // main thread.
        qlnmax::Context at(qlnmax::Role::Scheduler, 0);
        send(x, "set snd");
    }
    dsp_on(44100, 64);
    // Still the old name: the set is waiting in the queue until run_qelems.
    EXPECT_EQ(errors(), std::vector<std::string>{"cannot find buffer~ nor Kelo named \"none\""});
    run_qelems();
    dsp_on(44100, 128);
    EXPECT_EQ(built_input_rate(), 48000);
    send(x, "set");
    send(x, "set 3");
    auto e = errors();
    EXPECT_EQ(std::count(e.begin(), e.end(), "missing or invalid argument for set"), 2);
}

TEST_F(Sources, ANewRateOnSetRebuildsAndTheFirstBindingPostsNothing)
{
    buffer("a", 44100);
    buffer("b", 48000);
    void *x = box("a");
    dsp_on();
    EXPECT_EQ(built_input_rate(), 44100);
    // Empties posts and replies from the first start, leaving only what set causes.
    posts();
    replies();
    send(x, "set b");
    EXPECT_EQ(posts(), std::vector<std::string>{"buffer sample rate change: 44100 -> 48000"});
    EXPECT_EQ(built_input_rate(), 48000);
    EXPECT_EQ(replies(), std::vector<std::string>{"reinitialized"});
    send(x, "set b"); // same rate: nothing
    EXPECT_TRUE(posts().empty());
    // One build at the start and one for 48000; repeating the same source added none.
    EXPECT_EQ(fake_engine::calls(kInit).size(), 2u);
}

TEST_F(Sources, ContentsReplacedAtAnotherRateRebuildFromTheMainThread)
{
    void *b = buffer("snd", 44100);
    box("snd");
    dsp_on();
    posts();
    auto file = qlntest::atoms(sound("other.wav", 48000));
    object_method_typed(b, gensym("replace"), long(file.size()), file.data(), nullptr);
    EXPECT_TRUE(errors().empty()); // the last block gave its lock back
    // Drops what the replacement posted, so the check below concerns the audio block alone.
    posts();
    dsp_->run(); // sees 48000, posts nothing from the audio thread
    EXPECT_TRUE(posts().empty());
    run_qelems();
    EXPECT_EQ(posts(), std::vector<std::string>{"buffer sample rate change: 44100 -> 48000"});
    EXPECT_EQ(built_input_rate(), 48000);
    // Another block and queue run after the rebuild: the rates now agree, so the count must stay
    // at 2.
    dsp_->run();
    run_qelems();
    EXPECT_EQ(fake_engine::calls(kInit).size(), 2u);
}

} // namespace
