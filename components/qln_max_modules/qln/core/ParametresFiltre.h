// One filter given with "-F" or "-f": its type, its file or value, and the averaging texts.
#pragma once

#include <cstdint>
#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct ParametresFiltre {
  // Copies of the argument words; empty: not given.
  std::string mFilterType;
  std::string mFilterFile;
  std::string mAvSFac;
  std::string mAvAlpha;
  std::string mAvBeta;
  std::string mAvRelax;
  std::string mAvDet;
  int32_t mAvGamma = 1;
};

QLN_END_NAMESPACE
