// Sound files for the stand-in and host tests: written with known samples, read back as
// floats, in a fresh folder per test program.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qlntest {

struct Sound {
    int channels = 1;
    double samplerate = 44100;
    std::vector<float> samples; // interleaved
    long frames() const { return long(samples.size()) / channels; }
    float at(long frame, int channel) const { return samples[size_t(frame * channels + channel)]; }
};

// Two different tones per channel, so a swapped or shifted channel shows.
inline Sound tones(int channels, double samplerate, long frames)
{
    Sound s;
    s.channels = channels;
    s.samplerate = samplerate;
    s.samples.resize(size_t(channels * frames));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[size_t(i * channels + c)] =
                float(0.5 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * double(i) / samplerate));
    return s;
}

inline void write_sound(const std::string &path, const Sound &s, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = int(s.samplerate);
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    sf_writef_float(f, s.samples.data(), s.frames());
    sf_close(f);
}

inline Sound read_sound(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    Sound s;
    s.channels = info.channels;
    s.samplerate = info.samplerate;
    s.samples.resize(size_t(info.frames * info.channels));
    sf_readf_float(f, s.samples.data(), info.frames);
    sf_close(f);
    return s;
}

// One folder per test process, removed when the process ends, so repeated runs leave nothing
// behind in /tmp.
inline const std::string &temp_dir()
{
    struct Folder {
        std::string path;
        Folder()
        {
            char t[] = "/tmp/qlnhost-test-XXXXXX";
            if (!mkdtemp(t))
                throw std::runtime_error("no temporary folder");
            path = t;
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder dir;
    return dir.path;
}

} // namespace qlntest
