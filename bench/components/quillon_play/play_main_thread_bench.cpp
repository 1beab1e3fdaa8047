// What quillon.play~ costs Max's main thread: making the first instance of a process, and each
// "envpres" toggle while it plays, which rebuilds its handle. The host runs main thread,
// scheduler and audio in threads of their own, the calling thread being the main thread; each
// run is a child process of its own, so the first instance pays what a new process pays.
// Beside the time, each row gives the main thread's share of it in the kernel (sys_ms) and its
// page faults (faults) and context switches (switches): memory first touched and each wake-up
// cost kernel time, which a loaded machine stretches.
#include "Host.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kToggles = 10;
constexpr double kToggleEveryMs = 400;

// What the calling thread has used so far.
struct ThreadUse {
    double seconds = 0, sysSeconds = 0, faults = 0, switches = 0;

    static ThreadUse now()
    {
        ThreadUse u;
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        u.seconds = double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
        rusage r;
        if (getrusage(RUSAGE_THREAD, &r) == 0) {
            u.sysSeconds = double(r.ru_stime.tv_sec) + 1e-6 * double(r.ru_stime.tv_usec);
            u.faults = double(r.ru_minflt + r.ru_majflt);
            u.switches = double(r.ru_nvcsw + r.ru_nivcsw);
        }
        return u;
    }

    ThreadUse operator-(const ThreadUse &o) const
    {
        ThreadUse u;
        u.seconds = seconds - o.seconds;
        u.sysSeconds = sysSeconds - o.sysSeconds;
        u.faults = faults - o.faults;
        u.switches = switches - o.switches;
        return u;
    }
};

// The demo's settings for the time of kToggles toggles and a tail, with `toggles` switches of
// "envpres" while it plays; runs of one length wake the main thread as often.
// Without `attributes`, the same run without the instance: what the host and the buffer cost.
qlnhost::Score score(const char *attributes, int toggles)
{
    std::vector<std::string> lines = {
        std::string("externals ") + QLN_PLAY_EXTERNALS,
        "dsp 44100 64",
        std::string("buffer snd \"") + QLN_DEMO_SOUND + "\"",
    };
    if (attributes) {
        lines.push_back(std::string("object p quillon.play~ snd 2 @stretch 1.5 @transpose 300 ") + attributes);
        lines.push_back("at 0 p loop 1");
        lines.push_back("at 0 p start");
    }
    for (int k = 1; k <= toggles; ++k)
        lines.push_back("at " + std::to_string(k * kToggleEveryMs) + " p envpres " + std::to_string(k % 2));
    lines.push_back("until " + std::to_string((kToggles + 1) * kToggleEveryMs));
    qlnhost::Score s;
    std::vector<std::string> errors;
    for (const auto &l : lines)
        s.add_line(l, "bench", errors);
    s.finish(errors);
    for (const auto &e : errors)
        std::fprintf(stderr, "bench score: %s\n", e.c_str());
    if (!errors.empty())
        std::abort();
    return s;
}

// The main thread's use over a threaded run of `s`, in a child; negative seconds on failure.
ThreadUse mainThreadUse(const qlnhost::Score &s)
{
    ThreadUse failed;
    failed.seconds = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return failed;
    const pid_t pid = fork();
    if (pid < 0)
        return failed;
    if (pid == 0) {
        close(fds[0]);
        qlnhost::HostOptions options;
        options.threaded = true;
        const ThreadUse t0 = ThreadUse::now();
        ThreadUse r = failed;
        // taken before the objects are freed: freeing is not what a toggle or a creation costs
        options.at_end = [&](qlnhost::Host &) { r = ThreadUse::now() - t0; };
        {
            qlnhost::Host host(s, options);
            qlnhost::RunReport report = host.run();
            for (const auto &p : report.posts)
                if (p.level == qlnmax::Level::Error)
                    report.ok = false;
            if (!report.ok)
                r = failed;
        }
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    ThreadUse r = failed;
    if (read(fds[0], &r, sizeof r) != sizeof r)
        r = failed;
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failed;
    return r;
}

// Runs `bare` and `measured` once per iteration and records what `measured` costs beyond
// `bare`, divided by `per`.
void timeBeyond(benchmark::State &state, const qlnhost::Score &bare, const qlnhost::Score &measured, int per)
{
    double sys = 0, faults = 0, switches = 0;
    for (auto _ : state) {
        const ThreadUse a = mainThreadUse(bare), b = mainThreadUse(measured);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("the host run failed or the player posted an error");
            return;
        }
        const ThreadUse d = b - a;
        state.SetIterationTime(d.seconds > 0 ? d.seconds / per : 0.0);
        sys += d.sysSeconds / per;
        faults += d.faults / per;
        switches += d.switches / per;
    }
    const double n = double(state.iterations());
    state.counters["sys_ms"] = 1e3 * sys / n;
    state.counters["faults"] = faults / n;
    state.counters["switches"] = switches / n;
}

// The defaults, three preservations, and every preservation (the first instance only: the
// toggle rows switch "envpres" from off).
const char *const kAttributes[] = {"", "@transients 1 @stereopres 1 @shapeinv 1",
                                   "@transients 1 @stereopres 1 @shapeinv 1 @envpres 1"};

// ms: the main thread's time of a run that makes the instance and plays it without toggling,
// beyond the same run without the instance
void BM_FirstInstance(benchmark::State &state)
{
    const char *attributes = kAttributes[state.range(0)];
    state.SetLabel(*attributes ? attributes : "defaults");
    timeBeyond(state, score(nullptr, 0), score(attributes, 0), 1);
}

// ms: the main thread's time per toggle, over a run with toggles beyond one without
void BM_EnvpresToggle(benchmark::State &state)
{
    const char *attributes = kAttributes[state.range(0)];
    state.SetLabel(*attributes ? attributes : "defaults");
    timeBeyond(state, score(attributes, 0), score(attributes, kToggles), kToggles);
}

BENCHMARK(BM_FirstInstance)->DenseRange(0, 2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvpresToggle)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
