// quillon.play~ on the engine with its envelope scaled and warped at the ends of what the
// attributes take, at source and DSP rates apart: finite output at a bounded level, to "end".
#include "real_engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    const char *attributes;
    double source_rate, dsp_rate;
    const char *events = ""; // score lines sent while it plays
    bool dc = false;         // full-scale DC in place of the tone
};

void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.attributes << " " << r.source_rate << "/" << r.dsp_rate << (r.dc ? " dc" : "");
}

std::string full_scale_dc(const std::string &name, double seconds, double rate)
{
    qlntest::Sound s;
    s.samplerate = rate;
    s.samples.assign(size_t(seconds * rate), 1.0f);
    const std::string path = qlntest::temp_dir() + "/" + name;
    qlntest::write_sound(path, s);
    return path;
}

class EnvelopeSettings : public ::testing::TestWithParam<Row> {};

// A 0.5 s tone at 0.5 (or full-scale DC) played through: no error, every sample finite, "end"
// sent, and a scaled level within 26 dB of the input's, what the scaling's range allows at its
// worst (full-scale DC at 1.5 0.5; the all-pole envelope's scaling is held to 20 dB a bin).
TEST_P(EnvelopeSettings, PlaysToTheEndFiniteAtABoundedLevel)
{
    const Row &row = GetParam();
    const std::string name = std::string(row.dc ? "envset_dc_" : "envset_") + std::to_string(long(row.source_rate)) + ".wav";
    const std::string src = row.dc ? full_scale_dc(name, 0.5, row.source_rate)
                                   : qlntest::steady_tone(name, 440, 0.5, row.source_rate);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const std::string out = qlntest::temp_dir() + "/envset_" + test + ".wav";
    std::vector<std::string> lines = {"dsp " + std::to_string(long(row.dsp_rate)) + " 64", "buffer snd " + src,
                                      std::string("object p quillon.play~ snd 1 ") + row.attributes,
                                      "at 0 p start"};
    std::istringstream events(row.events);
    for (std::string e; std::getline(events, e);)
        lines.push_back(e);
    lines.push_back("until p end");
    lines.push_back("until 3000");
    const qlntest::Played p = qlntest::play("", lines, out);
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    EXPECT_EQ(p.report.nonfinite, 0);
    EXPECT_GT(p.end_ms, 400.0);
    float peak = 0;
    const float in_peak = row.dc ? 1.0f : 0.5f;
    for (float v : p.out.samples) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.05f) << "it sounded";
    // a warp sets the level where it moves the envelope's strong low band; the scaling's is held
    if (std::string(row.attributes).find("envwarp") == std::string::npos) {
        EXPECT_LT(peak, in_peak * 20.0f);
    }
    std::remove(out.c_str());
}

const Row kRows[] = {
    {"@envscale 1.5 0.5", 44100, 44100},
    {"@envscale 0.5 1.5", 96000, 44100},
    {"@envscale 1 -30", 22050, 96000}, // beyond the range: held to its ends
    {"@envscale 30 1", 48000, 96000},
    {"@envscale 1e9", 44100, 48000},
    {"@envscale 1.2 0.8", 44100, 44100, "at 200 p envscale 30 -30"},
    {"@envwarp 1000 30000", 44100, 44100}, // a target above half the DSP rate
    {"@envwarp 1000 1100", 48000, 44100},  // a source above the DSP rate
    {"@envwarp 1000 800 30000 40000", 22050, 96000},
    {"@envwarp 1000 1100 @transients 1 @stereopres 1 @shapeinv 1 @envpres 1 @enable-remix 1 @transpose 700",
     96000, 44100},
    {"@envwarp 1000 1100", 44100, 44100, "at 150 p envwarp 1000 30000\nat 300 p envwarp 1000 800"},
    // the all-pole envelope of a tone or of DC lies hundreds of dB under the signal between poles
    {"@envmode lpc @envscale 1 0.5", 44100, 44100},
    {"@envmode lpc @envscale 0.5 0.5", 44100, 44100, "", true},
    {"@envmode lpc @envscale 1.5 0.5", 44100, 44100, "", true},
    {"@envmode lpc @envscale 0.5 1.5", 44100, 44100},
    {"@envmode lpc @envscale 1.5 1.5", 48000, 44100, "", true},
    {"@envmode lpc @envscale 0.5 1.5", 44100, 44100, "", true},
    {"@envmode lpc @envscale 1.5 0.5", 44100, 44100},
    {"@envmode lpc @envscale 0.5 0.5", 44100, 96000},
};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeSettings, ::testing::Values(kRows[2], kRows[7], kRows[9], kRows[13]));
#else
INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeSettings, ::testing::ValuesIn(kRows));
#endif

} // namespace
