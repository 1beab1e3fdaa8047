// Writes an object's signal outlets to a sound file, one channel per outlet; the format
// follows the file name (.wav and .aif in 32-bit float, .flac in 24-bit).
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace qlnhost {

class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(const SoundWriter &) = delete;
    SoundWriter &operator=(const SoundWriter &) = delete;

    // False with a reason when the file cannot be made.
    bool open(const std::string &path, int channels, double samplerate, long vectorsize, std::string &error);
    // Writes the first frames of one vector of each channel; false after a write error.
    bool write(const std::vector<double *> &channels, long frames);
    bool close(std::string &error);
    const std::string &path() const { return path_; }

private:
    SNDFILE *file_ = nullptr;
    std::string path_;
    int channels_ = 0;
    std::vector<float> interleaved_;
    bool failed_ = false;
};

} // namespace qlnhost
