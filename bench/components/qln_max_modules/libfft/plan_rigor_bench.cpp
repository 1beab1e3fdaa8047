// What measuring FFTW plans buys against estimating them, per size and precision the engine
// plans: the planning time of each rigor and the steady cost of the plans it gives.
//
// Each row plans the way the plan lists do (a real transform of even size n as the complex
// n/2-point pair, a complex one as the four n-point plans) with FFTW's memory of earlier plans
// forgotten first, so every planning is a first one as in a new process. Counters:
//   plan_ms_measure, plan_ms_estimate   planning time of the size's plans
//   pair_ns_measure, pair_ns_estimate   one forward and one inverse transform, best of runs
//   pairs_to_pay                        transform pairs before the measured plans' gain has
//                                       paid for the extra planning (0: they are not faster)
//   minutes_to_pay                      the same in minutes of stereo audio at 44.1 kHz when
//                                       each pair serves one analysis step of a quarter of n
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "libfft/fftw_api.h"

using namespace qln_2_99_139;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class T>
void forgetPlans();
template <>
void forgetPlans<float>() { fftwf_forget_wisdom(); }
template <>
void forgetPlans<double>() { fftw_forget_wisdom(); }

// The plans of one size as the lists make them, on arrays that serve the timing too.
template <class T>
struct SizePlans {
  using Api = libfft::FftwApi<T>;
  using Complex = typename Api::Complex;

  SizePlans(int n, bool complex, unsigned flags) : n(n), complex(complex) {
    size_t const len = 2 * static_cast<size_t>(n) + 8;
    a = Api::alloc(len);
    b = Api::alloc(len);
    auto* ca = reinterpret_cast<Complex*>(a);
    auto* cb = reinterpret_cast<Complex*>(b);
    auto const t0 = Clock::now();
    if (complex) {
      plans = {Api::planC2C(n, ca, ca, FFTW_FORWARD, flags), Api::planC2C(n, ca, ca, FFTW_BACKWARD, flags),
               Api::planC2C(n, ca, cb, FFTW_FORWARD, flags), Api::planC2C(n, cb, ca, FFTW_BACKWARD, flags)};
    } else {
      plans = {Api::planC2C(n / 2, ca, cb, FFTW_FORWARD, flags),
               Api::planC2C(n / 2, cb, ca, FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT)};
    }
    planSeconds = secondsSince(t0);
    for (size_t i = 0; i < len; ++i) a[i] = static_cast<T>(std::sin(0.01 * i) + 0.5 * std::cos(0.37 * i));
  }
  ~SizePlans() {
    for (auto p : plans) Api::destroy(p);
    Api::release(a);
    Api::release(b);
  }

  // The out-of-place pair the engine's transforms run most: forward then inverse.
  void pair() {
    auto* ca = reinterpret_cast<Complex*>(a);
    auto* cb = reinterpret_cast<Complex*>(b);
    if (complex) {
      Api::c2c(plans[2], ca, cb);
      Api::c2c(plans[3], cb, ca);
    } else {
      Api::c2c(plans[0], ca, cb);
      Api::c2c(plans[1], cb, ca);
    }
    // keeps the round trip's growth by n from overflowing over many runs
    a[0] = a[1] = static_cast<T>(1);
  }

  // Best time of a few runs of at least 5 ms each: the machine may be shared.
  double pairSeconds() {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      long reps = 0;
      auto const t0 = Clock::now();
      double elapsed = 0;
      do {
        for (int i = 0; i < 8; ++i) pair();
        reps += 8;
        elapsed = secondsSince(t0);
      } while (elapsed < 5e-3);
      best = std::min(best, elapsed / static_cast<double>(reps));
    }
    benchmark::DoNotOptimize(a);
    return best;
  }

  int n;
  bool complex;
  T* a = nullptr;
  T* b = nullptr;
  std::vector<typename Api::Plan> plans;
  double planSeconds = 0;
};

template <class T>
void MeasureAgainstEstimate(benchmark::State& state, bool complex) {
  int const n = static_cast<int>(state.range(0));
  double planMeasure = 0, planEstimate = 0, pairMeasure = 0, pairEstimate = 0;
  for (auto _ : state) {
    forgetPlans<T>();
    SizePlans<T> measured(n, complex, FFTW_MEASURE);
    forgetPlans<T>();
    SizePlans<T> estimated(n, complex, FFTW_ESTIMATE);
    planMeasure = measured.planSeconds;
    planEstimate = estimated.planSeconds;
    pairMeasure = measured.pairSeconds();
    pairEstimate = estimated.pairSeconds();
  }
  double const gain = pairEstimate - pairMeasure;
  double const pairs = gain > 0 ? (planMeasure - planEstimate) / gain : 0;
  double const pairsPerMinute = 60.0 * 2 * 44100.0 / (n / 4.0);
  state.counters["plan_ms_measure"] = 1e3 * planMeasure;
  state.counters["plan_ms_estimate"] = 1e3 * planEstimate;
  state.counters["pair_ns_measure"] = 1e9 * pairMeasure;
  state.counters["pair_ns_estimate"] = 1e9 * pairEstimate;
  state.counters["pairs_to_pay"] = pairs;
  state.counters["minutes_to_pay"] = pairs / pairsPerMinute;
}

template <class T>
void RealPlans(benchmark::State& state) {
  MeasureAgainstEstimate<T>(state, false);
}
template <class T>
void ComplexPlans(benchmark::State& state) {
  MeasureAgainstEstimate<T>(state, true);
}

// Real float: the analysis and synthesis sizes of windows 256 to 8192 with FFT oversampling
// up to 8, the true envelope's cepstrum and the glottal residual's small sizes. Complex
// float: the true envelope's powers of two. Double: the true envelope and LPC sizes.
#define QLN_RIGOR_ROWS(fn, T, lo, hi) \
  BENCHMARK_TEMPLATE(fn, T)->RangeMultiplier(2)->Range(lo, hi)->Iterations(1)->Unit(benchmark::kMillisecond)
QLN_RIGOR_ROWS(RealPlans, float, 16, 65536);
QLN_RIGOR_ROWS(ComplexPlans, float, 16, 8192);
QLN_RIGOR_ROWS(RealPlans, double, 256, 16384);

}  // namespace
