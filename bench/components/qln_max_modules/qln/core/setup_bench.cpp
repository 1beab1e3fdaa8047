// The cost of making a handle through the C-style interface and of running it, as the first
// handle of a new process pays it: every measurement runs in a child process of its own.
//
// Set-ups as quillon.play~ makes them (stereo, oversampling 4, blocks of 64 frames), with the
// transposition on: plain, with transients and stereo preservation, with the envelope kept,
// and with every preservation on (transients, wave form, stereo, envelope). Times are CPU
// time of the child. The rigor is the estimate, or the measure with an empty plan store
// ("measure, cold") or with the store an earlier process left ("measure, warm"). Rows:
//   HandleSetup   one set-up (qln_init_cf_transform_sr), ms; faults: the page faults it takes,
//                 memory first touched, a good part of its time
//   Rebuild       a second set-up in a process that made one, with the envelope kept switched
//                 on or off: what the player's main thread pays for an "envpres" toggle, ms
//   SteadyBlock   one block of 64 output frames at stretch 1.5 and +300 cents, us
//   WholeRender   a whole child rendering 10 s of sound at stretch 1.5 and +300 cents: set-up,
//                 processing and release; x_real_time is the output's duration over that time
// The test sound of the last two is made before the child starts, as if read from a file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "qln/core/qln_interface.h"

using namespace qln_2_99_139;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 64;
constexpr int kChannels = 2;

struct Setting {
  char const* label;
  int flags;  // the player's flags word
};

// transposition 2, stereo 1, transients 4, wave form 64, envelope kept 128
Setting const kSettings[] = {
    {"plain", 2},
    {"transients+stereo", 2 | 4 | 1},
    {"envelope kept", 2 | 128},
    {"every preservation", 2 | 4 | 1 | 64 | 128},
};

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

QLN_handleS* makeHandle(int window, int fftOver, int flags) {
  return qln_init_cf_transform_sr(kChannels, window, fftOver, kRate, kRate, 1200, 4.0, kBlock, flags, 0, 1);
}

// Transposes the way quillon.play~ does: with the envelope kept, the whole transposition goes to
// the envelope-keeping part (a handle made with the capability keeps nothing until told to), and
// the envelope's order follows the player's default highest f0 ("maxfreq" 500 Hz), without which
// the true envelope would run at the largest order the window allows.
void setTransposition(QLN_handleS* h, int flags, double cents) {
  if (flags & 128) {
    qln_set_f0max(h, 500);
    qln_set_transpose(h, 0);
    qln_set_transpose_keepenv(h, cents);
  } else {
    qln_set_transpose(h, cents);
  }
}

// A stereo sound with partials, vibrato, noise and a click every 0.25 s, so that every
// preservation has something to do.
class TestSound {
 public:
  void fill(float* out, int frames) {
    for (int i = 0; i < frames; ++i, ++mFrame) {
      double const t = static_cast<double>(mFrame) / kRate;
      double const f0 = 220 * (1 + 0.01 * std::sin(2 * M_PI * 5 * t));
      mPhase += 2 * M_PI * f0 / kRate;
      // The harmonics by the recurrence of sines: six calls of sin per sample made the sound
      // about 7% of what a steady block appeared to cost.
      double const c2 = 2 * std::cos(mPhase);
      double below = 0, at = std::sin(mPhase), v = 0;
      for (int h = 1; h <= 6; ++h) {
        v += at / h;
        double const above = c2 * at - below;
        below = at;
        at = above;
      }
      mNoise = mNoise * 1664525u + 1013904223u;
      v = 0.2 * v + 0.02 * (static_cast<double>(mNoise >> 8) / (1 << 24) - 0.5);
      if (mFrame % (kRate / 4) < 32) v += 0.5;
      out[2 * i] = static_cast<float>(v);
      out[2 * i + 1] = static_cast<float>(0.8 * v);
    }
  }

 private:
  long mFrame = 0;
  double mPhase = 0;
  unsigned mNoise = 1;
};

// The test sound made ahead, in the parent before the child starts, so that steady blocks and
// whole renders count the engine's work and not the making of its input (as a file read
// would be); past what was made it goes on making the same sound.
class RecordedSound {
 public:
  explicit RecordedSound(double seconds)
      : mSamples(static_cast<size_t>(seconds * kRate) * kChannels), mFrames(static_cast<long>(mSamples.size() / kChannels)) {
    mSource.fill(mSamples.data(), static_cast<int>(mFrames));
  }
  void fill(float* out, int frames) {
    int const n = static_cast<int>(std::clamp<long>(mFrames - mFrame, 0, frames));
    std::copy_n(mSamples.data() + mFrame * kChannels, static_cast<size_t>(n) * kChannels, out);
    mFrame += n;
    if (n < frames) mSource.fill(out + static_cast<size_t>(n) * kChannels, frames - n);
  }

