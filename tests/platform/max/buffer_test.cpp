// Stand-in buffer~: sound files read through libsndfile, references that follow a name as
// buffers come and go, and the lock count that keeps samples from changing under a block.
#include "../sound_fixture.h"

#include "max/max_host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Drives the buffer~ by the calls an external would use: objects made by class name, typed
// messages, references, and samples read between lock and unlock. Owner stands for the external
// that holds a reference; owner_notify tallies what the reference's owner is told as buffers
// appear, change and go. Refusals are checked twice over, by the error posts and by the buffer's
// unchanged size. The host is reset around each test, and the exact error counts depend on that.
struct Owner {
    t_object ob;
    int bindings, unbindings, modified;
};

t_max_err owner_notify(Owner *x, t_symbol *, t_symbol *msg, void *, void *)
{
    std::string m = msg->s_name;
    // Each comparison adds 0 or 1, so a message raises at most one counter and other messages
    // raise none.
    x->bindings += m == "globalsymbol_binding";
    x->unbindings += m == "globalsymbol_unbinding";
    x->modified += m == "buffer_modified";
    return MAX_ERR_NONE;
}

t_class *owner_class()
{
    // Built on the first call and shared by later ones. It is not registered, since the tests pass
    // the class straight to object_alloc.
    static t_class *c = [] {
        t_class *k = class_new("test.owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, (method)owner_notify, "notify", A_CANT, 0);
        return k;
    }();
    return c;
}

t_atom sym(const std::string &s)
{
    t_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}

class Buffers : public ::testing::Test {
protected:
    void SetUp() override { qlnmax::reset(); }
    void TearDown() override { qlnmax::reset(); }

    static void *make(const std::string &name, const std::string &file = "")
    {
        t_atom a[2] = {sym(name), sym(file)};
        // Without a file only the name is passed; the second atom then holds an empty symbol that
        // the buffer~ must not see as an argument.
        return object_new_typed(CLASS_BOX, gensym("buffer~"), file.empty() ? 1 : 2, a);
    }
    static void send(void *b, const char *msg, t_atom a)
    {
        object_method_typed(b, gensym(msg), 1, &a, nullptr);
    }
    // Texts of the error posts in the order they were made; posts of other levels are left out.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> e;
        for (auto &p : qlnmax::posts())
            if (p.level == qlnmax::Level::Error)
                e.push_back(p.text);
        return e;
    }
};

