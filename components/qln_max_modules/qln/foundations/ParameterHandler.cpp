// The two parameter-handler kinds the engine uses, compiled once here.

#include "qln/foundations/ParameterHandler.h"

QLN_BEGIN_NAMESPACE

template class ParameterHandler<true>;
template class ParameterHandler<false>;

QLN_END_NAMESPACE
