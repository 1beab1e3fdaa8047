// Tagged analysis records that leave the engine instead of sound, and the instance's
// owning queue of them.
#pragma once

#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Base of every tagged output record; deleted through the queue that owns it.
class IODataTag {
 public:
  IODataTag() = default;
  IODataTag(IODataTag const&) = delete;
  IODataTag& operator=(IODataTag const&) = delete;
  virtual ~IODataTag() = default;
};

// Records waiting for the interface's output call, in arrival order. The instance makes it
// owning: what is still queued or pooled when it ends is deleted with it.
using IODataTagQueue = QLNQueue<IODataTag*>;

QLN_END_NAMESPACE
