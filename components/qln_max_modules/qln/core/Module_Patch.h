// The chain of modules of one channel, head first: each module reads the output frame of
// the one before it. Modules are held by reference count, so one can sit in two patches.
#pragma once

#include <cstddef>
#include <deque>

#include "qln/core/refcnt_ptr.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Globals;

class Module_Patch {
 public:
  using ModuleQueue = std::deque<refcnt_ptr<Module>>;

  // A runnable, untraced patch holding `head` only; the head is not connected.
  explicit Module_Patch(Module* head);
  Module_Patch(Module_Patch const&) = delete;
  Module_Patch& operator=(Module_Patch const&) = delete;
  // Releases the modules head first; a module still held by another patch lives on.
  ~Module_Patch();

  // Appends the modules of `other` after this patch's, connecting other's head to this
  // patch's last output frame; `other` keeps its own references.
  void push_back(Module_Patch* other);

  Module* module(std::size_t i) const { return mModules[i].get(); }
  Module* last() const { return mModules.empty() ? nullptr : mModules.back().get(); }

  // Positions are the queue plus an index from its start; modules are only appended, and
  // only before the thread parts are made.
  ModuleQueue mModules;
  int mCount = 0;
  bool mRunnable = true;  // modules are connected on insertion only while set
  bool mTrace = false;    // insertion and stepping print trace lines
};

// A new patch with `head` at its head; stops the engine when memory runs out.
Module_Patch* new_patch(Module* head);

// Appends `m` and connects it to the last module's output frame. A head module (mSex male)
// is refused with a warning and left to the caller; a module whose connection fails is
// released with the patch unchanged. Returns `patch`.
Module_Patch* push_module(Module_Patch* patch, Module* m);

// Joins `second` into `first` through `mixer`: the mixer reads the last output frames of
// both, owns a new output frame of that size, and is appended to `first`. Unless `shared`
// (second already runs inside an earlier channel's patch), second's modules are appended to
// `first` before the mixer. Refusals stop the engine before anything is joined. Returns `first`.
Module_Patch* add_patch(Module* mixer, Module_Patch* second, Module_Patch* first, bool shared);

// Prints the chain between two rules, one module after the other.
void print_patch(Module_Patch* patch);

// Destroys the instance's patches (null entries are skipped) and the one under construction,
// and clears every entry and mCurrentPatch, so a second cleanup destroys nothing twice.
void cleanup_patches(Globals* instance);

// Ends an instance for good: its worker threads stopped and joined, then its patches, then
// the record; null is ignored and the pointer becomes null.
void release_instance(Globals*& instance);

QLN_END_NAMESPACE
