// The callback record that every engine message passes through.
#include "qln/foundations/QLNCallbacks.h"

QLN_BEGIN_NAMESPACE

QLNCallbackRec gQLNCallbacks;

QLN_END_NAMESPACE
