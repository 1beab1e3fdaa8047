// Runs score text through the host against the test external, and computes what
// qlntest.gain~ plays: the buffer~'s frames from the start, times the gain in force at each
// block, channel c from buffer channel c modulo the buffer's channels.
#pragma once

#include "../sound_fixture.h"

#include "Host.h"

#include <gtest/gtest.h>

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

} // namespace qlntest
