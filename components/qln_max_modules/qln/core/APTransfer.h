// One transfer function of a transfer filter; the instance keeps a list per input that it
// hands to the transfer-filter factories.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct APTransfer {};

QLN_END_NAMESPACE
