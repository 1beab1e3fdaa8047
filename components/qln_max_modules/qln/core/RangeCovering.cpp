// Growing a handle's recycling pools for a range of stretches and transpositions, in the
// thread that asks for it, while another thread may be running the handle's chain.
#include "qln/core/RangeCovering.h"

#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

void coverRange(QLNConfigInfo& handle, CoveredRange const& range) {
  if (handle.mPreProcessor) coverRange(*handle.mPreProcessor, range);
  if (!handle.mInstance) return;
  for (RangeCover* m : static_cast<Globals*>(handle.mInstance)->mRangeCovers) m->cover(range);
}

QLN_END_NAMESPACE
