// Type tag of a module class for Module::matchesType: a class owns one static instance and
// is identified by that instance's address.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class ModuleID {
 public:
  ModuleID() = default;
  ModuleID(ModuleID const&) = delete;
  ModuleID& operator=(ModuleID const&) = delete;
};

QLN_END_NAMESPACE
