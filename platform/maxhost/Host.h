// Runs a score the way Max runs a patcher: objects made in the main thread, DSP block by block,
// scheduler tasks at their logical time, qelems in the main thread; single-threaded and
// deterministic, or with main thread, scheduler and audio in threads of their own.
#pragma once

#include "Score.h"

#include "max/max_host.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qlnhost {

struct HostOptions {
    bool threaded = false;
    double time_limit_ms = 600000; // ends a run that waits for a marker that never comes
    std::ostream *console = nullptr; // posts and outlet messages as they come; null: silent
    std::ostream *errors = nullptr;  // the host's own faults; null: silent
    // Called once the run is over (audio and scheduler stopped), before the objects are freed:
    // for a look at objects and counts as they were left.
    std::function<void(class Host &)> at_end;
};

struct RunReport {
    bool ok = true;            // false when something of the score could not be done
    double end_ms = 0;         // logical time at the end
    long long frames = 0;      // frames of DSP that ran
    bool marker_seen = false;
    std::vector<std::string> faults; // each naming its line
    std::vector<qlnmax::PostRecord> posts;
    std::vector<qlnmax::OutletRecord> outlets;
    std::vector<qlnmax::ScheduledCall> scheduled; // the scheduler's log of the run
    qlnmax::ProbeCounts probe;                    // allocations and lock waits inside perform
    long long nonfinite = 0;                      // output samples that were NaN or infinite
};

class Host {
public:
    explicit Host(Score score, HostOptions options = {});
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    RunReport run();
    // The object of that id at this moment, or null (for at_end).
    void *object(const std::string &id);

private:
    struct Threads;
    struct Output;
    // Logical time: DSP blocks since the last DSP start, on from the time of that start; while
    // DSP is off, time goes on in blocks of the last vector size.
    struct Clock {
        double base_ms = 0;
        long long blocks = 0;
        double samplerate = 44100;
        long vectorsize = 64;
        double now() const { return base_ms + double(blocks * vectorsize) * 1000.0 / samplerate; }
        long long frames_left(double until_ms) const;
        // The time a run that stops at until_ms has reached: frames round to the nearest, so a
        // segment begun off its rate's frame grid stops up to half a frame short of the limit.
        double reached(double until_ms) const { return frames_left(until_ms) <= 0 ? std::max(now(), until_ms) : now(); }
    };

    struct Interrupt {
        Host *host;
        const Event *event;
    };
    static void interrupt_message(Interrupt *i, t_symbol *, long, t_atom *);
    void send(const Event &e); // in the scheduler
    bool setup();
    void make(const BufferDecl &b);
    void make(const ObjectDecl &o);
    void deliver(const Event &e);
    void dsp(bool on, double samplerate, long vectorsize);
    void block(double now, long frames); // one vector of DSP, or silence while DSP is off
    void finish();
    void fault(const std::string &text);
    static bool exclusive(const Event &e);
    void run_single();
    void run_threaded();

    Score score_;
    HostOptions options_;
    RunReport report_;
    double limit_ms_ = 0;
    Clock clock_;
    std::mutex objects_mutex_; // objects_ changes in the main thread, is read by the scheduler
    std::map<std::string, void *> objects_;
    std::mutex faults_mutex_;
    std::vector<Interrupt> interrupts_;
    std::map<std::string, std::string> failed_; // id -> origin of the line that made it
    std::unique_ptr<qlnmax::DspChain> chain_;   // null while DSP is off
    std::vector<std::unique_ptr<Output>> outputs_;
    struct PfftRun;
    std::vector<std::unique_ptr<PfftRun>> pffts_;
    void make(const PfftDecl &d);
    void pfft_frames(long frames); // the frames whose last sample this block reached
    std::atomic<bool> marker_seen_{false};
    bool started_ = false;         // set-up done, DSP started
    long long frames_written_ = 0; // the audio thread's while it runs
    std::function<void()> wake_;   // the threaded run's wake-up for qelems and scheduler tasks
};

} // namespace qlnhost
