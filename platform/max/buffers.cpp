// buffer~: named sample buffers read from sound files, references that follow a name, and the
// lock counting that lets the main thread replace samples while audio blocks read them.
#include "environment.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <thread>

// A buffer~ with the state shared between the thread that replaces samples and the blocks that
// read them. A reader counts itself in users and then looks at busy; a writer sets busy and then
// looks at users. With the default sequentially consistent atomics, at least one of the two sees
// the other, so samples are not freed under a reader that got them.
struct buffer_obj {
    t_object ob;
    struct State {
        std::atomic<float *> samples{nullptr};
        std::atomic<t_atom_long> frames{0};
        std::atomic<t_atom_long> channels{1};
        std::atomic<double> samplerate{0};
        std::atomic<int> users{0};  // blocks holding the samples
        std::atomic<bool> busy{false};
        std::atomic<long> dirty_marks{0};
    } st;                           // trivially destructible: the memory outlives the object
    t_symbol *name;                 // null when unnamed
};

struct buffer_ref {
    t_object ob;
    t_object *owner;
    t_symbol *name;
    std::atomic<buffer_obj *> bound; // the buffer~ holding the name, or null
};

namespace qlnmax {
namespace {

constexpr t_atom_long kMaxChannels = 1024;
// Counts samples over all channels together, so a stereo buffer may have at most 1073741824
// frames.
constexpr t_atom_long kMaxSamples = t_atom_long(1) << 31; // 8 GiB of floats at most

// Decides whether acquire_exclusive waits for readers or gives up at once.
std::atomic<bool> g_threaded{false};
std::atomic<long long> g_locks_held{0}; // over every buffer~, for tests that all were given back

// The mutex guards both containers and the name in each reference. The bound pointer is atomic, so
// buffer_ref_getobject reads it without the mutex.
struct Names {
    std::mutex mutex;
    std::map<t_symbol *, buffer_obj *> buffers;
    std::set<buffer_ref *> refs;
};

// Refusals set by a test: locks of a named buffer~ after some successes, and its resizes.
struct Refusal {
    int locks_left; // < 0: locks are not refused
    bool resize;
};
struct Refusals {
    std::mutex mutex;
    std::map<t_symbol *, Refusal> by_name;
    std::atomic<bool> any{false}; // blocks lock samples: no mutex unless a test set one
};

Refusals &refusals()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static Refusals *r = new Refusals;
    return *r;
}

// Answers whether a test wants this lock or resize to fail, and counts down the locks still
// allowed. With locks_left at 2, two locks pass and lower it to 0; the third and all later ones
// are refused. Unnamed buffers are never refused.
bool refused(const buffer_obj *b, bool resize)
{
    Refusals &r = refusals();
    if (!r.any.load() || !b->name)
        return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.by_name.find(b->name);
    if (it == r.by_name.end())
        return false;
    if (resize)
        return it->second.resize;
    if (it->second.locks_left < 0)
        return false;
    if (it->second.locks_left == 0)
        return true;
    --it->second.locks_left;
    return false;
}

Names &names()
{
    static Names *n = new Names;
    return *n;
}

using NotifyFn = t_max_err (*)(void *, t_symbol *, t_symbol *, void *, void *);

// Tells the owners of the references to name that something happened to its buffer~, with
// every reference already pointing where it should.
void notify_refs(t_symbol *name, t_symbol *msg, buffer_obj *b)
{
    std::vector<buffer_ref *> targets;
    {
        // The targets are collected under the mutex but called after its release: a notify method
        // may call buffer_ref_set, which takes the same non-recursive mutex and would otherwise
        // block forever.
        Names &n = names();
        std::lock_guard<std::mutex> lock(n.mutex);
        for (buffer_ref *r : n.refs)
            if (r->name == name)
                targets.push_back(r);
    }
    for (buffer_ref *r : targets) {
        if (!r->owner)
            continue;
        // Owners whose class has no notify method are skipped; their references still point to the
        // right buffer.
        if (const t_messlist *m = r->owner->o_class->find_method(gensym("notify")))
            reinterpret_cast<NotifyFn>(m->m_fun)(r->owner, name, msg, b, r);
    }
}

// Points every reference with this name at b, or at nothing when b is null. It must run before
// notify_refs, because owners look the buffer up while handling the message.
void bind_refs(t_symbol *name, buffer_obj *b)
{
    Names &n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    for (buffer_ref *r : n.refs)
        if (r->name == name)
            r->bound.store(b);
}

// Waits until no block holds the samples, with the buffer marked busy so that none starts.
bool acquire_exclusive(buffer_obj *b)
{
    // On success busy stays set, and the caller clears it when done. On failure it is cleared
    // here, so readers can go on with the old samples.
    b->st.busy.store(true);
    if (g_threaded.load()) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (b->st.users.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Tested again because the wait may have ended by its time limit of two seconds, or have been
    // skipped altogether.
    if (b->st.users.load() > 0) {
        b->st.busy.store(false);
        object_error(&b->ob, "samples still locked, buffer~ left unchanged");
        return false;
    }
    return true;
}

// Takes ownership of samples in either case: they become the buffer's contents, or are deleted
// here when readers don't let go. Callers must not touch them afterwards.
bool replace_samples(buffer_obj *b, float *samples, t_atom_long frames, t_atom_long channels, double sr)
{
    if (!acquire_exclusive(b)) {
        delete[] samples;
        return false;
    }
    // Pointer, frame count, channels and rate all change while busy is set, so a reader holding a
    // lock sees values that belong together.
    float *old = b->st.samples.exchange(samples);
    b->st.frames.store(frames);
    b->st.channels.store(channels);
    b->st.samplerate.store(sr);
    b->st.busy.store(false);
    // No reader can still hold the old samples: the count was zero under busy, and later locks get
    // the new pointer.
    delete[] old;
    return true;
}

// Loads the whole file into fresh memory first and swaps it in at the end, so a file that can't be
// opened or held leaves the present contents alone.
void buffer_read(buffer_obj *b, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || av[0].a_type != A_SYM) {
        object_error(&b->ob, "read: missing file name");
        return;
    }
    const char *given = av[0].a_w.w_sym->s_name;
    std::string path = find_file(given);
    SF_INFO info;
    // libsndfile wants the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        object_error(&b->ob, "read: cannot open \"%s\": %s", given, sf_strerror(nullptr));
        return;
    }
    // The channel test comes first because the limit is divided by that number. Dividing the
    // limit, rather than multiplying frames by channels, keeps a huge frame count from
    // overflowing.
    if (info.channels < 1 || info.channels > kMaxChannels || info.frames < 0 ||
        info.frames > kMaxSamples / info.channels || !(info.samplerate > 0)) {
        object_error(&b->ob, "read: \"%s\" has %d channels and %lld frames, which a buffer~ cannot hold",
                     given, info.channels, static_cast<long long>(info.frames));
        sf_close(f);
        return;
    }
    float *samples = new (std::nothrow) float[size_t(info.frames * info.channels) + 1];
    if (!samples) {
        object_error(&b->ob, "read: out of memory for \"%s\"", given);
        sf_close(f);
        return;
    }
    // Counts in frames, not single samples, and stores the channels interleaved.
    sf_count_t got = sf_readf_float(f, samples, info.frames);
    sf_close(f);
    // Only the frames really read are passed on below, so the unfilled end of the memory is never
    // counted as contents. A negative result is treated as 0 frames.
    if (got < info.frames) {
        object_warn(&b->ob, "read: \"%s\" ends after %lld of %lld frames", given,
                    static_cast<long long>(got), static_cast<long long>(info.frames));
        if (got < 0)
            got = 0;
    }
    // Owners are told only if the swap took place and the buffer has a name that references can
    // follow.
    if (replace_samples(b, samples, got, info.channels, info.samplerate) && b->name)
        notify_refs(b->name, gensym("buffer_modified"), b);
}

