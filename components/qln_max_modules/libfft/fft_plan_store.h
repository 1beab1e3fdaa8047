// The per-user store of what FFTW learnt by measuring plans (its wisdom), so that no process
// measures a size that an earlier one measured.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// The store of precision T (float or double): under $XDG_CACHE_HOME, or ~/.cache without it,
// "quillon/fftw-float.wisdom" or "quillon/fftw-double.wisdom". Empty when neither is set.
template <class T>
std::string planStorePath();

// Brackets the making of plans with the FFTW flags `flags`, with the planner lock held. When
// the flags measure, the first session of the process reads the store into FFTW (a broken
// store, or one of another FFTW build, is ignored with a warning); a session whose plans were
// measured (`learnt`) ends by writing what FFTW knows back, merged with the store as it is
// then, into a temporary file renamed over it, so processes writing at once never leave a
// torn file. Estimating sessions do nothing.
template <class T>
class PlanStoreSession {
 public:
  explicit PlanStoreSession(unsigned flags);
  ~PlanStoreSession();
  PlanStoreSession(PlanStoreSession const&) = delete;
  PlanStoreSession& operator=(PlanStoreSession const&) = delete;

  bool measuring() const { return mMeasuring; }
  void learnt() { mLearnt = mMeasuring; }

 private:
  void writeBack();

  bool mMeasuring;
  bool mLearnt = false;
};

}  // namespace libfft
QLN_END_NAMESPACE
