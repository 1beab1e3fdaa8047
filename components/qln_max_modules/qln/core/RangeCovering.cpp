// Growing a handle's recycling pools for a range of stretches and transpositions, in the
// thread that asks for it, while another thread may be running the handle's chain.
#include "qln/core/RangeCovering.h"

#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

bool coverRange(QLNConfigInfo& handle, CoveredRange const& range) {
  bool whole = !handle.mPreProcessor || coverRange(*handle.mPreProcessor, range);
  if (!handle.mInstance) return whole;
  for (RangeCover* m : static_cast<Globals*>(handle.mInstance)->mRangeCovers) {
    m->cover(range);
    whole = whole && !m->stopsShort(range);
  }
  return whole;
}

QLN_END_NAMESPACE