void buffer_sizeinsamps(buffer_obj *b, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT)) {
        object_error(&b->ob, "sizeinsamps: missing or invalid frame count");
        return;
    }
    if (refused(b, true))
        return; // as a buffer~ that cannot change now, silently
    t_atom_long frames = atom_getlong(&av[0]);
    t_atom_long channels = b->st.channels.load();
    // The channel count is optional; without a numeric second argument the buffer keeps the one it
    // has.
    if (ac > 1 && (av[1].a_type == A_LONG || av[1].a_type == A_FLOAT))
        channels = atom_getlong(&av[1]);
    if (frames < 0 || channels < 1 || channels > kMaxChannels || frames > kMaxSamples / channels) {
        object_error(&b->ob, "sizeinsamps: %lld frames of %lld channels is out of range",
                     static_cast<long long>(frames), static_cast<long long>(channels));
        return;
    }
    // The empty parentheses set the memory to zero, so frames and channels beyond the old contents
    // are silent.
    float *samples = new (std::nothrow) float[size_t(frames * channels) + 1]();
    if (!samples) {
        object_error(&b->ob, "sizeinsamps: out of memory");
        return;
    }
    // keep what fits: frame by frame, channel by channel; the main thread is the only writer
    const float *old = b->st.samples.load();
    t_atom_long oldf = b->st.frames.load(), oldc = b->st.channels.load();
    // Samples are interleaved, so index and stride differ when the channel count changes. Going
    // from 2 channels to 1, frame 3 is copied from old[6] to samples[3] and the second channel is
    // dropped.
    if (old)
        for (t_atom_long i = 0; i < std::min(frames, oldf); ++i)
            for (t_atom_long c = 0; c < std::min(channels, oldc); ++c)
                samples[i * channels + c] = old[i * oldc + c];
    double sr = b->st.samplerate.load();
    if (replace_samples(b, samples, frames, channels, sr) && b->name)
        notify_refs(b->name, gensym("buffer_modified"), b);
}

