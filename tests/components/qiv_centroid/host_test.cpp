// qiv.centroid~ in a score run by the host: a pfft~ line around it reads a buffer~ frame by frame
// and its output gets one centroid per frame, in the chain the score chooses.
#include "score_text.h"

#include "Host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<float> run_pfft(double sr, const std::string &chain, const std::string &feeds, bool threaded)
{
    const std::string dir = qlntest::temp_dir();
    qivtest::write_sine(dir + "/sine.wav", sr, 0.5, 1000);
    std::ostringstream text;
    text << "dsp " << sr << " 64\n"
         << "chain " << chain << "\n"
         << "buffer snd " << dir << "/sine.wav\n"
         << "pfft c 1024 4 snd qiv.centroid~ " << feeds << "\n"
         << "output c " << dir << "/centroid.wav\n"
         << "until 400\n";
    std::vector<std::string> errors;
    qlnhost::Score score = qivtest::score_from_text(text.str(), errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    qlnhost::HostOptions o;
    o.threaded = threaded;
    qlnhost::RunReport r = qlnhost::Host(std::move(score), o).run();
    EXPECT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    return qlntest::read_sound(dir + "/centroid.wav").samples;
}

TEST(HostPfft, ASineGivesItsFrequencyFrameByFrameInEitherChain)
{
    struct Case {
        double sr;
        const char *chain;
        bool threaded;
    } cases[] = {{44100, "64", false}, {44100, "32", false}, {48000, "64", false}, {48000, "32", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.sr)) + " Hz, chain " + c.chain + (c.threaded ? ", threaded" : ""));
        const auto v = run_pfft(c.sr, c.chain, "real imag", c.threaded);
        // 400 ms of DSP reach floor((0.4 sr - 1024) / 256) + 1 whole frames
        EXPECT_EQ(v.size(), size_t((long(0.4 * c.sr) - 1024) / 256 + 1));
        for (size_t j = 0; j < v.size(); ++j)
            EXPECT_NEAR(v[j], 1000.0, 0.5 * c.sr / 1024) << "frame " << j; // half a bin
    }
}

TEST(HostPfft, WithoutInletZeroEveryFrameIsZero)
{
    for (const char *chain : {"64", "32"}) {
        SCOPED_TRACE(chain);
        const auto v = run_pfft(44100, chain, "- imag", false);
        EXPECT_FALSE(v.empty());
        for (float c : v)
            EXPECT_EQ(c, 0.0f);
    }
}

TEST(HostPfft, BadPfftLinesAreRefusedWithTheirReason)
{
    const char *lines[] = {
        "pfft c 1000 4 snd qiv.centroid~ real imag", // not a power of two
        "pfft c 1024 0 snd qiv.centroid~",           // overlap
        "pfft c 1024 4 nobuffer qiv.centroid~",      // no such buffer~
        "pfft c 1024 4 snd qiv.centroid~ real what", // feed
        "chain 16",
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        qlnhost::Score score;
        std::vector<std::string> errors;
        ASSERT_TRUE(score.add_line("buffer snd", "t:1", errors));
        EXPECT_FALSE(score.add_line(l, "t:2", errors));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("t:2: ", 0), 0u) << errors[0];
    }
}

} // namespace
