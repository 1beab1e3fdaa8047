// The fake engine behind the Max layer's tests: every interface function the layer calls,
// recording its arguments, with handles that stay poisoned after qln_deinit.
#include "fake_engine.h"

#include "max/max_host.h"
#include "qln/core/qln_interface.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Handles hold a queue of interleaved samples: qln_process_f appends at the back, qln_getOutput_f
// takes from the front, and level() decides how many frames may be read. The scripting functions
// in fake_engine set shared state behind one mutex. Delay settings are copied into a handle when
// it is created, so they must be set before the init call, whereas errors, stalls and output
// limits act on handles that already exist. Calls are checked by usable() and logged by record(),
// which takes the mutex itself and so must be entered without it.
#define FAKE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FAKE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FAKE_POISON(p, n) ((void)(p), (void)(n))
#define FAKE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// The struct outlives qln_deinit, but its queue does not, which is why the queue is held by
// pointer: it can be freed while the struct stays behind as a poisoned marker. A held of -1 means
// that zeros are put in front of the first input.
struct QLN_handleS {
    unsigned magic;
    int channels;
    int window;
    int delay;
    std::deque<float> *queue; // interleaved frames in flight
    int held = 0;             // input frames still to take in before the first output
    int told = 0;             // the delay it reports
    int hidden = 0;           // frames at the queue's end that only more input pushes out
};

// The fake's own bookkeeping (its record, its queues, its lock) is not the player's: the
// audio-thread probe leaves out what a call does inside.
#define FAKE_CALL const qlnmax::ProbeExempt fake_call_exempt

namespace {

constexpr unsigned kLive = 0x51c0ffee, kDead = 0xdeadbeef;

// Shared by the test and the player's threads. The mutex guards the fields except dead_uses, which
// is atomic because it is read without the lock. A value of -1 in told_delay or output_limit means
// not set.
struct State {
    std::mutex m;
    std::vector<fake_engine::Call> calls;
    int fail_inits = 0;
    int fail_covers = 0;
    bool short_covers = false;
    std::string fail_text;
    std::string process_error;
    const void *failing = nullptr; // the one handle that fails; null: every one
    std::vector<int> required;
    size_t required_pos = 0;
    int delay = 0;
    bool stalled = false;
    bool hold_delay = false;
    bool hide_delay = false;
    bool keep_delay = false;
    int told_delay = -1;
    int output_limit = -1;
    std::string last_error;
    std::set<const QLN_handleS *> dead;
    int live = 0;
    std::atomic<int> dead_uses{0};
    std::function<void(const fake_engine::Call &)> hook;
    ~State()
    {
        // Poisoning is lifted before the memory goes back to the allocator. The queues were
        // already freed in qln_deinit.
        for (const QLN_handleS *h : dead) {
            FAKE_UNPOISON(const_cast<QLN_handleS *>(h), sizeof *h);
            delete h;
        }
    }
};

// Built on first use, which the language makes thread-safe and independent of the initialisation
// order of other files.
State &st()
{
    static State s;
    return s;
}

// The hook is copied under the lock and run after its release, on the calling thread. The mutex is
// not recursive, so a hook that calls calls() or an engine function would deadlock if it ran
// inside. It receives the local copy of the call, since the vector may reallocate meanwhile.
void record(const char *name, const QLN_handleS *h, std::vector<double> args)
{
    State &s = st();
    std::function<void(const fake_engine::Call &)> hook;
    fake_engine::Call call{name, std::move(args), h};
    {
        std::lock_guard<std::mutex> l(s.m);
        s.calls.push_back(call);
        hook = s.hook;
    }
    if (hook)
        hook(call);
}

// false for null; counts a use of a destroyed handle (which the poisoning also reports)
bool usable(const QLN_handleS *h)
{
    if (!h)
        return false;
    State &s = st();
    {
        std::lock_guard<std::mutex> l(s.m);
        // Looks the handle up by address before touching its memory, which is poisoned once
        // destroyed. Dead structs are not freed while tests run, so a new handle cannot get the
        // address of an old one.
        if (s.dead.count(h)) {
            ++s.dead_uses;
            return false;
        }
    }
    return h->magic == kLive;
}

// Logs the call first, even when the init is scripted to fail; such an entry keeps a null handle.
// It does not go through record(), so hooks do not run for inits.
QLN_handleS *make(const char *name, int channels, int window, std::vector<double> args)
{
    State &s = st();
    size_t at; // another thread may record calls before the handle is filled in
    {
        std::lock_guard<std::mutex> l(s.m);
        at = s.calls.size();
        s.calls.push_back({name, args, nullptr});
        if (s.fail_inits > 0) {
            --s.fail_inits;
            s.last_error = s.fail_text;
            return nullptr;
        }
    }
    auto *h = new QLN_handleS{kLive, channels, window, 0, new std::deque<float>()};
    std::lock_guard<std::mutex> l(s.m);
    h->delay = s.delay;
    // With a delay of 512, the default puts 512 zeros before the input. hold_delay instead
    // swallows the first 512 input frames and adds no zeros. keep_delay adds no zeros either, but
    // holds back the last 512 queued frames.
    h->held = s.hold_delay ? s.delay : s.keep_delay ? 0 : -1; // 0: no zeros to start with
    h->told = s.told_delay >= 0 ? s.told_delay : s.delay;
    // hide_delay keeps the starting zeros and also hides as many frames at the end: after a first
    // block of 64, only 64 of the 576 queued frames can be read. hold_delay overrides both hiding
    // modes.
    h->hidden = (s.hide_delay || s.keep_delay) && !s.hold_delay ? s.delay : 0;
    // reset() may have emptied the record between the two locks, leaving the index past the end.
    if (at < s.calls.size())
        s.calls[at].handle = h;
    ++s.live;
    return h;
}

} // namespace