void buffer_sr(buffer_obj *b, t_symbol *, long ac, t_atom *av)
{
    // Written as a negated comparison so that a NaN is refused along with zero and negative rates.
    if (ac < 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT) || !(atom_getfloat(&av[0]) > 0)) {
        object_error(&b->ob, "sr: missing or invalid sample rate");
        return;
    }
    // Only the stated rate changes: the samples are not resampled, and the owners of references
    // are not notified.
    b->st.samplerate.store(atom_getfloat(&av[0]));
}

// the samples changed: redraw and tell the users
void buffer_dirty(buffer_obj *b)
{
    // Counted for unnamed buffers as well, though buffer_dirty_marks can find a buffer only by its
    // name.
    b->st.dirty_marks.fetch_add(1);
    if (b->name)
        notify_refs(b->name, gensym("buffer_modified"), b);
}

// Declared ahead because buffer_class needs its address, while buffer_new itself asks for
// buffer_class.
void *buffer_new(t_symbol *, long ac, t_atom *av);

void buffer_free(buffer_obj *b)
{
    if (b->name) {
        t_symbol *name = b->name;
        {
            Names &n = names();
            std::lock_guard<std::mutex> lock(n.mutex);
            auto it = n.buffers.find(name);
            // The entry may be gone after reset_buffers, or belong to a newer buffer~ of the same
            // name, which must keep it.
            if (it != n.buffers.end() && it->second == b)
                n.buffers.erase(it);
        }
        // References are cleared before the owners hear of it, so a lookup during the notification
        // already gives null. The name is dropped only after that.
        bind_refs(name, nullptr);
        notify_refs(name, gensym("globalsymbol_unbinding"), b);
        b->name = nullptr;
    }
    // the object's memory is kept (a block may still hold this pointer); its samples go once
    // no block holds them, or stay when one never gives them back
    if (acquire_exclusive(b)) {
        // Busy is left set on purpose of the state it marks: any later lock through an old pointer
        // is refused.
        delete[] b->st.samples.exchange(nullptr);
        b->st.frames.store(0);
    }
}

