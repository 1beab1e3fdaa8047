// The host's run: set-up from the score, then the block loop in one thread or in three.
#include "Host.h"

#include "Pfft.h"
#include "SoundWriter.h"
#include "Storm.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <ostream>
#include <thread>

namespace qlnhost {

struct Host::Output {
    std::string id;
    void *object = nullptr;
    int channels = 0;
    SoundWriter writer;
    std::vector<double> zeros;
    // One pointer for each channel, all to the same zeros, ready to be written in place of the
    // object's signals.
    std::vector<double *> silence;
};

struct Host::PfftRun {
    // Points into the host's score, so the list of pfft~ declarations must not change while the
    // host runs.
    const PfftDecl *decl;
    std::unique_ptr<Pfft> pfft;
    void *x = nullptr;
    std::vector<double> input; // the buffer~'s first channel, read at DSP start
    size_t next = 0;           // the next frame's first sample
    // Stays null unless the score writes this object to a file. The Output itself is owned by
    // outputs_.
    Output *output = nullptr;
    std::vector<double *> column; // the object's outlet 0 in the chain of the current DSP run
};

namespace {

std::string stamp(double ms)
{
    char b[32];
    // Pads the number to ten characters so that console lines align: 12.5 becomes four spaces and
    // "12.500".
    std::snprintf(b, sizeof b, "%10.3f ms  ", ms);
    return b;
}

const char *level_text(qlnmax::Level l)
{
    return l == qlnmax::Level::Bug       ? "bug: "
           : l == qlnmax::Level::Error   ? "error: "
           : l == qlnmax::Level::Warning ? "warning: "
                                         : "";
}

constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// a message of the score sent from the scheduler
void Host::interrupt_message(Interrupt *i, t_symbol *, long, t_atom *) { i->host->send(*i->event); }

// Runs as a scheduler task and looks its target up at that moment. The lock covers just the
// lookup, because the message may do anything, including a call that needs the lock again. The
// object cannot be freed by a score event meanwhile, as those wait until the scheduler is held.
void Host::send(const Event &e)
{
    void *x = nullptr;
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        auto it = objects_.find(e.target);
        if (it != objects_.end())
            x = it->second;
    }
    qlnmax::Context ctx(qlnmax::Role::Scheduler, e.time, e.origin);
    if (!x) {
        fault(e.origin + ": no object \"" + e.target + "\" at this time");
        return;
    }
    object_method_typed(x, e.selector, long(e.atoms.size()), const_cast<t_atom *>(e.atoms.data()), nullptr);
}

Host::Host(Score score, HostOptions options) : score_(std::move(score)), options_(options) {}

// The listeners capture this host, so they must not outlive it, even if run was never finished.
Host::~Host() { qlnmax::set_listener({}); }

// Marks the run as failed without stopping it. The lock is needed because send faults on the
// scheduler thread while deliver may fault on the main thread.
void Host::fault(const std::string &text)
{
    std::lock_guard<std::mutex> lock(faults_mutex_);
    report_.ok = false;
    report_.faults.push_back(text);
    if (options_.errors)
        *options_.errors << "qlnhost: " << text << std::endl;
}

// Counts samples from the start of the current time segment to until_ms. At 44100 Hz with base 0,
// a limit of 1000 ms is 44100 frames; after 689 blocks of 64, which is 44096, 4 are left, and the
// last block is cut to that.
long long Host::Clock::frames_left(double until_ms) const
{
    return std::llround((until_ms - base_ms) * samplerate / 1000.0) - blocks * vectorsize;
}

bool Host::exclusive(const Event &e)
{
    // Max runs no perform routine and no scheduler task while DSP is rebuilt or an object freed;
    // a mute waits for the block to end, so the perform routine reads its flag unchanged
    return e.kind == Event::Kind::Free || e.kind == Event::Kind::DspOn || e.kind == Event::Kind::DspOff ||
           e.kind == Event::Kind::Mute || e.kind == Event::Kind::Unmute;
}

// The order matters: objects exist before storms and outputs look them up, storms are added before
// the events are measured and pointed to, and DSP starts last. Returns false if an output cannot
// be written.
bool Host::setup()
{
    qlnmax::reset();
    qlnmax::set_threaded(options_.threaded);
    for (const auto &d : score_.external_folders)
        qlnmax::add_external_folder(d);
    for (const auto &d : score_.search_folders)
        qlnmax::add_search_folder(d);
    qlnmax::set_samplerate(score_.samplerate);
    // A NaN stands for a score without an end time, and the option's time limit applies instead.
    limit_ms_ = std::isnan(score_.until) ? options_.time_limit_ms : score_.until;
    clock_.samplerate = score_.samplerate;
    clock_.vectorsize = score_.vectorsize;

    qlnmax::Listener l;
    l.post = [this](const qlnmax::PostRecord &r) {
        if (options_.console) {
            *options_.console << stamp(r.time) << r.object_name << (r.object_name.empty() ? "" : ": ")
                              << level_text(r.level) << r.text;
            if (!r.origin.empty())
                *options_.console << "   (" << r.origin << ")";
            *options_.console << '\n';
        }
        report_.posts.push_back(r);
    };
    l.outlet = [this](const qlnmax::OutletRecord &r) {
        if (options_.console)
            *options_.console << stamp(r.time) << r.object_name << " outlet " << r.outlet << ": "
                              << qlnmax::atoms_text(r.selector, r.atoms) << '\n';
        report_.outlets.push_back(r);
        // Both the selector and the object must match. The flag is atomic because the block loop
        // reads it, perhaps in another thread, and stops before its next block.
        if (score_.marker && r.selector == score_.marker && r.object_name == score_.marker_id)
            marker_seen_.store(true);
    };
    l.activity = [this] {
        // Empty except while run_threaded is at work, so in the single-threaded loop activity
        // wakes nobody.
        if (wake_)
            wake_();
    };
    qlnmax::set_listener(l);

    for (const BufferDecl &b : score_.buffers)
        if (!(b.time > 0)) {
            qlnmax::Context ctx(qlnmax::Role::Main, 0, b.origin);
            make(b);
        }
    for (const PfftDecl &d : score_.pffts) {
        qlnmax::Context ctx(qlnmax::Role::Main, 0, d.origin);
        make(d);
    }
    for (const ObjectDecl &o : score_.objects)
        if (!(o.time > 0) && !o.in_pfft) {
            qlnmax::Context ctx(qlnmax::Role::Main, 0, o.origin);
            make(o);
        }
    for (const StormDecl &d : score_.storms) {
        auto it = objects_.find(d.id);
        if (it == objects_.end()) {
            fault(d.origin + ": no storm: \"" + d.id + "\" was not created");
            continue;
        }
        // Storms are built from the messages and attributes the object's class really has, so the
        // object must have been created by now.
        t_class *c = static_cast<t_object *>(it->second)->o_class;
        add_storm(score_, d, limit_ms_, qlnmax::class_messages(c), qlnmax::class_attributes(c));
    }
    long widest = score_.vectorsize; // the silence and the writers serve every vector size
    for (const Event &e : score_.events)
        widest = std::max(widest, e.vectorsize);
    bool outputs_ok = true;
    for (const OutputDecl &d : score_.outputs) {
        auto it = objects_.find(d.id);
        if (it == objects_.end()) {
            fault(d.origin + ": no output: \"" + d.id + "\" was not created");
            // The loop goes on after a fault, so one run reports every output that cannot be
            // written before setup gives up.
            outputs_ok = false;
            continue;
        }
        auto out = std::make_unique<Output>();
        out->id = d.id;
        out->object = it->second;
        out->channels = qlnmax::signal_outlet_count(it->second);
        if (out->channels < 1) {
            fault(d.origin + ": \"" + d.id + "\" has no signal outlet to write");
            outputs_ok = false;
            continue;
        }
        std::string why;
        PfftRun *in_pfft = nullptr;
        for (auto &p : pffts_)
            if (p->x == it->second)
                in_pfft = p.get();
        // a pfft~'s object gives one value a frame: a sound at the hop rate
        const double rate = in_pfft ? score_.samplerate / in_pfft->pfft->hop() : score_.samplerate;
        if (!out->writer.open(d.file, in_pfft ? 1 : out->channels, rate, widest, why)) {
            fault(d.origin + ": " + why);
            outputs_ok = false;
            continue;
        }
        out->zeros.assign(size_t(widest), 0.0);
        out->silence.assign(size_t(out->channels), out->zeros.data());
        // Marks the output as written by pfft_frames; block() then leaves it out.
        if (in_pfft)
            in_pfft->output = out.get();
        outputs_.push_back(std::move(out));
    }
    if (!outputs_ok)
        return false;
    // messages at interrupt level are scheduler tasks from the start, due at their time; the
    // object is looked up when the task runs, as it may be made or freed before
    interrupts_.reserve(score_.events.size());
    for (const Event &e : score_.events)
        if (e.kind == Event::Kind::Interrupt) {
            interrupts_.push_back({this, &e});
            qlnmax::Context ctx(qlnmax::Role::Main, 0, e.origin);
            // No atoms are passed, because send takes them from the event. The selector is given
            // so that the scheduler's log shows it.
            schedule_delay(&interrupts_.back(), (method)interrupt_message, e.time, e.selector, 0, nullptr);
        }
    qlnmax::Context ctx(qlnmax::Role::Main, 0, "dsp");
    dsp(true, score_.samplerate, score_.vectorsize);
    return true;
}

void Host::make(const BufferDecl &b)
{
    t_atom args[2];
    atom_setsym(&args[0], gensym(b.name.c_str()));
    atom_setsym(&args[1], gensym(b.file.c_str()));
    void *x = object_new_typed(gensym("box"), gensym("buffer~"), b.file.empty() ? 1 : 2, args);
    if (!x) {
        fault(b.origin + ": cannot make buffer~ " + b.name);
        // Remembered so that deliver can say that the creation failed, instead of just reporting a
        // missing object.
        failed_[b.name] = b.origin;
        return;
    }
    std::lock_guard<std::mutex> lock(objects_mutex_);
    objects_[b.name] = x;
}

// Loads the class, constructs the object and enters it under its id. A failure at either step
// leaves a fault and an entry in failed_, and the run continues without the object.
void Host::make(const ObjectDecl &o)
{
    std::string why;
    t_symbol *cls = gensym(o.classname.c_str());
    void *x = nullptr;
    if (!qlnmax::load_class(cls, &why)) {
        fault(o.origin + ": no class \"" + o.classname + "\": " + why);
    } else {
        qlnmax::name_next_object(o.id);
        x = object_new_typed(gensym("box"), cls, long(o.args.size()), const_cast<t_atom *>(o.args.data()));
        // Withdrawn before the result is checked, so that a failed creation does not leave the id
        // to the next object.
        qlnmax::name_next_object({});
        if (!x)
            fault(o.origin + ": " + o.classname + " could not be created with these arguments");
    }
    if (!x) {
        failed_[o.id] = o.origin;
        return;
    }
    qlnmax::set_object_name(x, o.id);
    std::lock_guard<std::mutex> lock(objects_mutex_);
    objects_[o.id] = x;
}

// Makes the object inside a Pfft of its own and connects its signal inlets to the declared feeds.
// The object is entered in objects_ like the others, so messages reach it by id, but it belongs to
// the Pfft.
void Host::make(const PfftDecl &d)
{
    std::string why;
    t_symbol *cls = gensym(d.classname.c_str());
    if (!qlnmax::load_class(cls, &why)) {
        fault(d.origin + ": no class \"" + d.classname + "\": " + why);
        failed_[d.id] = d.origin;
        return;
    }
    auto run = std::make_unique<PfftRun>();
    run->decl = &d;
    run->pfft = std::make_unique<Pfft>(d.fftsize, d.overlap);
    qlnmax::name_next_object(d.id);
    run->x = run->pfft->make(cls);
    qlnmax::name_next_object({});
    if (!run->x) {
        fault(d.origin + ": " + d.classname + " could not be created in the pfft~");
        failed_[d.id] = d.origin;
        return;
    }
    qlnmax::set_object_name(run->x, d.id);
    const int inlets = int(qlnmax::is_signal_object(run->x) ? static_cast<t_pxobject *>(run->x)->z_in : 0);
    for (size_t i = 0; i < d.feeds.size(); ++i) {
        // One fault for the first feed beyond the inlets, then the loop stops; the object is kept
        // with the feeds connected so far. An object without signal inlets fails at feed 0.
        if (int(i) >= inlets) {
            fault(d.origin + ": " + d.classname + " has no signal inlet " + std::to_string(i));
            break;
        }
        const std::string &f = d.feeds[i];
        // A "-" leaves the inlet unconnected. A feed that is neither "real" nor "imag" is taken as
        // the amplitude.
        if (f != "-")
            run->pfft->connect(run->x, int(i), f == "real"   ? Pfft::Feed::Real
                                               : f == "imag" ? Pfft::Feed::Imaginary
                                                             : Pfft::Feed::Amplitude);
    }
    {
        std::lock_guard<std::mutex> lock(objects_mutex_);
        objects_[d.id] = run->x;
    }
    pffts_.push_back(std::move(run));
}

void Host::pfft_frames(long frames)
{
    for (auto &p : pffts_) {
        const size_t n = size_t(p->pfft->fftsize());
        // A frame runs once the sound written, with this block, covers its last sample. In the
        // first segment, with an fftsize of 1024, a hop of 256 and vectors of 64, that is at the
        // 16th block and then at every 4th. A large vector can complete several frames, hence the
        // loop. A frame that would reach past the end of the input is not run.
        while (p->pfft->chain() && p->next + n <= size_t(frames_written_ + frames) && p->next + n <= p->input.size()) {
            p->pfft->frame(p->input.data() + p->next);
            p->next += size_t(p->pfft->hop());
            if (p->output && !p->column.empty())
                p->output->writer.write(p->column, 1);
        }
    }
}

// Ends the current time segment and, if on, starts a new one with a freshly built chain. A rate or
// vector size of 0 keeps the current one. In threaded runs the other threads must be held, since
// the clock and the chain change without a lock here.
void Host::dsp(bool on, double samplerate, long vectorsize)
{
    // a new time segment from here, at the new rate and vector size
    clock_.base_ms = clock_.now();
    clock_.blocks = 0;
    if (samplerate > 0)
        clock_.samplerate = samplerate;
    if (vectorsize > 0)
        clock_.vectorsize = vectorsize;
    chain_.reset();
    for (auto &p : pffts_)
        p->pfft->stop();
    if (!on)
        return;
    // in the caller's context: the main thread, at the time of the DSP start
    qlnmax::DspSetup setup;
    setup.bits32 = score_.bits32;
    for (auto &p : pffts_)
        setup.excluded.push_back(p->x); // run by their pfft~, frame by frame
    chain_ = std::make_unique<qlnmax::DspChain>(clock_.samplerate, clock_.vectorsize, setup);
    for (auto &p : pffts_) {
        p->input.clear();
        p->next = 0;
        // The buffer is copied at each DSP start, so later changes to it are not heard until the
        // next one. A missing buffer leaves the input empty and no frame runs.
        t_buffer_ref *ref = buffer_ref_new(nullptr, gensym(p->decl->buffer.c_str()));
        if (t_buffer_obj *b = buffer_ref_getobject(ref)) {
            const long long frames = buffer_getframecount(b), chans = buffer_getchannelcount(b);
            if (const float *v = buffer_locksamples(b)) {
                for (long long i = 0; i < frames; ++i)
                    p->input.push_back(double(v[i * chans]));
                buffer_unlocksamples(b);
            }
        }
        object_free(ref);
        if (!p->pfft->start(clock_.samplerate, score_.bits32))
            fault(p->decl->origin + ": the pfft~ could not plan its transform");
        const auto &out = p->pfft->outputs(p->x);
        // Takes the pointer for outlet 0, or none if there are no outputs. It belongs to the chain
        // just started, so it has to be fetched again at every start.
        p->column.assign(out.begin(), out.begin() + (out.empty() ? 0 : 1));
    }
}

// Carries out one event in the main role at the event's own time, even if the clock has moved past
// it. Events that are not of a special kind are sent as a message to their target.
void Host::deliver(const Event &e)
{
    qlnmax::Context ctx(qlnmax::Role::Main, e.time, e.origin);
    if (e.kind == Event::Kind::DspOn || e.kind == Event::Kind::DspOff) {
        dsp(e.kind == Event::Kind::DspOn, e.samplerate, e.vectorsize);
        return;
    }
    if (e.kind == Event::Kind::Interrupt)
        return; // scheduled at set-up
    if (e.kind == Event::Kind::MakeBuffer) {
        make(score_.buffers[e.decl]);
        return;
    }
    if (e.kind == Event::Kind::MakeObject) {
        make(score_.objects[e.decl]); // a signal object joins DSP at the next DSP start
        return;
    }
    // Read without the lock because objects_ is changed on this same thread. The changes take the
    // lock, as send and object() may be reading from elsewhere.
    auto it = objects_.find(e.target);
    if (it == objects_.end()) {
        auto f = failed_.find(e.target);
        fault(e.origin + ": no object \"" + e.target + "\"" +
              (f != failed_.end() ? " (its creation at " + f->second + " failed)" : " at this time"));
        return;
    }
    if (e.kind == Event::Kind::Mute || e.kind == Event::Kind::Unmute) {
        if (!qlnmax::is_signal_object(it->second))
            fault(e.origin + ": \"" + e.target + "\" is not a signal object");
        else
            static_cast<t_pxobject *>(it->second)->z_disabled = e.kind == Event::Kind::Mute;
        return;
    }
    // The chain and the outputs must let go of the object before it is freed, or the next block
    // would still use it. An object inside a pfft~ is refused, because its Pfft frees it.
    if (e.kind == Event::Kind::Free) {
        for (auto &p : pffts_)
            if (p->x == it->second) {
                fault(e.origin + ": \"" + e.target + "\" belongs to its pfft~ and is freed with it");
                return;
            }
        if (chain_)
            chain_->forget(it->second);
        for (auto &o : outputs_)
            if (o->object == it->second)
                o->object = nullptr; // writes silence from now on
        // Copied first, because erasing the entry invalidates the iterator.
        void *x = it->second;
        {
            std::lock_guard<std::mutex> lock(objects_mutex_);
            objects_.erase(it);
        }
        object_free(x);
        return;
    }
    object_method_typed(it->second, e.selector, long(e.atoms.size()), const_cast<t_atom *>(e.atoms.data()), nullptr);
}

// Runs one vector and writes its first frames samples; the chain takes no count, so a short last
// block still computes a full vector.
void Host::block(double now, long frames)
{
    if (chain_) {
        qlnmax::Context ctx(qlnmax::Role::Audio, now);
        chain_->run();
    }
    pfft_frames(frames);
    for (auto &o : outputs_) {
        if (std::any_of(pffts_.begin(), pffts_.end(), [&](const auto &p) { return p->output == o.get(); }))
            continue; // written frame by frame
        const std::vector<double *> *v = &o->silence;
        // Silence is written while DSP is off, after the object was freed, or when the chain does
        // not give the number of channels the file was opened with. The file thus keeps its timing
        // through all of these.
        if (chain_ && o->object && int(chain_->outputs(o->object).size()) == o->channels) {
            v = &chain_->outputs(o->object);
            for (const double *c : *v)
                for (long i = 0; i < frames; ++i)
                    report_.nonfinite += !std::isfinite(c[i]);
        }
        o->writer.write(*v, frames); // a failed write is reported once, by close()
    }
    // Advanced last, since pfft_frames adds this block's frames to the old total.
    frames_written_ += frames;
}

// One turn is: messages that are due, qelems, a block, due tasks, qelems again. Messages take
// effect between blocks: with vectors of 64 at 44100 Hz, about 1.451 ms, one at 2 ms is delivered
// after the second block, at 2.902 ms.
void Host::run_single()
{
    const auto &events = score_.events;
    size_t next = 0;
    for (;;) {
        double now = clock_.now();
        while (next < events.size() && events[next].time <= now)
            deliver(events[next++]);
        now = clock_.now();
        qlnmax::run_qelems(now);
        const long long left = clock_.frames_left(limit_ms_);
        // Tested after the messages and qelems, so those due at the end time are still handled.
        if (marker_seen_.load() || left <= 0)
            break;
        block(now, long(std::min<long long>(clock_.vectorsize, left)));
        ++clock_.blocks;
        now = clock_.reached(limit_ms_);
        qlnmax::run_due_tasks(now);
        qlnmax::run_qelems(now);
    }
}

struct Host::Threads {
    std::mutex m;
    std::condition_variable cv;
    // Unlike the clock's count, this one is not set back at a DSP start, so a waiting thread can
    // compare it to see whether a block has run.
    long long blocks = 0; // blocks run since the start, all segments
    unsigned long long activity = 0;
    double main_next_due = kInf;
    double main_turn = 0; // logical time of the main thread's last qelem turn
    // The main thread asks with this flag. The other two answer with their paused flags, or have
    // set their done flags if they have ended.
    bool pause_request = false;
    bool audio_paused = false;
    bool sched_paused = false;
    bool audio_done = false;
    bool sched_done = false;
};

void Host::run_threaded()
{
    Threads t;
    const auto &events = score_.events;
    // clock_ is read and advanced under t.m; the main thread changes it only while audio and
    // scheduler are held
    auto slack = [this] {
        // how far audio may run past a message that is due but not yet delivered: a few
        // vectors, as a sound card's buffers would let it
        return 8.0 * double(clock_.vectorsize) * 1000.0 / clock_.samplerate;
    };
    {
        std::lock_guard<std::mutex> lock(t.m);
        t.main_next_due = events.empty() ? kInf : events[0].time;
    }
    // set before the threads start and cleared after they end, so no thread sees it change
    wake_ = [&t] {
        // Every callback that may queue work can end up here, so no thread may hold t.m while it
        // runs one. That is why the loops below unlock around block, run_due_tasks, run_qelems and
        // deliver.
        std::lock_guard<std::mutex> lock(t.m);
        ++t.activity;
        t.cv.notify_all();
    };
    // audio and scheduler stop here while the main thread does what excludes them
    auto hold = [&t](std::unique_lock<std::mutex> &lk, bool &paused) {
        // Returns true if it had to wait, and the caller then starts its turn over, because the
        // clock and the chain may be different after a hold.
        if (!t.pause_request)
            return false;
        paused = true;
        t.cv.notify_all();
        t.cv.wait(lk, [&] { return !t.pause_request; });
        paused = false;
        return true;
    };

    std::thread audio([&] {
        std::unique_lock<std::mutex> lk(t.m);
        for (;;) {
            if (hold(lk, t.audio_paused))
                continue;
            // as with a sound card, the main thread and the scheduler get their turns: audio
            // waits for a message that is due, for qelems that wait longer than the slack, and
            // for scheduler tasks due longer ago than that
            const double now = clock_.now();
            // The comparisons use logical time, so a slow main thread or scheduler holds audio
            // back instead of falling behind it.
            if (now > t.main_next_due + slack() || (now > t.main_turn + slack() && qlnmax::qelems_pending()) ||
                now > qlnmax::next_task_time() + slack()) {
                t.cv.notify_all();
                // No condition is given: whatever the wake-up, the loop goes back and tests
                // everything again, pause requests included. The others are notified first, as
                // they may be asleep with the work audio is waiting for.
                t.cv.wait(lk);
                continue;
            }
            const long long left = clock_.frames_left(limit_ms_);
            if (left <= 0 || marker_seen_.load())
                break;
            const long frames = long(std::min<long long>(clock_.vectorsize, left));
            lk.unlock();
            block(now, frames);
            lk.lock();
            ++clock_.blocks;
            ++t.blocks;
            // Only a message or a task that fell due wakes the others: as in Max, the main thread
            // does not wake for every vector, whose switches would count as its time.
            const double reached = clock_.now();
            if (reached >= t.main_next_due || reached >= qlnmax::next_task_time())
                t.cv.notify_all();
        }
        // Counts as paused from here on, so a pause request cannot wait for a thread that has
        // ended.
        t.audio_done = true;
        t.cv.notify_all();
    });

    std::thread sched([&] {
        std::unique_lock<std::mutex> lk(t.m);
        long long seen_blocks = -1;
        unsigned long long seen_activity = 0;
        for (;;) {
            if (hold(lk, t.sched_paused))
                continue;
            const double now = clock_.now();
            // Comes before the test for the end, so tasks already due are run before the thread
            // stops.
            if (qlnmax::next_task_time() <= now) {
                lk.unlock();
                qlnmax::run_due_tasks(now);
                lk.lock();
                t.cv.notify_all(); // audio may wait for these
                continue;
            }
            if (t.audio_done)
                break;
            seen_blocks = t.blocks;
            seen_activity = t.activity;
            // The values seen were copied under the same lock, so a block or activity that came
            // before the wait cannot be missed.
            t.cv.wait(lk, [&] {
                return t.blocks != seen_blocks || t.activity != seen_activity || t.pause_request || t.audio_done;
            });
        }
        t.sched_done = true;
        t.cv.notify_all();
    });

    // the main thread: messages at their time, qelems whenever set
    {
        std::unique_lock<std::mutex> lk(t.m);
        size_t next = 0;
        // Differs from the initial count of 0, so the first pass runs the qelems and deferred
        // calls queued during setup, when wake_ was not yet in place.
        unsigned long long seen_activity = ~0ull;
        long long seen_blocks = -1;
        for (;;) {
            if (next < events.size() && events[next].time <= clock_.now()) {
                const Event &e = events[next++];
                if (exclusive(e)) {
                    t.pause_request = true;
                    t.cv.notify_all();
                    // An exclusive event waits until both other threads are parked or finished.
                    // They test for the request at the start of a turn, so a running block or task
                    // is completed first.
                    t.cv.wait(lk, [&] {
                        return (t.audio_paused || t.audio_done) && (t.sched_paused || t.sched_done);
                    });
                    lk.unlock();
                    deliver(e);
                    lk.lock();
                    t.pause_request = false;
                } else {
                    lk.unlock();
                    deliver(e);
                    lk.lock();
                }
                // Moved on after the delivery, not before, so audio cannot run more than the slack
                // past a message still being handled.
                t.main_next_due = next < events.size() ? events[next].time : kInf;
                t.cv.notify_all();
                continue;
            }
            if (t.activity != seen_activity) {
                // Noted before the qelems run, so activity during that run differs from it and
                // brings another turn.
                seen_activity = t.activity;
                const double now = clock_.now();
                lk.unlock();
                qlnmax::run_qelems(now);
                lk.lock();
                t.main_turn = now;
                t.cv.notify_all();
                continue;
            }
            // Reached when no message is due and no new activity is seen, so work that is already
            // waiting comes before the end.
            if (t.audio_done)
                break;
            seen_blocks = t.blocks;
            t.cv.wait(lk, [&] {
                return t.blocks != seen_blocks || t.activity != seen_activity || t.audio_done;
            });
        }
    }
    audio.join();
    sched.join();
    wake_ = nullptr;
    const double end = clock_.reached(limit_ms_);
    // Catches what the last block made due and what the tasks queue in turn. Both threads have
    // been joined, so this runs alone.
    qlnmax::run_due_tasks(end);
    qlnmax::run_qelems(end);
}

RunReport Host::run()
{
    // finish runs even if setup failed, so that what was made is freed and the report is filled
    // in.
    if ((started_ = setup())) {
        if (options_.threaded)
            run_threaded();
        else
            run_single();
    }
    finish();
    return report_;
}

// Gives null for an id that is unknown, freed or not yet made.
void *Host::object(const std::string &id)
{
    std::lock_guard<std::mutex> lock(objects_mutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

// Runs the at_end callback while the objects still exist, then reads the log and the counts, and
// only then starts freeing. The log has to be copied before the reset at the end.
void Host::finish()
{
    if (started_ && options_.at_end) {
        qlnmax::Context ctx(qlnmax::Role::Main, std::min(clock_.reached(limit_ms_), limit_ms_), "end");
        options_.at_end(*this);
    }
    report_.scheduled = qlnmax::scheduled_calls();
    report_.probe = qlnmax::probe_counts();
    report_.frames = frames_written_;
    report_.end_ms = std::min(clock_.reached(limit_ms_), limit_ms_);
    report_.marker_seen = marker_seen_.load();
    // A missing marker is a fault only if the run started; after a failed setup, that failure is
    // already reported.
    if (score_.marker && !report_.marker_seen && started_)
        fault(score_.marker_origin + ": \"" + score_.marker_id + "\" did not send \"" + score_.marker->s_name +
              "\" before " + std::to_string(report_.end_ms) + " ms");
    // The chain goes before the objects it runs, so it is never left with pointers to freed ones.
    chain_.reset();
    pffts_.clear(); // frees their objects before the reset frees the rest
    for (auto &o : outputs_) {
        std::string why;
        // Closing also brings out a write that failed during the run, which block() did not
        // report.
        if (!o->writer.close(why))
            fault(why);
    }
    {
        qlnmax::Context ctx(qlnmax::Role::Main, report_.end_ms, "end");
        qlnmax::reset(); // frees every object, as closing the patcher does
    }
    // The objects are gone after the reset, so these pointers must not be looked up again.
    objects_.clear();
    // Removed after the reset, so that what objects post while they are freed still reaches the
    // console.
    qlnmax::set_listener({});
}

} // namespace qlnhost