 private:
  TestSound mSource;
  std::vector<float> mSamples;
  long mFrames;
  long mFrame = 0;
};

// Renders output blocks until `blocks` have come out.
template <class Sound>
bool render(QLN_handleS* h, Sound& sound, long blocks) {
  std::vector<float> in(static_cast<size_t>(8192) * kChannels), out(static_cast<size_t>(kBlock) * kChannels);
  for (long b = 0; b < blocks; ++b) {
    while (qln_getOBufSize(h) < kBlock) {
      int n = qln_getRequiredSampleFrames(h, 0);
      if (n <= 0 || n > 8192) n = kBlock;
      sound.fill(in.data(), n);
      if (qln_process_f(h, in.data(), n) < 0) return false;
    }
    if (qln_getOutput_f(h, out.data(), kBlock) < 0) return false;
  }
  return true;
}

// The page faults the process has taken so far.
double pageFaults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_minflt + use.ru_majflt);
}

// What a child's job may count beside its result, sent back with it.
double gJobFaults = 0;

// Runs `job` in a child process and returns what it reports, or a negative value when the
// child failed. With `childCpu`, the result is the child's whole CPU time instead. With
// `faults`, what the job left in gJobFaults.
template <class Job>
double inChild(Job job, bool childCpu = false, double* faults = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t const pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    double const sent[2] = {job(), gJobFaults};
    ssize_t const w = write(fds[1], sent, sizeof sent);
    _exit(w == sizeof sent && sent[0] >= 0 ? 0 : 1);
  }
  close(fds[1]);
  double got[2] = {-1, 0};
  if (read(fds[0], got, sizeof got) != sizeof got) got[0] = -1;
  close(fds[0]);
  double r = got[0];
  if (faults) *faults = got[1];
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (childCpu)
    r = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  return r;
}

enum Rigor { kEstimate, kMeasureCold, kMeasureWarm };

char const* rigorName(int r) { return r == kEstimate ? "estimate" : r == kMeasureCold ? "measure, cold" : "measure, warm"; }

// The plan store of one row: a new directory, removed with the row.
class StoreHome {
 public:
  StoreHome() {
    char t[] = "/tmp/qln_setup_bench_XXXXXX";
    if (mkdtemp(t)) mPath = t;
  }
  ~StoreHome() {
    if (!mPath.empty() && std::system(("rm -rf '" + mPath + "'").c_str()) != 0) std::perror("rm");
  }
  std::string const& path() const { return mPath; }

 private:
  std::string mPath;
};

void prepareChild(int rigor, StoreHome const& store) {
  setenv("XDG_CACHE_HOME", store.path().c_str(), 1);
  lf_set_plan_rigor(rigor == kEstimate ? lf_PlanEstimate : lf_PlanMeasure);
  qln_setquiet(1);
}

// For the warm rows: a process that makes the row's handles first and leaves their plans in
// the store.
bool warmStore(int rigor, StoreHome const& store, int window, std::vector<int> const& flags) {
  if (rigor != kMeasureWarm) return true;
  return inChild([&] {
    prepareChild(rigor, store);
    for (int f : flags) {
      QLN_handleS* h = makeHandle(window, 0, f);
      if (!h) return -1.0;
      qln_deinit(h);
    }
    return 0.0;
  }) >= 0;
}

// One iteration's child time, or the benchmark skipped with `failure` when the child failed.
bool recordChildTime(benchmark::State& state, double t, char const* failure) {
  if (t < 0) {
    state.SkipWithError(failure);
    return false;
  }
  state.SetIterationTime(t);
  return true;
}

void HandleSetup(benchmark::State& state) {
  Setting const& s = kSettings[state.range(0)];
  int const window = static_cast<int>(state.range(1));
  int const rigor = static_cast<int>(state.range(2));
  state.SetLabel(std::string(s.label) + ", " + rigorName(rigor));
  double faults = 0;
  for (auto _ : state) {
    StoreHome const store;
    if (!warmStore(rigor, store, window, {s.flags})) {
      state.SkipWithError("the set-up failed");
      return;
    }
    double taken = 0;
    double const t = inChild(
        [&] {
          prepareChild(rigor, store);
          double const f0 = pageFaults();
          double const t0 = cpuSeconds();
          QLN_handleS* h = makeHandle(window, 0, s.flags);
          double const t1 = cpuSeconds();
          gJobFaults = pageFaults() - f0;
          if (!h) return -1.0;
          qln_deinit(h);
          return t1 - t0;
        },
        false, &taken);
    if (!recordChildTime(state, t, "the set-up failed")) return;
    faults += taken;
  }
  state.counters["faults"] = faults / static_cast<double>(state.iterations());
}

