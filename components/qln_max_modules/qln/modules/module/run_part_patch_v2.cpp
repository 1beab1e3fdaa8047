// The worker thread entry: records the thread in its part once, then runs the part.
#include "qln/modules/module/run_part_patch_v2.h"

#include "qln/core/PartPatch.h"

QLN_BEGIN_NAMESPACE

uint32_t run_part_patch_v2(void* part) {
  PartPatch* const p = static_cast<PartPatch*>(part);
  if (!p->mThreadIdRecorded) p->mThreadId = PartPatch::currentThreadId();
  return p->run(-1);
}

QLN_END_NAMESPACE
