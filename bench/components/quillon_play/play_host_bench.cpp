// quillon.play~ on the engine, run by the host in its single-threaded mode: 10 s of the demo
// sound (looped) at the demo's stretch 1.5 and +300 cents, and at common other settings.
#include "Host.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr double kSourceSeconds = 10;

struct Setting {
    const char *attributes;
    double stretch;
};

// The demo's setting first; the others: the defaults, a transposition keeping the spectral
// envelope, a plain stretch, a remix of the sinusoidal, noise and transient parts.
const Setting kSettings[] = {
    {"@stretch 1.5 @transpose 300", 1.5},
    {"", 1},
    {"@transpose 500 @envpres 1", 1},
    {"@stretch 2", 2},
    {"@transients 1 @remix 1 0.5 2", 1},
};

qlnhost::Score demo_score(const Setting &setting)
{
    const double out_ms = kSourceSeconds * setting.stretch * 1000;
    const std::vector<std::string> lines = {
        std::string("externals ") + QLN_PLAY_EXTERNALS,
        "dsp 44100 64",
        std::string("buffer snd \"") + QLN_DEMO_SOUND + "\"",
        std::string("object p quillon.play~ snd 2 ") + setting.attributes,
        "at 0 p loop 1",
        "at 0 p start",
        "until " + std::to_string(out_ms),
    };
    qlnhost::Score score;
    std::vector<std::string> errors;
    for (const auto &l : lines)
        score.add_line(l, "bench", errors);
    score.finish(errors);
    return errors.empty() ? score : qlnhost::Score{};
}

// x_real_time: seconds of output per second of wall time; the handle is built in each run
void BM_PlayerOnTheEngine(benchmark::State &state)
{
    const Setting &setting = kSettings[state.range(0)];
    state.SetLabel(*setting.attributes ? setting.attributes : "defaults");
    const qlnhost::Score score = demo_score(setting);
    if (score.events.empty()) {
        state.SkipWithError("the bench score does not read");
        return;
    }
    long long frames = 0;
    for (auto _ : state) {
        qlnhost::Host host(score);
        qlnhost::RunReport r = host.run();
        for (const auto &p : r.posts)
            if (p.level == qlnmax::Level::Error)
                r.ok = false;
        if (!r.ok) {
            state.SkipWithError("the host run failed or the player posted an error");
            return;
        }
        frames += r.frames;
    }
    state.counters["x_real_time"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerOnTheEngine)->DenseRange(0, int(sizeof kSettings / sizeof *kSettings) - 1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
