// Deferred buffer~ writes, some with a resize, while the audio thread plays the buffer~: in the
// threaded host the main thread carries them out; the samples end as the last write left them
// and every block played values that some write put there.
#include "../belvo_fixture.h"

#include "../../../platform/sound_fixture.h"
#include "Host.h"

#include <cmath>

namespace {

class BufferWriteThreads : public belvotest::Belvo {};

TEST_F(BufferWriteThreads, WritesRaceCleanlyWithTheBlocksThatReadThem)
{
    const std::string dir = belvotest::temp_dir();
    std::ostringstream score;
    score << "dsp 44100 64\n"
          << "buffer snd\n"
          << "object b qlntest.belvo~ snd\n"
          << "output b " << dir << "/out.wav\n"
          << "at 0 snd sizeinsamps 1024 1\n";
    const int writes = 40;
    for (int i = 1; i <= writes; ++i) // every fourth write changes the length
        score << "at " << 10 * i << " b write snd " << (i % 4 ? 1024 : 1536) << " " << i << "\n";
    score << "at 590 b read snd 1536\n"
          << "until 600\n";
    qlnhost::Score s;
    s.external_folders.push_back(QLN_TEST_EXTERNALS);
    std::vector<std::string> errors;
    std::istringstream in(score.str());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        s.add_line(line, "t:" + std::to_string(++n), errors);
    s.finish(errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    qlnhost::HostOptions o;
    o.threaded = true;
    qlnhost::Host host(std::move(s), o);
    qlnhost::RunReport r = host.run();
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    for (const auto &p : r.posts)
        EXPECT_NE(p.level, qlnmax::Level::Error) << p.text;
    EXPECT_EQ(qlnmax::buffer_locks_held(), 0);

    // read back at the end: the last write, 1536 frames of 40 + i / 1536
    const qlnmax::OutletRecord *read = nullptr;
    for (const auto &m : r.outlets)
        if (m.selector == gensym("read"))
            read = &m;
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->atoms.size(), 1536u);
    for (size_t i = 0; i < 1536; i += 97)
        EXPECT_FLOAT_EQ(float(read->atoms[i].a_w.w_float), float(writes + double(i) / 1536)) << i;

    // every sample played was one that some write (or the resize's zeros) left in the buffer~
    qlntest::Sound out = qlntest::read_sound(dir + "/out.wav");
    ASSERT_GT(out.samples.size(), 0u);
    EXPECT_EQ(r.nonfinite, 0);
    for (float v : out.samples) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, float(writes + 1));
    }
    EXPECT_GT(out.samples.back(), 1.0f); // the writes reached the blocks
}

} // namespace
