// Runs score text through the host against the test external, and computes what
// qlntest.gain~ plays: the buffer~'s frames from the start, times the gain in force at each
// block, channel c from buffer channel c modulo the buffer's channels.
#pragma once

#include "../sound_fixture.h"

#include "Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace qlntest {

inline qlnhost::Score parse(const std::string &text, std::vector<std::string> &errors)
{
    qlnhost::Score s;
    s.external_folders.push_back(QLN_TEST_EXTERNALS);
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        s.add_line(line, "t:" + std::to_string(++n), errors);
    s.finish(errors);
    return s;
}

inline qlnhost::RunReport run_score(const std::string &text, bool threaded)
{
    std::vector<std::string> errors;
    qlnhost::Score s = parse(text, errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    qlnhost::HostOptions o;
    o.threaded = threaded;
    qlnhost::Host host(std::move(s), o);
    return host.run();
}

struct GainChange {
    double time; // ms, as the score gives it
    double gain;
};

// First block whose start (logical time) is at or after t: where a message at t takes effect.
inline long long first_block_at(double t, double samplerate, long vectorsize)
{
    long long k = 0;
    while (double(k * vectorsize) * 1000.0 / samplerate < t)
        ++k;
    return k;
}

inline float gain_output(const Sound &in, long long frame, int channel, double gain)
{
    if (frame >= in.frames())
        return 0.f;
    return float(double(in.at(long(frame), channel % in.channels)) * gain);
}

inline std::vector<const qlnmax::PostRecord *> posts_with(const qlnhost::RunReport &r, const std::string &text)
{
    std::vector<const qlnmax::PostRecord *> out;
    for (const auto &p : r.posts)
        if (p.text.find(text) != std::string::npos)
            out.push_back(&p);
    return out;
}

inline std::vector<const qlnmax::OutletRecord *> outlets_with(const qlnhost::RunReport &r, const char *selector)
{
    std::vector<const qlnmax::OutletRecord *> out;
    for (const auto &o : r.outlets)
        if (o.selector == gensym(selector))
            out.push_back(&o);
    return out;
}

// Every block of the output against the gains in force: a change at time T is in force from a
// block starting at or after T, and at the latest from the blocks starting after T + late_ms
// (0 in the single-threaded mode, where it lands exactly at the first block at or after T).
inline void expect_gain_blocks(const Sound &got, const Sound &in, const std::vector<GainChange> &changes,
                               double samplerate, long vectorsize, double late_ms)
{
    size_t held = 0;
    for (long long k = 0; k * vectorsize < got.frames(); ++k) {
        const double t = double(k * vectorsize) * 1000.0 / samplerate;
        size_t newest = 0, oldest = 0; // the changes that may and that must be in force
        for (size_t i = 0; i < changes.size(); ++i) {
            if (changes[i].time <= t)
                newest = i;
            if (changes[i].time + late_ms < t || (late_ms == 0 && changes[i].time <= t))
                oldest = i;
        }
        const long long end = std::min<long long>((k + 1) * vectorsize, got.frames());
        auto shows = [&](double g) {
            for (long long f = k * vectorsize; f < end; ++f)
                for (int c = 0; c < got.channels; ++c) // same products in the same precision: exact
                    if (got.at(long(f), c) != gain_output(in, f, c, g))
                        return false;
            return true;
        };
        size_t j = std::max(held, oldest);
        while (j <= newest && !shows(changes[j].gain))
            ++j;
        ASSERT_LE(j, newest) << "block " << k << " at " << t << " ms shows no gain in force";
        held = j;
    }
}

// The end-to-end run: qlntest.gain~ made with arguments and an attribute, changed by messages
// during 10 s of DSP, its file checked block by block, its posts and outlet messages by time.
inline void gain_run(double sr, long vs, bool threaded)
{
    const std::string dir = temp_dir();
    const std::string tag = std::to_string(int(sr)) + "_" + std::to_string(vs) + (threaded ? "_t" : "");
    Sound in = tones(2, 44100, 3 * 44100);
    write_sound(dir + "/in_" + tag + ".wav", in);
    const std::string out = dir + "/out_" + tag + ".wav";

    std::ostringstream score;
    score << "dsp " << sr << " " << vs << "\n"
          << "buffer snd " << dir << "/in_" << tag << ".wav\n"
          << "object g qlntest.gain~ snd 3 @gain 0.5\n"
          << "output g " << out << "\n"
          << "at 1000 g gain 0.25\n"
          << "at 2500.5 g gain 2\n"
          << "at 4000 g mark 250\n"
          << "until 10000\n";
    qlnhost::RunReport r = run_score(score.str(), threaded);
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);

    const long long frames = std::llround(10 * sr);
    EXPECT_EQ(r.frames, frames);
    Sound got = read_sound(out);
    ASSERT_EQ(got.channels, 3);
    ASSERT_EQ(got.frames(), frames);
    EXPECT_EQ(got.samplerate, sr);
    // threaded, audio runs at most 8 vectors past a message that is due: one block more for the
    // block that was running
    const double late = threaded ? 9.0 * vs * 1000.0 / sr : 0.0;
    expect_gain_blocks(got, in, {{0, 0.5}, {1000, 0.25}, {2500.5, 2}}, sr, vs, late);

    // the qelem reports each change in the main thread, at the block boundary where it ran;
    // threaded, within the slack that audio gives the main thread
    auto reports = posts_with(r, "gain ");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0]->text, "gain 0.5");
    EXPECT_LE(reports[0]->time, late);
    EXPECT_EQ(reports[1]->text, "gain 0.25");
    const double boundary = double(first_block_at(1000, sr, vs) * vs) * 1000.0 / sr;
    if (threaded) {
        EXPECT_GE(reports[1]->time, 1000.0);
        EXPECT_LE(reports[1]->time, boundary + late);
    } else {
        EXPECT_EQ(reports[1]->time, boundary);
    }
    EXPECT_EQ(reports[2]->text, "gain 2");

    // "mark" at its scheduled time, at interrupt level; "end" from the block that read the last
    // frame, at that block's time: the scheduler keeps logical time in both modes
    auto marks = outlets_with(r, "mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->time, 4250.0);
    EXPECT_EQ(marks[0]->outlet, 3);
    EXPECT_EQ(qlnmax::atoms_text(marks[0]->selector, marks[0]->atoms), "mark 1");
    auto ends = outlets_with(r, "end");
    ASSERT_EQ(ends.size(), 1u);
    const long long last_block = (in.frames() + vs - 1) / vs - 1;
    EXPECT_EQ(ends[0]->time, double(last_block * vs) * 1000.0 / sr);
}

} // namespace qlntest
