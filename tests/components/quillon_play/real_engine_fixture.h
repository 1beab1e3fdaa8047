// quillon.play~ on the engine, played by the host in-process: a score run with the player's
// output in a file, its replies and markers with their times, and tones to play.
#pragma once

#include "Host.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qlntest {

struct Played {
    qlnhost::RunReport report;
    Sound out;
    long latency = -1;      // the "latency" reply, frames
    long windowsize = -1;   // the "windowsize" reply
    double end_ms = -1;     // logical time of "end", -1 when none came
    std::vector<std::string> errors;
};

// Runs a score (a file, then extra lines) with the player's output written to `out_file`.
inline Played play(const std::string &score_file, const std::vector<std::string> &lines, const std::string &out_file)
{
    qlnhost::Score score;
    std::vector<std::string> errors;
    score.add_line(std::string("externals ") + QLN_REAL_EXTERNALS, "test", errors);
    if (!score_file.empty())
        score.add_file(score_file, errors);
    for (const auto &l : lines)
        score.add_line(l, "test", errors);
    for (auto &o : score.outputs)
        o.file = out_file;
    if (score.outputs.empty())
        score.add_line("output p \"" + out_file + "\"", "test", errors);
    score.finish(errors);
    Played p;
    p.errors = errors;
    if (!errors.empty())
        return p;
    qlnhost::Host host(std::move(score));
    p.report = host.run();
    for (const auto &post : p.report.posts)
        if (post.level == qlnmax::Level::Error)
            p.errors.push_back(post.text);
    for (const auto &f : p.report.faults)
        p.errors.push_back(f);
    for (const auto &o : p.report.outlets) {
        const std::string name = o.selector ? o.selector->s_name : "";
        if (name == "latency" && o.atoms.size() == 1)
            p.latency = long(atom_getlong(&o.atoms[0]));
        if (name == "windowsize" && o.atoms.size() == 1)
            p.windowsize = long(atom_getlong(&o.atoms[0]));
        if (name == "end" && p.end_ms < 0)
            p.end_ms = o.time;
    }
    if (p.errors.empty())
        p.out = read_sound(out_file);
    return p;
}

// the logical times of every message `name` of the info outlet
inline std::vector<double> sent_at(const Played &p, const char *name)
{
    std::vector<double> t;
    for (const auto &o : p.report.outlets)
        if (o.selector == gensym(name))
            t.push_back(o.time);
    return t;
}

// a steady sine at 0.5 in a mono file that sounds to its last sample
inline std::string steady_tone(const std::string &name, double hz, double seconds, double rate = 44100)
{
    Sound s;
    s.samplerate = rate;
    s.samples.resize(size_t(seconds * rate));
    for (size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / rate));
    const std::string path = temp_dir() + "/" + name;
    write_sound(path, s);
    return path;
}

// Last frame of any channel above `level`. At level 0 it is where the sound ends: the engine
// makes exact zeros of silence.
inline long last_above(const Sound &s, float level = 0)
{
    for (long i = s.frames() - 1; i >= 0; --i)
        for (int c = 0; c < s.channels; ++c)
            if (std::abs(s.at(i, c)) > level)
                return i;
    return -1;
}

// the largest difference between neighbouring samples of channel 0 in [from, to)
inline float largest_step(const Sound &s, long from, long to)
{
    float step = 0;
    for (long i = std::max(1L, from); i < std::min(to, s.frames()); ++i)
        step = std::max(step, std::abs(s.at(i, 0) - s.at(i - 1, 0)));
    return step;
}

} // namespace qlntest