void SteadyBlock(benchmark::State& state) {
  Setting const& s = kSettings[state.range(0)];
  int const window = static_cast<int>(state.range(1));
  int const rigor = static_cast<int>(state.range(2));
  state.SetLabel(std::string(s.label) + ", " + rigorName(rigor));
  constexpr long kBlocks = 4 * kRate / kBlock;  // 4 s of output
  for (auto _ : state) {
    StoreHome const store;
    RecordedSound sound(4.0);  // the input of 5 s of output at stretch 1.5, with room
    double const t = inChild([&] {
      prepareChild(rigor, store);
      QLN_handleS* h = makeHandle(window, 0, s.flags);
      if (!h) return -1.0;
      qln_set_stretch(h, 1.5);
      setTransposition(h, s.flags, 300);
      bool ok = render(h, sound, kRate / kBlock);  // past the start-up
      double const t0 = cpuSeconds();
      ok = ok && render(h, sound, kBlocks);
      double const t1 = cpuSeconds();
      qln_deinit(h);
      return ok ? (t1 - t0) / kBlocks : -1.0;
    });
    if (!recordChildTime(state, t, "the set-up or the processing failed")) return;
  }
}

void WholeRender(benchmark::State& state) {
  Setting const& s = kSettings[state.range(0)];
  int const rigor = static_cast<int>(state.range(1));
  state.SetLabel(std::string(s.label) + ", " + rigorName(rigor));
  constexpr double kSourceSeconds = 10, kStretch = 1.5;
  constexpr long kBlocks = static_cast<long>(kSourceSeconds * kStretch * kRate / kBlock);
  double cpu = 0;
  for (auto _ : state) {
    StoreHome const store;
    if (!warmStore(rigor, store, 2048, {s.flags})) {
      state.SkipWithError("the set-up failed");
      return;
    }
    RecordedSound sound(kSourceSeconds + 1);
    double const t = inChild(
        [&] {
          prepareChild(rigor, store);
          QLN_handleS* h = makeHandle(2048, 0, s.flags);
          if (!h) return -1.0;
          qln_set_stretch(h, kStretch);
          setTransposition(h, s.flags, 300);
          bool const ok = render(h, sound, kBlocks);
          qln_deinit(h);
          return ok ? 0.0 : -1.0;
        },
        true);
    if (!recordChildTime(state, t, "the render failed")) return;
    cpu += t;
  }
  double const seconds = static_cast<double>(kBlocks * kBlock) / kRate;
  state.counters["x_real_time"] = seconds * static_cast<double>(state.iterations()) / cpu;
}

void SettingsWindowsRigors(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < static_cast<int>(sizeof kSettings / sizeof *kSettings); ++s)
    for (int window : {1024, 2048, 4096})
      for (int rigor : {kEstimate, kMeasureCold, kMeasureWarm}) b->Args({s, window, rigor});
}

// The player's default handle (window 1024, stereo, its flags word 0 plus the setting's
// bits), then the same with the envelope kept switched.
void Rebuild(benchmark::State& state) {
  Setting const& s = kSettings[state.range(0)];
  int const rigor = static_cast<int>(state.range(1));
  state.SetLabel(std::string(s.label) + " then envelope kept toggled, " + rigorName(rigor));
  for (auto _ : state) {
    StoreHome const store;
    if (!warmStore(rigor, store, 1024, {s.flags, s.flags ^ 128})) {
      state.SkipWithError("the set-up failed");
      return;
    }
    double const t = inChild([&] {
      prepareChild(rigor, store);
      QLN_handleS* first = makeHandle(1024, 0, s.flags);
      if (!first) return -1.0;
      double const t0 = cpuSeconds();
      QLN_handleS* second = makeHandle(1024, 0, s.flags ^ 128);
      double const t1 = cpuSeconds();
      qln_deinit(first);
      if (!second) return -1.0;
      qln_deinit(second);
      return t1 - t0;
    });
    if (!recordChildTime(state, t, "the set-up failed")) return;
  }
}

BENCHMARK(HandleSetup)->Apply(SettingsWindowsRigors)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SteadyBlock)->Apply(SettingsWindowsRigors)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeRender)->ArgsProduct({{0, 3}, {kEstimate, kMeasureWarm}})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild)->ArgsProduct({{0, 3}, {kEstimate, kMeasureWarm}})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Windows far above the usual: the plain set-up of a window of 2^16 and one of 2^20.
void LargeWindowSetup(benchmark::State& state) {
  int const window = static_cast<int>(state.range(0));
  for (auto _ : state) {
    StoreHome const store;
    double const t = inChild([&] {
      prepareChild(kEstimate, store);
      double const t0 = cpuSeconds();
      QLN_handleS* h = makeHandle(window, 0, kSettings[0].flags);
      double const t1 = cpuSeconds();
      if (!h) return -1.0;
      qln_deinit(h);
      return t1 - t0;
    });
    if (!recordChildTime(state, t, "the set-up failed")) return;
  }
}
BENCHMARK(LargeWindowSetup)->Arg(1 << 16)->Arg(1 << 20)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