t_class *buffer_class()
{
    static t_class *c = [] {
        t_class *k = class_new("buffer~", reinterpret_cast<method>(buffer_new),
                               reinterpret_cast<method>(buffer_free), sizeof(buffer_obj), nullptr,
                               A_GIMME, 0);
        k->keep_memory = true;
        // "read" and "replace" share one handler, since both swap in the whole file with its own
        // length and channel count.
        class_addmethod(k, reinterpret_cast<method>(buffer_read), "read", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(buffer_read), "replace", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(buffer_sizeinsamps), "sizeinsamps", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(buffer_sr), "sr", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(buffer_dirty), "dirty", 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

void *buffer_new(t_symbol *, long ac, t_atom *av)
{
    auto *b = static_cast<buffer_obj *>(object_alloc(buffer_class()));
    if (!b)
        return nullptr;
    // The atomics are constructed in place, because the object comes from object_alloc and not
    // from a C++ new expression.
    new (&b->st) buffer_obj::State();
    b->st.samplerate.store(sys_getsr());
    b->name = nullptr;
    if (ac >= 1 && av[0].a_type == A_SYM && av[0].a_w.w_sym->s_name[0]) {
        t_symbol *name = av[0].a_w.w_sym;
        bool taken;
        {
            Names &n = names();
            std::lock_guard<std::mutex> lock(n.mutex);
            // Test and insertion happen under one lock, so two buffers can't both take the same
            // name.
            taken = n.buffers.count(name) != 0;
            if (!taken)
                n.buffers[name] = b;
        }
        // The buffer~ is still created but stays unnamed, so it sends no notifications and
        // buffer_free leaves the other buffer's entry alone.
        if (taken) {
            object_error(&b->ob, "the name \"%s\" is taken by another buffer~", name->s_name);
        } else {
            b->name = name;
            set_object_name(b, name->s_name);
            bind_refs(name, b);
        }
    }
    if (ac >= 2)
        buffer_read(b, gensym("read"), ac - 1, av + 1);
    // Sent last, so owners told of the new name find a file given in the arguments already loaded.
    if (b->name)
        notify_refs(b->name, gensym("globalsymbol_binding"), b);
    return b;
}

// Taken out under the mutex so that bind_refs and later notifications no longer meet this
// reference.
void buffer_ref_free(buffer_ref *r)
{
    Names &n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.refs.erase(r);
}

t_class *ref_class()
{
    static t_class *c = internal_class("buffer_ref", sizeof(buffer_ref),
                                       reinterpret_cast<method>(buffer_ref_free));
    return c;
}

} // namespace

void set_threaded(bool threaded) { g_threaded.store(threaded); }

// A negative count with no resize refusal removes the entry. Once the last one is gone, any turns
// false and locks skip the mutex again.
void refuse_buffer(t_symbol *name, int locks_before_refusal, bool refuse_resize)
{
    Refusals &r = refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (locks_before_refusal < 0 && !refuse_resize)
        r.by_name.erase(name);
    else
        r.by_name[name] = {locks_before_refusal, refuse_resize};
    r.any.store(!r.by_name.empty());
}

// Gives 0 both for an unknown name and for a buffer~ that was never marked dirty.
long buffer_dirty_marks(t_symbol *name)
{
    Names &n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto it = n.buffers.find(name);
    return it == n.buffers.end() ? 0 : it->second->st.dirty_marks.load();
}

long long buffer_locks_held() { return g_locks_held.load(); }

// Forgets names, references and refusals but frees no objects; buffer_free and buffer_ref_free
// cope with entries that are already gone.
void reset_buffers()
{
    {
        Names &n = names();
        std::lock_guard<std::mutex> lock(n.mutex);
        n.buffers.clear();
        n.refs.clear();
    }
    Refusals &r = refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.by_name.clear();
    r.any.store(false);
}

namespace {
// buffer~ is there before any external asks for it
const bool g_buffer_class_registered = (buffer_class(), true);
} // namespace

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_buffer_ref *buffer_ref_new(t_object *owner, t_symbol *name)
{
    auto *r = static_cast<buffer_ref *>(object_alloc(ref_class()));
    if (!r)
        return nullptr;
    new (&r->bound) std::atomic<buffer_obj *>(nullptr);
    r->owner = owner;
    r->name = nullptr;
    {
        Names &n = names();
        std::lock_guard<std::mutex> lock(n.mutex);
        n.refs.insert(r);
    }
    // Called after the mutex is released, because buffer_ref_set locks it again. Until then the
    // name is null, so no binding matches the half-built reference.
    buffer_ref_set(r, name);
    return r;
}

void buffer_ref_set(t_buffer_ref *r, t_symbol *name)
{
    if (!r)
        return;
    Names &n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    // Name and bound pointer change under one lock, so a bind_refs running at the same time can't
    // leave the reference on the old name's buffer. A null name unbinds it.
    r->name = name;
    auto it = name ? n.buffers.find(name) : n.buffers.end();
    r->bound.store(it == n.buffers.end() ? nullptr : it->second);
}

t_buffer_obj *buffer_ref_getobject(t_buffer_ref *r) { return r ? r->bound.load() : nullptr; }

long buffer_ref_exists(t_buffer_ref *r) { return buffer_ref_getobject(r) != nullptr; }

t_max_err buffer_ref_notify(t_buffer_ref *r, t_symbol *, t_symbol *, void *, void *)
{
    // references are re-pointed when a name is bound or unbound, before owners are told
    return r ? MAX_ERR_NONE : MAX_ERR_INVALID_PTR;
}

// Returns null when the buffer is refused, busy or without samples. Only a result that is not null
// counts as a lock and must be given back with buffer_unlocksamples.
float *buffer_locksamples(t_buffer_obj *b)
{
    if (!b || refused(b, false))
        return nullptr;
    // count in, then look: a replacement marks busy, then waits for the count to drop; the
    // first look keeps readers that would fail anyway from holding the count up meanwhile
    if (b->st.busy.load())
        return nullptr;
    b->st.users.fetch_add(1);
    // The second look at busy is the one that counts: a writer may have set it between the first
    // look and the increment. In that case the count is taken back just below.
    float *s = b->st.busy.load() ? nullptr : b->st.samples.load();
    if (!s)
        b->st.users.fetch_sub(1);
    else
        g_locks_held.fetch_add(1);
    return s;
}

void buffer_unlocksamples(t_buffer_obj *b)
{
    if (!b)
        return;
    int n = b->st.users.load();
    // Lowers the count only while it is above zero, so an unlock without a lock changes nothing. A
    // failed exchange reloads n and tries again; n is still positive afterwards only if this call
    // did the decrement.
    while (n > 0 && !b->st.users.compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0)
        g_locks_held.fetch_sub(1);
}

t_atom_long buffer_getframecount(t_buffer_obj *b) { return b ? b->st.frames.load() : 0; }
t_atom_long buffer_getchannelcount(t_buffer_obj *b) { return b ? b->st.channels.load() : 0; }
t_atom_float buffer_getsamplerate(t_buffer_obj *b) { return b ? b->st.samplerate.load() : 0; }

// Takes no lock, so b_samples is valid only until the next replacement; code reading samples
// alongside one needs buffer_locksamples. b_size counts single samples, not bytes: 100 frames of 2
// channels give 200.
t_max_err buffer_getinfo(t_buffer_obj *b, t_buffer_info *info)
{
    if (!b || !info)
        return MAX_ERR_INVALID_PTR;
    info->b_name = b->name ? b->name : gensym("");
    info->b_samples = b->st.samples.load();
    info->b_frames = b->st.frames.load();
    info->b_nchans = b->st.channels.load();
    info->b_size = info->b_frames * info->b_nchans;
    info->b_sr = b->st.samplerate.load();
    return MAX_ERR_NONE;
}

} // extern "C"
