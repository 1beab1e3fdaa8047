// The chain of modules of one channel: owns its modules and connects each new one to the
// output frame of the one before it.
#pragma once

#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Module;

class Module_Patch {
 public:
  Module_Patch() = default;
  Module_Patch(Module_Patch const&) = delete;
  Module_Patch& operator=(Module_Patch const&) = delete;
  // Destroys the modules from the last to the first, so no module outlives its reader.
  ~Module_Patch();

  std::vector<Module*> mModules;  // owned, in chain order
};

// Appends `module` and connects it to the output frame of the module before it (none for
// the first). The patch owns the module from then on, also when connecting fails.
void push_module(Module_Patch* patch, Module* module);

QLN_END_NAMESPACE
