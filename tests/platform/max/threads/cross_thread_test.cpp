// Stand-in calls across threads: a qelem set from the audio thread runs once in the main
// thread; a buffer~ replaced by the main thread while an audio thread keeps locking it is never
// seen half changed.
#include "../../sound_fixture.h"

#include "max/max_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

long runs = 0, interrupt = -1;

void note(void *)
{
    ++runs;
    interrupt = isr();
}

TEST(CrossThread, AQelemSetFromAnotherThreadRunsWhereTheMainThreadRunsIt)
{
    qlnmax::reset();
    t_qelem *q = qelem_new(nullptr, (method)note);
    std::thread audio([q] {
        qlnmax::Context ctx(qlnmax::Role::Audio, 0);
        for (int i = 0; i < 100; ++i)
            qelem_set(q);
    });
    audio.join();
    EXPECT_TRUE(qlnmax::run_qelems(1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(interrupt, 0);
    qelem_free(q);
}

TEST(CrossThread, ABlockSeesTheOldSamplesOrTheNewNeverAMixture)
{
    qlnmax::reset();
    qlnmax::set_threaded(true);
    // two contents told apart by a constant value per buffer
    const std::string dir = qlntest::temp_dir();
    for (int v = 1; v <= 2; ++v) {
        qlntest::Sound s;
        s.channels = 1;
        s.samples.assign(size_t(1000 * v), 0.125f * float(v));
        qlntest::write_sound(dir + "/const" + std::to_string(v) + ".wav", s);
    }
    t_atom a[2];
    atom_setsym(&a[0], gensym("race"));
    atom_setsym(&a[1], gensym((dir + "/const1.wav").c_str()));
    void *b = object_new_typed(CLASS_BOX, gensym("buffer~"), 2, a);
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0}, mixed{0};
    std::thread audio([&] {
        qlnmax::Context ctx(qlnmax::Role::Audio, 0);
        auto *o = static_cast<t_buffer_obj *>(b);
        while (!done.load()) {
            float *s = buffer_locksamples(o);
            if (!s)
                continue;
            long n = long(buffer_getframecount(o));
            float first = s[0];
            for (long i = 0; i < n; ++i)
                if (s[i] != first || n != long(first / 0.125f) * 1000)
                    mixed.fetch_add(1);
            buffer_unlocksamples(o);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // each replacement meets a reader that is running
        for (long seen = blocks.load(); blocks.load() < seen + 2;)
            std::this_thread::yield();
        atom_setsym(&a[0], gensym((dir + "/const" + std::to_string(1 + i % 2) + ".wav").c_str()));
        object_method_typed(b, gensym("read"), 1, a, nullptr);
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GE(blocks.load(), 100);
    for (auto &p : qlnmax::posts())
        EXPECT_NE(p.level, qlnmax::Level::Error) << p.text;
    qlnmax::set_threaded(false);
    qlnmax::reset();
}

} // namespace
