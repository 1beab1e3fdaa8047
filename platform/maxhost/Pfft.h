// A pfft~ emulation: it makes its subpatch's objects while bound to "__pfft~__", then per hop
// windows its input (Hann), transforms it and runs the subpatch's chain on the frame's N/2 bins.
#pragma once

#include "max/max_host.h"

#include <memory>
#include <vector>

namespace qlnhost {

class Pfft {
public:
    // What a subpatch inlet receives of each frame.
    enum class Feed { Real, Imaginary, Amplitude };

    // fftsize a power of two from 4, overlap from 1 to fftsize.
    Pfft(int fftsize, int overlap);
    ~Pfft(); // frees the subpatch's objects
    Pfft(const Pfft &) = delete;
    Pfft &operator=(const Pfft &) = delete;

    t_object *object() { return self_; } // the pfft~ object the subpatch's objects see
    int fftsize() const { return fftsize_; }
    int hop() const { return fftsize_ / overlap_; }

    // Makes an object of the subpatch (in the "box" name space); null if it cannot be made.
    void *make(t_symbol *classname, long ac = 0, t_atom *av = nullptr);
    void connect(void *x, int inlet, Feed feed);

    // Plans the transform and compiles the subpatch's chain (main thread), 64-bit or 32-bit.
    bool start(double samplerate, bool bits32 = false);
    void stop();
    // One frame: the fftsize samples from `input`, the subpatch's chain once; then x's
    // outlet 0 holds the frame's output vector. False before start.
    bool frame(const double *input);
    // Every whole frame of input, hop by hop; per frame, the first sample of x's outlet 0.
    std::vector<double> run(const std::vector<double> &input, const void *x);
    const std::vector<double *> &outputs(const void *x) const;
    qlnmax::DspChain *chain() { return chain_.get(); }

private:
    struct Connection {
        void *x;
        int inlet;
        Feed feed;
    };
    int fftsize_;
    int overlap_;
    t_object *self_ = nullptr;
    std::vector<t_object *> objects_;
    std::vector<Connection> connections_;
    std::unique_ptr<qlnmax::DspChain> chain_;
    std::vector<double> window_, frame_, spectrum_;
    std::vector<double *> feeds_; // per connection, the inlet vector it fills
};

} // namespace qlnhost
