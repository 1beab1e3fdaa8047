// Scores for qiv.centroid~'s runs through the host: a sine for the pfft~ lines to read, and
// score text read line by line into a score that finds the external.
#pragma once

#include "../../platform/sound_fixture.h"

#include "Score.h"

#include <cmath>
#include <sstream>

namespace qivtest {

// seconds of a sine at f Hz, amplitude 0.5, written to path
inline void write_sine(const std::string &path, double sr, double seconds, double f)
{
    qlntest::Sound s;
    s.samplerate = sr;
    s.samples.resize(size_t(sr * seconds));
    for (size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = float(0.5 * std::sin(6.283185307179586 * f * double(i) / sr));
    qlntest::write_sound(path, s);
}

// the lines named "t:1", "t:2"... in errors
inline qlnhost::Score score_from_text(const std::string &text, std::vector<std::string> &errors)
{
    qlnhost::Score score;
    score.external_folders.push_back(QLN_TEST_EXTERNALS);
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        score.add_line(line, "t:" + std::to_string(++n), errors);
    score.finish(errors);
    return score;
}

} // namespace qivtest
