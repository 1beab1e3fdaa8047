// What quillon.play~ costs Max's main thread: making the first instance of a process, and each
// "envpres" toggle while it plays, which rebuilds its handle. The host runs main thread,
// scheduler and audio in threads of their own, the calling thread being the main thread; each
// run is a child process of its own, so the first instance pays what a new process pays.
#include "Host.h"

#include <benchmark/benchmark.h>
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

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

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

// The main thread's CPU time over a threaded run of `s`, in a child; negative on failure.
double mainThreadSeconds(const qlnhost::Score &s)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        close(fds[0]);
        qlnhost::HostOptions options;
        options.threaded = true;
        const double t0 = threadCpuSeconds();
        double r = -1;
        // taken before the objects are freed: freeing is not what a toggle or a creation costs
        options.at_end = [&](qlnhost::Host &) { r = threadCpuSeconds() - t0; };
        {
            qlnhost::Host host(s, options);
            qlnhost::RunReport report = host.run();
            for (const auto &p : report.posts)
                if (p.level == qlnmax::Level::Error)
                    report.ok = false;
            if (!report.ok)
                r = -1;
        }
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    double r = -1;
    if (read(fds[0], &r, sizeof r) != sizeof r)
        r = -1;
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return r;
}

const char *const kAttributes[] = {"", "@transients 1 @stereopres 1 @shapeinv 1"};

// ms: the main thread's time of a run that makes the instance and plays it without toggling,
// beyond the same run without the instance
void BM_FirstInstance(benchmark::State &state)
{
    const char *attributes = kAttributes[state.range(0)];
    state.SetLabel(*attributes ? attributes : "defaults");
    const qlnhost::Score bare = score(nullptr, 0), played = score(attributes, 0);
    for (auto _ : state) {
        const double a = mainThreadSeconds(bare), b = mainThreadSeconds(played);
        if (a < 0 || b < 0) {
            state.SkipWithError("the host run failed or the player posted an error");
            return;
        }
        state.SetIterationTime(b > a ? b - a : 0.0);
    }
}

// ms: the main thread's time per toggle, over a run with toggles beyond one without
void BM_EnvpresToggle(benchmark::State &state)
{
    const char *attributes = kAttributes[state.range(0)];
    state.SetLabel(*attributes ? attributes : "defaults");
    const qlnhost::Score plain = score(attributes, 0), toggled = score(attributes, kToggles);
    for (auto _ : state) {
        const double a = mainThreadSeconds(plain), b = mainThreadSeconds(toggled);
        if (a < 0 || b < 0) {
            state.SkipWithError("the host run failed or the player posted an error");
            return;
        }
        state.SetIterationTime(b > a ? (b - a) / kToggles : 0.0);
    }
}

BENCHMARK(BM_FirstInstance)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvpresToggle)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
