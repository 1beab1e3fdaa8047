// Building and tearing down a channel's module chain.
#include "qln/core/Module_Patch.h"

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

Module_Patch::~Module_Patch() {
  for (auto it = mModules.rbegin(); it != mModules.rend(); ++it) delete *it;
}

void push_module(Module_Patch* patch, Module* module) {
  Module* const previous = patch->mModules.empty() ? nullptr : patch->mModules.back();
  try {
    patch->mModules.push_back(module);
  } catch (...) {
    delete module;
    throw;
  }
  module->connect(previous ? previous->mOutput : nullptr);
}

QLN_END_NAMESPACE
