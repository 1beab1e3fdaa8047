// How users reach the maintainers: the text that ends every notice asking for a report.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

inline constexpr char kMaintainersContact[] = "the Quillon maintainers through the project's issue tracker";

QLN_END_NAMESPACE
