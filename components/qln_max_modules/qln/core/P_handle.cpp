// The engine handle's construction and its teardown order.
#include "qln/core/P_handle.h"

QLN_BEGIN_NAMESPACE

P_handle::P_handle() { mRtParams.reserve(kRtParamCapacity); }

P_handle::~P_handle() {
  mPartsMutexValid = false;
  while (!mRtParamBpfs.empty()) mRtParamBpfs.pop_back();
  mStatus.clear();
}

QLN_END_NAMESPACE
