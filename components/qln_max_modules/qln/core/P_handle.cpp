// The engine handle's construction, its teardown order and the merge of real-time values.
#include "qln/core/P_handle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qln/foundations/QLNError.h"

// Merging fills real-time slots that start out empty, with NaN marking an unset one.
QLN_BEGIN_NAMESPACE

P_handle::P_handle() { mRtParams.reserve(kRtParamCapacity); }

// Popping destroys the functions last to first, an order the vector's own destructor does not
// promise.
P_handle::~P_handle() {
  mPartsMutexValid = false;
  while (!mRtParamBpfs.empty()) mRtParamBpfs.pop_back();
  mStatus.clear();
}

void P_handle::mergeRtParams(LorvekVectorDC<double> const& v) {
  int const n = std::min(mRtParams.size(), v.size());
  // This pass is separate so that a conflict throws before any slot is written.
  for (int i = 0; i < n; ++i)
    if (!std::isnan(v[i]) && !std::isnan(mRtParams[i]) && v[i] != mRtParams[i])
      throw InternalError("Conflict between real-time parameters settings\n", -1);
  if (mRtParams.size() < v.size()) mRtParams.resize(v.size(), std::numeric_limits<double>::quiet_NaN());
  // Merging {NaN, 2, 3} into {1, NaN} gives {1, 2, 3}.
  for (int i = 0; i < v.size(); ++i)
    if (!std::isnan(v[i])) mRtParams[i] = v[i];
}

QLN_END_NAMESPACE
