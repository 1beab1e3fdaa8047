// demo_sound: writes the demo's sound (see DemoSound.h) to the file named, as 24-bit WAV.
// The build runs it, so the demo needs no sample from outside the project.
#include "DemoSound.h"

#include <sndfile.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_sound <file.wav>\n");
        return 2;
    }
    SF_INFO info{};
    info.samplerate = int(qlndemo::kSampleRate);
    info.channels = qlndemo::kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE *f = sf_open(argv[1], SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "demo_sound: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const std::vector<float> sound = qlndemo::render();
    const sf_count_t frames = sf_count_t(sound.size() / qlndemo::kChannels);
    const bool ok = sf_writef_float(f, sound.data(), frames) == frames;
    if (!ok)
        std::fprintf(stderr, "demo_sound: writing %s failed: %s\n", argv[1], sf_strerror(f));
    return sf_close(f) == 0 && ok ? 0 : 1;
}