TEST_F(Buffers, ReadsWavAiffAndFlacWithFramesChannelsAndRate)
{
    // The WAV and AIFF cases store floats, which come back bit for bit, hence a tolerance of 0.
    struct Case {
        const char *file;
        int format;
        int channels;
        double rate;
        float tolerance; // FLAC keeps 24 bits: half a step of 2^-23 at most
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 0.f},
        {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 22050, 0.f},
        {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3, 44100, 1.0f / (1 << 23)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        qlntest::Sound s = qlntest::tones(c.channels, c.rate, 1001);
        std::string path = qlntest::temp_dir() + "/" + c.file;
        qlntest::write_sound(path, s, c.format);
        // The file name is part of the buffer's name because the buffers of earlier cases still
        // exist, and a name can be held only once.
        auto *b = static_cast<t_buffer_obj *>(make(std::string("snd_") + c.file, path));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(buffer_getframecount(b), 1001);
        EXPECT_EQ(buffer_getchannelcount(b), c.channels);
        EXPECT_DOUBLE_EQ(buffer_getsamplerate(b), c.rate);
        float *p = buffer_locksamples(b);
        ASSERT_NE(p, nullptr);
        // Both sides are interleaved, so one flat index covers every channel: 1001 * 3 = 3003
        // samples for the FLAC case.
        for (size_t i = 0; i < s.samples.size(); ++i)
            ASSERT_NEAR(p[i], s.samples[i], c.tolerance) << i;
        buffer_unlocksamples(b);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(Buffers, AnUnreadableFileIsReportedAndChangesNothing)
{
    std::string good = qlntest::temp_dir() + "/good.wav";
    qlntest::write_sound(good, qlntest::tones(1, 44100, 100));
    std::string text = qlntest::temp_dir() + "/not-a-sound.wav";
    FILE *f = std::fopen(text.c_str(), "w");
    std::fputs("this is text", f);
    // Closed before the read, so that the text is flushed to disk and the file is refused for its
    // content.
    std::fclose(f);
    auto *b = static_cast<t_buffer_obj *>(make("keep", good));
    send(b, "read", sym(qlntest::temp_dir() + "/missing.wav"));
    send(b, "read", sym(text));
    // A number in place of a file name is the third way to fail, with an error of its own.
    t_atom n;
    atom_setlong(&n, 3);
    send(b, "read", n);
    auto e = errors();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NE(e[0].find("missing.wav"), std::string::npos) << e[0];
    EXPECT_NE(e[1].find("not-a-sound.wav"), std::string::npos) << e[1];
    EXPECT_EQ(e[2], "read: missing file name");
    EXPECT_EQ(buffer_getframecount(b), 100);
}

TEST_F(Buffers, ReferencesFollowTheNameAsBuffersComeAndGo)
{
    // The counters are read without being set here, so the expected counts rely on object_alloc
    // handing out zeroed memory.
    auto *owner = static_cast<Owner *>(object_alloc(owner_class()));
    t_buffer_ref *ref = buffer_ref_new(&owner->ob, gensym("later"));
    EXPECT_FALSE(buffer_ref_exists(ref));
    EXPECT_EQ(buffer_ref_getobject(ref), nullptr);

    void *b = make("later");
    EXPECT_TRUE(buffer_ref_exists(ref));
    EXPECT_EQ(buffer_ref_getobject(ref), b);
    // One binding in total: making the reference while the name was free sent none.
    EXPECT_EQ(owner->bindings, 1);

    t_atom frames;
    atom_setlong(&frames, 10);
    send(b, "sizeinsamps", frames);
    EXPECT_EQ(owner->modified, 1);
    EXPECT_EQ(buffer_getframecount(buffer_ref_getobject(ref)), 10);

    auto *held = buffer_ref_getobject(ref); // what a block still holds when the buffer~ goes
    object_free(b);
    EXPECT_EQ(owner->unbindings, 1);
    EXPECT_FALSE(buffer_ref_exists(ref));
    // The pointer taken before the free must still be usable: it refuses the lock and reports 0
    // frames, so a block that holds it falls silent.
    EXPECT_EQ(buffer_locksamples(held), nullptr);
    EXPECT_EQ(buffer_getframecount(held), 0);

    void *other = make("other");
    buffer_ref_set(ref, gensym("other"));
    EXPECT_EQ(buffer_ref_getobject(ref), other);
    // A null name detaches the reference although the buffer~ "other" still exists; a notification
    // passed to it then does nothing and returns no error.
    buffer_ref_set(ref, nullptr);
    EXPECT_EQ(buffer_ref_getobject(ref), nullptr);
    EXPECT_EQ(buffer_ref_notify(ref, nullptr, gensym("x"), nullptr, nullptr), MAX_ERR_NONE);
    object_free(ref);
}

TEST_F(Buffers, ANameIsHeldByOneBuffer)
{
    void *a = make("twice");
    void *b = make("twice");
    // The second object is still created, only without the name, so the reference below finds the
    // first.
    ASSERT_NE(b, nullptr);
    auto e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "the name \"twice\" is taken by another buffer~");
    auto *owner = static_cast<Owner *>(object_alloc(owner_class()));
    t_buffer_ref *ref = buffer_ref_new(&owner->ob, gensym("twice"));
    EXPECT_EQ(buffer_ref_getobject(ref), a);
    object_free(ref);
}

TEST_F(Buffers, SamplesHeldByABlockAreNotReplaced)
{
    auto *b = static_cast<t_buffer_obj *>(make("held"));
    t_atom frames;
    atom_setlong(&frames, 4);
    send(b, "sizeinsamps", frames);
    EXPECT_EQ(buffer_locksamples(nullptr), nullptr);
    float *p = buffer_locksamples(b);
    ASSERT_NE(p, nullptr);
    // The resize from 4 to 8 frames is refused while p is held, since it could move the samples p
    // points to. It costs one error and the size stays 4.
    atom_setlong(&frames, 8);
    send(b, "sizeinsamps", frames); // single-threaded: a held lock can only be a missing unlock
    EXPECT_EQ(buffer_getframecount(b), 4);
    ASSERT_EQ(errors().size(), 1u);
    buffer_unlocksamples(b);
    buffer_unlocksamples(b); // one unlock too many is ignored, the count stays at 0
    // Succeeds only if the count is back at exactly 0. The error total stays 1, so the surplus
    // unlock posted nothing either.
    send(b, "sizeinsamps", frames);
    EXPECT_EQ(buffer_getframecount(b), 8);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Buffers, ResizingKeepsTheFramesAndChannelsThatFit)
{
    std::string path = qlntest::temp_dir() + "/resize.wav";
    qlntest::Sound s = qlntest::tones(2, 44100, 50);
    qlntest::write_sound(path, s);
    auto *b = static_cast<t_buffer_obj *>(make("resize", path));
    t_atom a[2];
    atom_setlong(&a[0], 60);
    atom_setlong(&a[1], 3);
    object_method_typed(b, gensym("sizeinsamps"), 2, a, nullptr);
    ASSERT_EQ(buffer_getchannelcount(b), 3);
    float *p = buffer_locksamples(b);
    ASSERT_NE(p, nullptr);
    // Growing from 50 frames of 2 channels to 60 of 3 changes the interleaving, so old samples
    // must move: frame 1, channel 0 goes from index 2 to index 3. Frames 50 to 59 and channel 2
    // read 0.
    for (long i = 0; i < 60; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(p[i * 3 + c], i < 50 && c < 2 ? s.at(i, c) : 0.f) << i << " " << c;
    buffer_unlocksamples(b);
    // A negative size is refused with one error and leaves the 60 frames in place.
    atom_setlong(&a[0], -1);
    object_method_typed(b, gensym("sizeinsamps"), 1, a, nullptr);
    EXPECT_EQ(buffer_getframecount(b), 60);
    EXPECT_EQ(errors().size(), 1u);
}

} // namespace
