// The worker thread entry: records the thread in its part unless the part is already
// marked running, then runs the part to its end.
#include "qln/modules/module/run_part_patch_v2.h"

#include "qln/core/PartPatch.h"

QLN_BEGIN_NAMESPACE

uint32_t run_part_patch_v2(void* part) {
  PartPatch* const p = static_cast<PartPatch*>(part);
  if (!p->mRunning.load()) p->mThreadId.store(PartPatch::currentThreadId());
  return static_cast<uint32_t>(p->run(-1));
}

QLN_END_NAMESPACE
