// Runs a score the way Max runs a patcher: objects made in the main thread, DSP block by block,
// scheduler tasks at their logical time, qelems in the main thread; single-threaded and
// deterministic, or with main thread, scheduler and audio in threads of their own.
#pragma once

#include "Score.h"

#include "max/max_host.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qlnhost {

struct HostOptions {
    bool threaded = false;
    double time_limit_ms = 600000; // ends a run that waits for a marker that never comes
    std::ostream *console = nullptr; // posts and outlet messages as they come; null: silent
    std::ostream *errors = nullptr;  // the host's own faults; null: silent
};

struct RunReport {
    bool ok = true;            // false when something of the score could not be done
    double end_ms = 0;         // logical time at the end
    long long frames = 0;      // frames of DSP that ran
    bool marker_seen = false;
    std::vector<std::string> faults; // each naming its line
    std::vector<qlnmax::PostRecord> posts;
    std::vector<qlnmax::OutletRecord> outlets;
};

class Host {
public:
    explicit Host(Score score, HostOptions options = {});
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    RunReport run();

private:
    struct Threads;
    bool setup();
    void deliver(const Event &e);
    void write_block(long frames);
    void finish();
    void fault(const std::string &text);
    long long limit_frames() const;
    void run_single();
    void run_threaded();

    Score score_;
    HostOptions options_;
    RunReport report_;
    std::map<std::string, void *> objects_;
    std::map<std::string, std::string> failed_; // id -> origin of the line that made it
    std::unique_ptr<qlnmax::DspChain> chain_;
    struct Output;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::function<void()> wake_; // the threaded run's wake-up for qelems and scheduler tasks
    std::atomic<bool> marker_seen_{false};
    long long frames_done_ = 0; // audio thread's while running
};

} // namespace qlnhost
