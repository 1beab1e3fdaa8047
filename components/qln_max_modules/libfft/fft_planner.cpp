// The planner lock, the process-wide planning rigor and the choice of FFTW planning flags
// for each size.

#include "libfft/fft_planner.h"

#include <fftw3.h>

#include <atomic>

#include "libfft/fft_plan_cache.h"

QLN_BEGIN_NAMESPACE

namespace {
std::atomic<int> gRigor{lf_PlanEstimate};

// Measuring pays only where FFTW has codelets to choose between; prime factors above 7
// cost seconds of measuring for no gain.
bool isSmooth(int n) {
  for (int p : {2, 3, 5, 7})
    while (n % p == 0) n /= p;
  return n == 1;
}
}  // namespace

void lf_set_plan_rigor(lf_PlanRigor rigor) { gRigor.store(rigor, std::memory_order_relaxed); }

lf_PlanRigor lf_get_plan_rigor() { return static_cast<lf_PlanRigor>(gRigor.load(std::memory_order_relaxed)); }

namespace libfft {

std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

unsigned planFlags(int n) {
  bool const measure = lf_get_plan_rigor() == lf_PlanMeasure && isSmooth(n);
  return measure ? FFTW_MEASURE : FFTW_ESTIMATE;
}

}  // namespace libfft
QLN_END_NAMESPACE
