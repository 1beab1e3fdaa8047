// Public face of the FFT plan lists: the caller-held plan cache, the planning rigor and a
// read-only view of the global lists' records.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Handle of a plan list passed as the last argument of a transform; null selects the global
// lists. A non-null handle is a cache that keeps one plan for its owner between calls and
// must serve one thread at a time.
struct fft_list_s {
  virtual ~fft_list_s() = default;

 protected:
  fft_list_s() = default;
};

// A new, empty cache.
fft_list_s* lf_create_cache();
// Gives the held plan back and empties the cache; null or an empty cache: nothing.
void lf_clear_cache(fft_list_s* list);
// Gives the held plan back and frees the cache; null: nothing.
void lf_free_cache(fft_list_s* list);

// How hard the planner works on a new size. Estimating (the default) plans a size in well
// under a millisecond. Measuring takes up to a second per size and precision for transforms
// up to 40 % faster, which repays its time only after several minutes of audio at the size's
// own frame rate. It is applied only to sizes made of the factors 2, 3, 5 and 7, and what it
// learns is kept in a per-user store that later processes read instead of measuring again.
// Affects plans made afterwards.
enum lf_PlanRigor { lf_PlanEstimate = 0, lf_PlanMeasure = 1 };
void lf_set_plan_rigor(lf_PlanRigor rigor);
lf_PlanRigor lf_get_plan_rigor();

namespace libfft {

// What the global list of one precision holds for one size, for diagnostics and tests.
struct PlanRecordStats {
  int records = 0;     // records of this size (valid or not)
  int useCount = 0;    // callers and caches holding one of its plans
  int plans = 0;       // plans the record ever had to make
  int plansInUse = 0;  // plans now marked in use
};

// T is float or double.
template <class T>
PlanRecordStats globalPlanStats(int n);
// Number of records in the global list of precision T.
template <class T>
int globalRecordCount();
// Plans taken from the global list of precision T since the process began: one per
// transform without a cache, one per cache that takes a new size. Lets a test prove that a
// path stays off the list and its lock.
template <class T>
long globalPlanTakes();
// Plans made for the global list of precision T since the process began, those a record makes
// late (its complex plans, on its first complex transform) included. Lets a test prove that a
// path plans nothing.
template <class T>
long globalPlansMade();

}  // namespace libfft

QLN_END_NAMESPACE
