// Sound-file output of the host through libsndfile.
#include "SoundWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qlnhost {

// Turns blocks of double-precision channel signals into a sound file through libsndfile. open
// picks the format from the file extension and sizes the interleaving buffer for one vector, write
// fills that buffer and hands it on, and close releases the handle and reports failure. A write
// error stays in failed_, which stops later writes and makes close return false. The destructor
// closes what is still open and drops the error text, so a caller who wants that text must call
// close first.
SoundWriter::~SoundWriter()
{
    std::string ignored;
    close(ignored);
}

bool SoundWriter::open(const std::string &path, int channels, double samplerate, long vectorsize, std::string &error)
{
    // Without a dot the substring starts at the end of the path, so ext is empty and the path is
    // refused below.
    std::string ext = path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.') + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.channels = channels;
    info.samplerate = int(samplerate + 0.5);
    if (ext == "wav")
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    else if (ext == "aif" || ext == "aiff")
        info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    else if (ext == "flac")
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    else {
        error = "\"" + path + "\": not a .wav, .aif, .aiff or .flac file";
        return false;
    }
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) {
        error = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    // float files keep the object's samples exactly; integer ones clip instead of wrapping
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    path_ = path;
    channels_ = channels;
    interleaved_.assign(size_t(channels) * size_t(vectorsize), 0.f);
    return true;
}

bool SoundWriter::write(const std::vector<double *> &channels, long frames)
{
    if (!file_ || failed_)
        return false;
    // Keeps the loop inside the buffer: 128 floats over 2 channels hold 64 frames, so a request
    // for 100 writes 64.
    frames = std::min<long>(frames, long(interleaved_.size() / size_t(channels_)));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved_[size_t(i) * size_t(channels_) + size_t(c)] = float(channels[size_t(c)][i]);
    if (sf_writef_float(file_, interleaved_.data(), frames) != frames)
        failed_ = true;
    return !failed_;
}

bool SoundWriter::close(std::string &error)
{
    if (!file_)
        return true;
    bool ok = !failed_;
    // The error text has to be fetched before sf_close, which ends the life of the handle.
    if (failed_)
        error = "writing \"" + path_ + "\" failed: " + sf_strerror(file_);
    if (sf_close(file_) != 0 && ok) {
        error = "closing \"" + path_ + "\" failed";
        ok = false;
    }
    // Makes a second close, such as the destructor's, a no-op that returns true.
    file_ = nullptr;
    return ok;
}

} // namespace qlnhost
