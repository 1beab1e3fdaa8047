// The pfft~ emulation: subpatch creation under the "__pfft~__" binding, and the frame loop of
// window, forward transform and the subpatch's chain on N/2 bins.
#include "Pfft.h"

#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"

#include <cmath>

namespace qlnhost {
namespace {

// Runs a subpatch on spectral frames: its objects are created while bound to a bare pfft~ object,
// their inlets are tied to parts of the spectrum, and start compiles them into one DSP chain. Each
// frame is then windowed, transformed, spread over the tied inlet vectors and run through that
// chain. Objects and connections have to be in place before start, which resolves both into the
// chain and feeds_; until start succeeds, frame returns false.
t_class *pfft_class()
{
    // The initialiser of a static runs once, so the class is registered a single time however many
    // Pfft objects are made.
    static t_class *c = [] {
        t_class *k = class_new("pfft~", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0, 0);
        class_register(CLASS_NOBOX, k);
        return k;
    }();
    return c;
}

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 leaves 8. The lower bound also
// keeps out zero and negative sizes.
bool power_of_two(int n) { return n >= 4 && (n & (n - 1)) == 0; }

} // namespace

// A bad size becomes 1024 and a bad overlap 1. fftsize_ is declared before overlap_, so the
// overlap is checked against the corrected size, and hop() is at least one sample.
Pfft::Pfft(int fftsize, int overlap)
    : fftsize_(power_of_two(fftsize) ? fftsize : 1024), overlap_(overlap >= 1 && overlap <= fftsize_ ? overlap : 1)
{
    self_ = static_cast<t_object *>(object_alloc(pfft_class()));
    window_.resize(size_t(fftsize_));
    constexpr double kTwoPi = 6.283185307179586;
    for (int j = 0; j < fftsize_; ++j) // periodic Hann: overlapped frames add up to a constant
        window_[size_t(j)] = 0.5 - 0.5 * std::cos(kTwoPi * j / fftsize_);
    frame_.resize(size_t(fftsize_));
    spectrum_.resize(size_t(fftsize_));
}

Pfft::~Pfft()
{
    // The chain was compiled from these objects, so it goes before they are freed; the pfft~
    // object they were bound to goes last.
    chain_.reset();
    for (t_object *o : objects_)
        object_free(o);
    if (self_)
        object_free(self_);
}

void *Pfft::make(t_symbol *classname, long ac, t_atom *av)
{
    // the binding lasts for the creation only, as pfft~'s does while it loads its patcher
    t_symbol *bind = gensym("__pfft~__");
    // The earlier binding is put back, not cleared, so one that was already in place outlives this
    // call.
    void *saved = bind->s_thing;
    bind->s_thing = self_;
    void *x = object_new_typed(CLASS_BOX, classname, ac, av);
    bind->s_thing = saved;
    if (x)
        objects_.push_back(static_cast<t_object *>(x));
    return x;
}

void Pfft::connect(void *x, int inlet, Feed feed) { connections_.push_back({x, inlet, feed}); }

bool Pfft::start(double samplerate, bool bits32)
{
    chain_.reset();
    if (!QLN_NAMESPACE::libfft::fft_plan_prepare<double>(fftsize_, false))
        return false;
    qlnmax::DspSetup setup;
    setup.bits32 = bits32;
    setup.objects = objects_;
    for (const Connection &c : connections_)
        setup.connected[c.x].push_back(c.inlet);
    // a subpatch's vectors hold the bins below Nyquist
    chain_ = std::make_unique<qlnmax::DspChain>(samplerate, fftsize_ / 2, setup);
    // Entry i belongs to connection i, and frame indexes both lists together, so a connection
    // added later needs a new start. An inlet the object does not have gets null and is skipped in
    // each frame.
    feeds_.clear();
    for (const Connection &c : connections_) {
        const auto &in = chain_->inputs(c.x);
        feeds_.push_back(c.inlet >= 0 && size_t(c.inlet) < in.size() ? in[size_t(c.inlet)] : nullptr);
    }
    return true;
}

void Pfft::stop() { chain_.reset(); }

bool Pfft::frame(const double *input)
{
    if (!chain_)
        return false;
    for (size_t j = 0; j < frame_.size(); ++j)
        frame_[j] = input[j] * window_[j];
    if (!QLN_NAMESPACE::libfft::realfft(frame_.data(), spectrum_.data(), fftsize_, 1, nullptr))
        return false;
    const long bins = fftsize_ / 2;
    for (size_t c = 0; c < connections_.size(); ++c) {
        double *v = feeds_[c];
        if (!v)
            continue;
        // With N = 8 the bins are 0 to 3, and bin 3 is read from [6] and [7]. The Nyquist value in
        // [1] is passed over, as the vectors have no place for it.
        for (long k = 0; k < bins; ++k) {
            // packed: [0] bin 0 (real), [1] Nyquist, then (re, im) of bins 1 .. N/2 - 1
            const double re = k == 0 ? spectrum_[0] : spectrum_[size_t(2 * k)];
            const double im = k == 0 ? 0.0 : spectrum_[size_t(2 * k + 1)];
            switch (connections_[c].feed) {
            case Feed::Real: v[k] = re; break;
            case Feed::Imaginary: v[k] = im; break;
            case Feed::Amplitude: v[k] = std::sqrt(re * re + im * im); break;
            }
        }
    }
    qlnmax::Context ctx(qlnmax::Role::Audio, 0);
    chain_->run();
    return true;
}

std::vector<double> Pfft::run(const std::vector<double> &input, const void *x)
{
    std::vector<double> values;
    // 4096 samples with size 1024 and overlap 4 step by 256 and give 13 frames, the last at 3072.
    // A tail shorter than a frame is left out.
    for (size_t at = 0; at + size_t(fftsize_) <= input.size(); at += size_t(hop())) {
        if (!frame(input.data() + at))
            break;
        const auto &out = chain_->outputs(x);
        values.push_back(out.empty() ? 0.0 : out[0][0]);
    }
    return values;
}

const std::vector<double *> &Pfft::outputs(const void *x) const
{
    static const std::vector<double *> none;
    return chain_ ? chain_->outputs(x) : none;
}

} // namespace qlnhost
