// Playing quillon.play~ with the fake engine: a source whose every sample names its frame, DSP
// run block by block at logical times with the scheduler and the qelems in between, and the
// outlets and markers collected.
#pragma once

#include "play_fixture.h"
#include "player_fields.h"
#include "sound_fixture.h"

#include <cmath>
#include <map>

namespace qlntest {

// frame f of channel c holds (f % 1000 + 1 + 1000 c) / 4096: exact in float, never 0
inline float frame_value(long f, int c) { return float(double(f % 1000 + 1 + 1000 * c) / 4096.0); }
// the frame a sample came from, or -1 for silence (modulo 1000)
inline long frame_of(double v, int c) { return v == 0 ? -1 : std::lround(v * 4096.0) - 1 - 1000 * c; }

struct Marker {
    double time; // logical ms
    std::string text;
};

class Playing : public Player {
protected:
    // Boxes without the ramps at jumps, so every output sample names its frame; a test of the
    // ramps turns them on again.
    void *box(const std::string &args = "")
    {
        void *x = Player::box(args);
        if (x && !ramps_)
            player_set_ramp_ms(x, 0);
        return x;
    }
    void *source(const std::string &name, long frames, int channels = 1, double rate = 44100)
    {
        Sound s;
        s.channels = channels;
        s.samplerate = rate;
        s.samples.resize(size_t(frames * channels));
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                s.samples[size_t(f * channels + c)] = frame_value(f, c);
        std::string path = temp_dir() + "/" + name + ".wav";
        write_sound(path, s);
        auto a = atoms(name + " " + path);
        return object_new_typed(CLASS_BOX, gensym("buffer~"), long(a.size()), a.data());
    }
    // a fresh environment for the next row of a table
    void fresh()
    {
        dsp_off();
        qlnmax::reset();
        fake_engine::reset();
        seen_posts_ = seen_replies_ = seen_markers_ = 0;
    }
    void start_dsp(double sr = 44100, long vs = 64)
    {
        dsp_on(sr, vs);
        now_ = 0;
        block_ms_ = 1000.0 * double(vs) / sr;
        out_.clear();
    }
    // one block of DSP at its logical time, its output kept; no task of the main thread after it
    void audio_block(void *x)
    {
        {
            qlnmax::Context at(qlnmax::Role::Audio, now_);
            dsp_->run();
        }
        const auto &o = dsp_->outputs(x);
        out_.resize(o.size());
        for (size_t c = 0; c < o.size(); ++c)
            out_[c].insert(out_[c].end(), o[c], o[c] + dsp_->vectorsize());
        now_ += block_ms_;
    }
    // blocks of DSP, each at its logical time, then what the scheduler and main thread had due
    void run(void *x, long blocks)
    {
        for (long i = 0; i < blocks; ++i) {
            audio_block(x);
            qlnmax::run_due_tasks(now_);
            while (qlnmax::run_qelems(now_)) {
            }
        }
    }
    // markers and other replies of the info outlet since the last call, with their times
    std::vector<Marker> markers()
    {
        std::vector<Marker> out;
        auto all = qlnmax::outlet_messages();
        for (size_t i = seen_markers_; i < all.size(); ++i)
            out.push_back({all[i].time, text(all[i].selector, all[i].atoms.data(), long(all[i].atoms.size()))});
        seen_markers_ = all.size();
        return out;
    }
    static std::vector<std::string> texts(const std::vector<Marker> &m)
    {
        std::vector<std::string> t;
        for (auto &k : m)
            t.push_back(k.text);
        return t;
    }
    // the source frames heard on channel c, -1 for silence
    std::vector<long> heard(int c = 0) const
    {
        std::vector<long> f;
        for (double v : out_.at(size_t(c)))
            f.push_back(frame_of(v, c));
        return f;
    }

    double now_ = 0, block_ms_ = 0;
    std::vector<std::vector<double>> out_;
    size_t seen_markers_ = 0;
    bool ramps_ = false;
};

} // namespace qlntest
