// Reading and writing buffer~ channels by name. Samples are read and written one 32-bit word at
// a time (relaxed atomics), as audio blocks may read the same samples while the main thread
// writes them.
#include "belvomax/buffer_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Builds the keyword table on first use, so these helpers also work when the class set-up has not
// called belvomax_init.
const t_belvomax_symbols &kw()
{
    if (!_belvomax_symbols)
        belvomax_init();
    return *_belvomax_symbols;
}

// Symbols are interned, so comparing the pointers compares the class names. A null object gives
// false.
bool is_buffer(t_object *b) { return b && object_classname(b) == kw().s_buffer_tilde; }

// Used for messages only: a buffer~ that cannot be queried gives an empty text, never a null
// pointer for %s.
const char *buffer_name(t_object *b)
{
    t_buffer_info info{};
    if (buffer_getinfo(reinterpret_cast<t_buffer_obj *>(b), &info) != MAX_ERR_NONE || !info.b_name)
        return "";
    return info.b_name->s_name;
}

// The word is loaded atomically as an integer and its bits are copied into a float, with no
// numeric conversion. A single sample is never torn, but relaxed order promises nothing between
// samples, so a reader may see old and new ones side by side.
float load_sample(const float *p)
{
    uint32_t bits = __atomic_load_n(reinterpret_cast<const uint32_t *>(p), __ATOMIC_RELAXED);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void store_sample(float *p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    __atomic_store_n(reinterpret_cast<uint32_t *>(p), bits, __ATOMIC_RELAXED);
}

// A temporary reference to the named buffer~, released when it goes.
class Ref {
public:
    // A null name leaves the reference null, which exists and object both accept. Copying is
    // disabled because two owners would free the same reference.
    explicit Ref(t_symbol *name) : ref_(name ? buffer_ref_new(nullptr, name) : nullptr) {}
    ~Ref()
    {
        if (ref_)
            object_free(ref_);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    bool exists() const { return ref_ && buffer_ref_exists(ref_); }
    t_buffer_obj *object() const { return ref_ ? buffer_ref_getobject(ref_) : nullptr; }

private:
    t_buffer_ref *ref_;
};

// Validates and copies on the calling side, then queues fn for the main thread. T must be the type
// that fn reads back, as the copy travels as an untyped pointer: doubles go with
// setSamples_deferred, floats with setSamplesFloats_deferred.
template <typename T>
void write_deferred(t_symbol *name, const T *values, long count, long channel, method fn)
{
    if (!name)
        return;
    if (count < 0 || (count > 0 && !values)) {
        object_error(nullptr, "invalid number of samples %ld for buffer~ %s", count, name->s_name);
        return;
    }
    Ref ref(name);
    if (!ref.exists())
        return;
    // the write runs later: it works on its own copy, which it frees
    auto *copy = static_cast<T *>(sysmem_newptr(long(sizeof(T)) * (count > 0 ? count : 1)));
    if (!copy) {
        object_error(nullptr, "no memory for a write to buffer~ %s", name->s_name);
        return;
    }
    if (count > 0)
        std::memcpy(copy, values, sizeof(T) * size_t(count));
    t_atom a[3];
    // A_OBJ is only the carrier for the raw pointer; it does not point to a Max object and must
    // not be treated as one.
    a[0].a_type = A_OBJ;
    a[0].a_w.w_obj = reinterpret_cast<t_object *>(copy);
    atom_setlong(&a[1], count);
    atom_setlong(&a[2], channel);
    defer_low(ref.object(), fn, kw().s_none, 3, a);
}

// Runs in the main thread with the atoms queued by write_deferred. It takes over the copied
// values, resizes the buffer~ when the count differs from its frames, and writes one channel.
template <typename T>
void set_samples(t_object *buffer, long ac, t_atom *av)
{
    if (ac < 3 || !av || av[0].a_type != A_OBJ) {
        object_error(nullptr, "setSamples_deferred : invalid buffer~");
        return;
    }
    T *values = reinterpret_cast<T *>(av[0].a_w.w_obj);
    const long count = long(atom_getlong(&av[1]));
    const long channel = long(atom_getlong(&av[2]));
    // From here each return frees the copied values, including the error paths.
    struct Free {
        T *p;
        ~Free() { sysmem_freeptr(p); }
    } release{values};
    auto *b = reinterpret_cast<t_buffer_obj *>(buffer);
    if (!is_buffer(buffer)) {
        object_error(nullptr, "setSamples_deferred : invalid buffer~");
        return;
    }
    float *samples = buffer_locksamples(b);
    if (!samples) { // nothing locked: nothing to unlock
        object_error(nullptr, "couldnt not acess buffer~ %s", buffer_name(buffer));
        return;
    }
    long channels = long(buffer_getchannelcount(b));
    // The index counts from 0 but the message counts from 1: channel 2 of a stereo buffer~ is
    // reported as 3.
    if (channel < 0 || channel >= channels) {
        buffer_unlocksamples(b);
        object_error(nullptr, "invalid channel index %ld in buffer~ %s", channel + 1, buffer_name(buffer));
        return;
    }
    long frames = long(buffer_getframecount(b));
    if (count != frames) {
        // The lock must be given up before the resize, which may replace the sample memory. The
        // old pointer is dead after that, so the samples are locked and fetched again.
        buffer_unlocksamples(b);
        SetBufferSizeInSamples(buffer, count);
        samples = buffer_locksamples(b);
        if (!samples) { // the write is dropped rather than aimed at samples that may be gone
            object_error(nullptr, "couldnt not acess buffer~ %s", buffer_name(buffer));
            return;
        }
        // what the buffer~ holds now, whether or not it took the new size
        frames = long(buffer_getframecount(b));
        channels = long(buffer_getchannelcount(b));
        if (channel >= channels) {
            buffer_unlocksamples(b);
            object_error(nullptr, "invalid channel index %ld in buffer~ %s", channel + 1, buffer_name(buffer));
            return;
        }
    }
    // If the buffer~ did not take the new size, only the part that fits is written: 1000 values
    // into 800 frames write 800.
    const long n = std::min(count, frames);
    for (long i = 0; i < n; ++i)
        store_sample(samples + i * channels + channel, float(values[i]));
    buffer_unlocksamples(b);
    // Sent after unlocking, to tell the buffer~ that its contents changed.
    object_method_typed(buffer, gensym("dirty"), 0, nullptr, nullptr);
}

} // namespace

// Gives 0 when the name is null or no buffer~ has it, so a caller cannot tell the two apart.
long GetBufferChannelCount(t_symbol *name)
{
    Ref ref(name);
    t_buffer_obj *b = ref.object();
    return b ? long(buffer_getchannelcount(b)) : 0;
}

long GetBufferFrameCount(t_symbol *name)
{
    Ref ref(name);
    t_buffer_obj *b = ref.object();
    return b ? long(buffer_getframecount(b)) : 0;
}

// The reference lives until the read has returned, so the object found through it is used only
// within that span.
bool ReadBufferChannel(t_symbol *name, double *values, long count, long channel)
{
    if (!name)
        return false;
    Ref ref(name);
    if (!ref.exists())
        return false;
    return ReadBufferChannelFromObject(reinterpret_cast<t_object *>(ref.object()), values, count, channel);
}

// Every check comes before the first copy, so values is unchanged when the result is false. Unlike
// the write, a read never resizes: a count above the frame count is an error, a smaller one reads
// the start of the channel.
bool ReadBufferChannelFromObject(t_object *buffer, double *values, long count, long channel)
{
    if (!is_buffer(buffer) || count < 0 || (count > 0 && !values))
        return false;
    auto *b = reinterpret_cast<t_buffer_obj *>(buffer);
    const float *samples = buffer_locksamples(b);
    if (!samples)
        return false;
    const long channels = long(buffer_getchannelcount(b));
    const long frames = long(buffer_getframecount(b));
    if (channel < 0 || channel >= channels) {
        // The lock is released before the message is posted, here and below, so that it is held no
        // longer than the samples are needed.
        buffer_unlocksamples(b);
        object_error(nullptr, "invalid channel index %ld in buffer~ %s", channel + 1, buffer_name(buffer));
        return false;
    }
    if (count > frames) {
        buffer_unlocksamples(b);
        object_error(nullptr, "invalid number of samples %ld for buffer~ %s", count, buffer_name(buffer));
        return false;
    }
    for (long i = 0; i < count; ++i)
        values[i] = double(load_sample(samples + i * channels + channel));
    buffer_unlocksamples(b);
    return true;
}

void WriteBufferChannelDoublesDeferred(t_symbol *name, const double *values, long count, long channel)
{
    write_deferred(name, values, count, channel, reinterpret_cast<method>(setSamples_deferred));
}

void WriteBufferChannelFloatsDeferred(t_symbol *name, const float *values, long count, long channel)
{
    write_deferred(name, values, count, channel, reinterpret_cast<method>(setSamplesFloats_deferred));
}

void setSamples_deferred(t_object *buffer, t_symbol *, long ac, t_atom *av) { set_samples<double>(buffer, ac, av); }

void setSamplesFloats_deferred(t_object *buffer, t_symbol *, long ac, t_atom *av)
{
    set_samples<float>(buffer, ac, av);
}

// Must be called with the samples unlocked, as set_samples does. The result says whether the
// buffer~ accepted the message; set_samples reads the frame count again instead of relying on it.
bool SetBufferSizeInSamples(t_object *buffer, long size)
{
    if (!is_buffer(buffer))
        return false;
    t_atom a;
    atom_setlong(&a, size);
    return object_method_typed(buffer, kw().s_sizeinsamps, 1, &a, nullptr) == MAX_ERR_NONE;
}

// Takes effect at once, not deferred. The rate goes out as an integer with its fraction cut off,
// so 44100.7 is sent as 44100.
bool SetBufferSampleRate(t_symbol *name, double rate)
{
    if (!name)
        return false;
    Ref ref(name);
    if (!ref.exists())
        return false;
    t_atom a;
    atom_setlong(&a, t_atom_long(rate));
    return object_method_typed(ref.object(), kw().s_sr, 1, &a, nullptr) == MAX_ERR_NONE;
}