namespace fake_engine {

// Restores the scripted defaults but leaves dead and live alone: destroyed handles must still be
// recognised, and handles still open remain counted across tests.
void reset()
{
    State &s = st();
    std::lock_guard<std::mutex> l(s.m);
    s.calls.clear();
    s.fail_inits = 0;
    s.fail_covers = 0;
    s.short_covers = false;
    s.fail_text.clear();
    s.process_error.clear();
    s.failing = nullptr;
    s.required.clear();
    s.required_pos = 0;
    s.delay = 0;
    s.stalled = false;
    s.hold_delay = false;
    s.hide_delay = false;
    s.keep_delay = false;
    s.told_delay = -1;
    s.output_limit = -1;
    s.last_error.clear();
    s.dead_uses = 0;
    s.hook = nullptr;
}

// The hook stays installed until it is replaced or reset() removes it.
void on_call(std::function<void(const Call &)> hook)
{
    std::lock_guard<std::mutex> l(st().m);
    st().hook = std::move(hook);
}

// Returns a copy made under the lock, so the caller can walk through it while other threads go on
// recording.
std::vector<Call> calls()
{
    std::lock_guard<std::mutex> l(st().m);
    return st().calls;
}

// Filters a snapshot and keeps the order of the calls; calls() does the locking, so this must not
// hold the mutex.
std::vector<Call> calls(const std::string &name)
{
    std::vector<Call> out;
    for (auto &c : calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

// The next count inits return null, each using up one failure; later ones succeed again.
void fail_inits(int count, const std::string &text)
{
    std::lock_guard<std::mutex> l(st().m);
    st().fail_inits = count;
    st().fail_text = text;
}

// Stays in force until an empty text or reset() clears it, unlike the counted failures of inits
// and covers.
void fail_process(const std::string &text, const void *only)
{
    std::lock_guard<std::mutex> l(st().m);
    st().process_error = text;
    st().failing = only;
}

// Counts are handed out one per query and the last one repeats: {3, 1} answers 3, 1, 1 and so on.
// The position is shared by the handles, not kept for each.
void script_required(std::vector<int> counts)
{
    std::lock_guard<std::mutex> l(st().m);
    st().required = std::move(counts);
    st().required_pos = 0;
}

void set_delay(int frames)
{
    std::lock_guard<std::mutex> l(st().m);
    st().delay = frames;
}

// Takes effect at the next qln_process_f, also for handles made earlier.
void stall(bool stalled)
{
    std::lock_guard<std::mutex> l(st().m);
    st().stalled = stalled;
}

void hide_delay(bool hide)
{
    std::lock_guard<std::mutex> l(st().m);
    st().hide_delay = hide;
}

// Changes only the figure a new handle reports, not how its queue behaves; a negative value
// reports the real delay.
void tell_delay(int frames)
{
    std::lock_guard<std::mutex> l(st().m);
    st().told_delay = frames;
}

void hold_delay(bool hold)
{
    std::lock_guard<std::mutex> l(st().m);
    st().hold_delay = hold;
}

void keep_delay(bool keep)
{
    std::lock_guard<std::mutex> l(st().m);
    st().keep_delay = keep;
}

void fail_covers(int count)
{
    std::lock_guard<std::mutex> l(st().m);
    st().fail_covers = count;
}

void short_covers(bool short_of)
{
    std::lock_guard<std::mutex> l(st().m);
    st().short_covers = short_of;
}

// Caps a single read; a negative value lifts the cap.
void limit_output(int frames)
{
    std::lock_guard<std::mutex> l(st().m);
    st().output_limit = frames;
}

int live_handles()
{
    std::lock_guard<std::mutex> l(st().m);
    return st().live;
}

int destroyed_handle_uses() { return st().dead_uses.load(); }

} // namespace fake_engine

extern "C" {

// Arguments are logged as doubles in parameter order, so tests can pick them by position.
QLN_handleS *qln_init_cf_transform_sr(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                      double maxTransposition, double oversamp, int outBufferFrames, int switches,
                                      int transpositionMode, int rate2IsOutputRate)
{
    return make("qln_init_cf_transform_sr", channels, windowSize,
                {double(channels), double(windowSize), double(fftOversampling), double(soundRate), double(rate2),
                 maxTransposition, oversamp, double(outBufferFrames), double(switches), double(transpositionMode),
                 double(rate2IsOutputRate)});
}

// The handle remembers window0 only, and that is what qln_getWindowSize answers for input 0.
QLN_handleS *qln_init_crossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                             double x0, double x1, double y0, double y1, double q, double crossExp,
                             int outBufferFrames, double phaseSync, int switches)
{
    return make("qln_init_crossX", channels, window0,
                {double(channels), double(window0), double(window1), double(fftOversampling), double(rate), oversamp,
                 x0, x1, y0, y1, q, crossExp, double(outBufferFrames), phaseSync, double(switches)});
}

QLN_handleS *qln_init_source_filter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                    double oversamp, FilterFeatureSelectorE selector,
                                    SourceRescalingParams const *source, EnvelopeParams const *filter,
                                    RescalingFactors const *factors, int outBufferFrames, int preroll)
{
    // The optional structs are appended only when given, so later positions shift: outBufferFrames
    // is at index 7 with none of them and at 19 with all three. It is second to last in either
    // case.
    std::vector<double> a{double(channels), double(sourceWindow), double(filterWindow), double(fftOversampling),
                          double(rate), oversamp, double(selector)};
    if (source)
        a.insert(a.end(), {double(source->mTrueEnvelope), source->mF0Max, source->mTEnvValue,
                           double(source->mLpcOrder), source->mRescale0, source->mRescale1});
    if (filter)
        a.insert(a.end(), {double(filter->mTrueEnvelope), filter->mF0Max, filter->mTEnvValue,
                           double(filter->mLpcOrder)});
    if (factors)
        a.insert(a.end(), {factors->mRescale0, factors->mRescale1});
    a.insert(a.end(), {double(outBufferFrames), double(preroll)});
    return make("qln_init_source_filter", channels, sourceWindow, a);
}

// Recording comes before the lock because record() locks too, and poisoning comes last because the
// lines above still write to the struct. A second deinit of the same handle stops at usable() and
// counts as a use of a dead handle. There is no FAKE_CALL here, so the audio-thread probe is not
// told to leave this call out.
void qln_deinit(QLN_handleS *h)
{
    if (!usable(h))
        return;
    record("qln_deinit", h, {});
    State &s = st();
    std::lock_guard<std::mutex> l(s.m);
    delete h->queue;
    h->queue = nullptr;
    h->magic = kDead;
    s.dead.insert(h);
    --s.live;
    FAKE_POISON(h, sizeof *h); // kept until the process ends: a later use is caught, not reused memory
}

int qln_getErrorMessage(char *buf, int len)
{
    FAKE_CALL;
    if (!buf || len < 1)
        return 1;
    std::lock_guard<std::mutex> l(st().m);
    std::strncpy(buf, st().last_error.c_str(), size_t(len) - 1);
    // strncpy adds no terminator when the text fills the space; a buffer of 8 thus carries at most
    // 7 characters.
    buf[len - 1] = '\0';
    return 1;
}

int qln_getRequiredSampleFrames(QLN_handleS *h, int input)
{
    FAKE_CALL;
    if (!usable(h) || input != 0)
        return 0;
    State &s = st();
    std::lock_guard<std::mutex> l(s.m);
    if (s.required.empty())
        return 0;
    int r = s.required[s.required_pos];
    if (s.required_pos + 1 < s.required.size())
        ++s.required_pos;
    return r;
}

// the frames a read may take: all but the hidden ones
static int level(const QLN_handleS *h)
{
    // The subtraction is done in int so that it can go below zero: 3 queued frames with 5 hidden
    // give 0, not a huge unsigned number.
    return std::max(0, int(h->queue->size() / size_t(h->channels)) - h->hidden);
}

// Returns -1 for a scripted error, which is tested first, 0 when stalled, and otherwise the frames
// now readable. In the first two cases the input is dropped, not queued.
int qln_process_f(QLN_handleS *h, float const *in, int frames)
{
    FAKE_CALL;
    if (!usable(h))
        return 0;
    State &s = st();
    {
        std::lock_guard<std::mutex> l(s.m);
        if (!s.process_error.empty() && (!s.failing || s.failing == h)) {
            s.last_error = s.process_error;
            return -1;
        }
        if (s.stalled)
            return 0;
    }
    if (h->held > 0 && in && frames > 0) {
        // Swallows input until the held count is used up; with 100 held, a block of 64 vanishes
        // and the next loses 36 and queues 28.
        int taken = std::min(frames, h->held);
        h->held -= taken;
        in += size_t(taken) * size_t(h->channels);
        frames -= taken;
    } else if (h->held < 0 && h->queue->empty()) {
        // held stays at -1, so a queue that has run empty, by reading or by qln_reset, gets its
        // zeros again at the next call.
        h->queue->assign(size_t(h->delay) * size_t(h->channels), 0.0f);
    }
    if (in && frames > 0)
        h->queue->insert(h->queue->end(), in, in + size_t(frames) * size_t(h->channels));
    return level(h);
}

int qln_getOBufSize(QLN_handleS *h)
{
    FAKE_CALL;
    return usable(h) ? level(h) : 0;
}

int qln_getOutput_f(QLN_handleS *h, float *out, int frames)
{
    FAKE_CALL;
    if (!usable(h) || !out || frames < 0)
        return 0;
    int limit;
    {
        std::lock_guard<std::mutex> l(st().m);
        limit = st().output_limit;
    }
    if (limit >= 0 && frames > limit)
        frames = limit;
    // Takes whole frames from the front, up to the smaller of the request and the readable level.
    // The caller must use the returned count, since the rest of out is not written.
    size_t n = size_t(std::min(level(h), frames)) * size_t(h->channels);
    std::copy(h->queue->begin(), h->queue->begin() + long(n), out);
    h->queue->erase(h->queue->begin(), h->queue->begin() + long(n));
    return int(n / size_t(h->channels));
}

int qln_getWindowSize(QLN_handleS *h, int input)
{
    FAKE_CALL;
    return usable(h) && input == 0 ? h->window : -1;
}

int qln_getDelay(QLN_handleS *h)
{
    FAKE_CALL;
    return usable(h) ? h->told : 0;
}

// The second argument is ignored: the maximum equals the reported delay.
int qln_getMaxDelay(QLN_handleS *h, double)
{
    FAKE_CALL;
    return usable(h) ? h->told : 0;
}

// Empties the queue but does not restore held, so input already swallowed is not asked for again.
void qln_reset(QLN_handleS *h)
{
    FAKE_CALL;
    if (usable(h)) {
        record("qln_reset", h, {});
        h->queue->clear();
    }
}

// The parameter list is passed in parentheses because it contains commas, and the trailing
// arguments become the logged values. A call on a null or destroyed handle is not logged.
#define FAKE_SETTER(name, params, ...)          \
    void name params                            \
    {                                           \
        FAKE_CALL;                              \
        if (usable(h))                          \
            record(#name, h, {__VA_ARGS__});    \
    }
// Integer orders are converted to double explicitly, because a braced list of doubles does not
// accept an int variable.
FAKE_SETTER(qln_set_transpose, (QLN_handleS * h, double c), c)
FAKE_SETTER(qln_set_transpose_keepenv, (QLN_handleS * h, double c), c)
FAKE_SETTER(qln_set_stretch, (QLN_handleS * h, double f), f)
FAKE_SETTER(qln_set_env_rescale, (QLN_handleS * h, double a, double b), a, b)
FAKE_SETTER(qln_set_filter_env_rescale, (QLN_handleS * h, double a, double b), a, b)
FAKE_SETTER(qln_set_f0max, (QLN_handleS * h, double f), f)
FAKE_SETTER(qln_set_tenv_filter_f0max, (QLN_handleS * h, double f), f)
FAKE_SETTER(qln_set_lpcorder, (QLN_handleS * h, int o), double(o))
FAKE_SETTER(qln_set_lpc_filter_order, (QLN_handleS * h, int o), double(o))
FAKE_SETTER(qln_setSNReMixVal, (QLN_handleS * h, double a, double b, double c), a, b, c)
FAKE_SETTER(qln_setTrReMixVal, (QLN_handleS * h, double a, double b, double c), a, b, c)
FAKE_SETTER(qln_set_crossx_params, (QLN_handleS * h, double a, double b, double c, double d, double e, double f),
            a, b, c, d, e, f)

// The pools a fake handle does not have: its use is checked and the range recorded, with the
// hook run while the cover is still under way; a failure asked for leaves no record.
int qln_cover_range(QLN_handleS *h, double stretchMin, double stretchMax, double centsMin, double centsMax)
{
    FAKE_CALL;
    if (!usable(h))
        return -1;
    {
        // The inner scope releases the mutex before record(), which locks it again and may run a
        // hook.
        std::lock_guard<std::mutex> l(st().m);
        if (st().fail_covers > 0) {
            --st().fail_covers;
            st().last_error = "qln_cover_range: out of memory";
            return -1;
        }
    }
    record("qln_cover_range", h, {stretchMin, stretchMax, centsMin, centsMax});
    std::lock_guard<std::mutex> l(st().m);
    // Returns 1 for a cover that fell short; the requested range has been logged all the same.
    return st().short_covers ? 1 : 0;
}

int qln_set_env_warp_array(QLN_handleS *h, int n, double const *from, double const *to)
{
    FAKE_CALL;
    if (!usable(h))
        return -1;
    // Logs the count, then the points as from and to pairs: from {0, 100} and to {0, 200} give 2,
    // 0, 0, 100, 200.
    std::vector<double> a{double(n)};
    for (int i = 0; i < n; ++i)
        a.insert(a.end(), {from[i], to[i]});
    record("qln_set_env_warp_array", h, a);
    return 0;
}

} // extern "C"
