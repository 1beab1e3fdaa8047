// Building, joining, printing and releasing the module chain of a channel.
#include "qln/core/Module_Patch.h"

#include <new>

#include "qln/core/Globals.h"
#include "qln/core/PartPatch.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/Module_Mixer.h"

// Builds a channel's chain of modules, in which each reads the output frame of the one before it,
// and takes it down again. new_patch starts a chain with its head, push_module appends to it, and
// add_patch merges two chains through a mixer that reads both last frames. Modules are reference
// counted, while mCount is kept by hand and must grow with every append to the queue.
QLN_BEGIN_NAMESPACE

Module_Patch::Module_Patch(Module* head) {
  head->mTrace = false;
  mModules.emplace_back(head);
  mCount = 1;
}

Module_Patch::~Module_Patch() {
  // Popping from the front gives the head-first release; the second loop only takes entries beyond
  // mCount.
  for (; mCount > 0 && !mModules.empty(); --mCount) mModules.pop_front();
  while (!mModules.empty()) mModules.pop_back();
}

void Module_Patch::push_back(Module_Patch* other) {
  // Connected before the insertion, while last() still names this chain's own tail rather than
  // other's.
  if (mCount > 0 && other->mCount > 0) other->mModules.front()->connect(last()->mOutput);
  mModules.insert(mModules.end(), other->mModules.begin(), other->mModules.end());
  mCount += other->mCount;
}

Module_Patch* new_patch(Module* head) {
  try {
    return new Module_Patch(head);
  } catch (std::bad_alloc const& e) {
    // No return follows, so this path relies on MessageDie not coming back.
    MessageDie(LookupMessage("general:bad_alloc"), "new_patch", e.what());
  }
}

Module_Patch* push_module(Module_Patch* patch, Module* m) {
  if (patch->mTrace) ComplexWarning(LookupMessage("patch:pushtrace"), m->mName);
  if (m->mSex == Module::male) {
    ComplexWarning("\n*** WARNING: %s\n", LookupMessage("patch:nothead"));
    return patch;
  }
  // Held from here on, so that a failing connection releases it.
  refcnt_ptr<Module> held(m);
  m->mTrace = patch->mTrace;
  // A patch that is not runnable only collects its modules, without connecting them.
  if (patch->mCount > 0 && patch->mRunnable) m->connect(patch->last()->mOutput);
  patch->mModules.push_back(std::move(held));
  ++patch->mCount;
  return patch;
}

Module_Patch* add_patch(Module* mixerModule, Module_Patch* second, Module_Patch* first, bool shared) {
  // Only bits 8 to 11 of the type count, so 0x301 passes and 0x201 does not.
  if ((mixerModule->mType & 0xF00) != 0x300) MessageDie("\n*** ERROR: %s\n", LookupMessage("patch:nomixer"));
  if (first->mCount == 0 || second->mCount == 0)
    MessageDie("\n*** ERROR: %s\n", LookupMessage("patch:mix_patch_empty"));
  DataFrame* const in1 = first->last()->mOutput;
  DataFrame* const in2 = second->last()->mOutput;
  // The sizes must agree because the mixer's output frame takes its size from the first input
  // alone.
  if (!in1 || !in2 || in1->size() != in2->size())
    MessageDie("\n*** ERROR: %s\n", LookupMessage("patch:outsizedifferent"));
  auto* const mixer = static_cast<Module_Mixer*>(mixerModule->matchesType(Module_Mixer::mMixerID));
  if (!mixer) MessageDie(LookupMessage("general:dynamiccast"), "add_patch");
  // Held from here on: a failure below releases a mixer that no patch holds yet.
  refcnt_ptr<Module> held(mixer);

  mixer->mInput = in1;
  mixer->mIn2 = in2;
  in1->mReaders.push_back(mixer);
  in2->mReaders.push_back(mixer);
  mixer->mSex = Module::mixed;
  int const size = in1->size();
  mixer->mOutput = new_connexion(size, 0, true);
  mixer->mOutput->mWriter = mixer;
  mixer->mOutput->fhead.mSampleRate = in1->fhead.mSampleRate;
  // A frame of 1026 values gives an FFT size of 1024 and, at 44100 Hz, bins of about 43.07 Hz; a
  // frame of 2 gives width 0 instead of a division by zero.
  mixer->mFftSize = size - 2;
  mixer->mBinWidth = mixer->mFftSize != 0 ? in1->fhead.mSampleRate / mixer->mFftSize : 0.0;
  mixer->mCanal = 0;

  // Second's modules go in ahead of the mixer, which must come after both of its inputs in the
  // chain.
  if (!shared) first->push_back(second);
  mixer->mTrace = first->mTrace;
  if (first->mRunnable) mixer->connect(first->last()->mOutput);
  first->mModules.push_back(std::move(held));
  ++first->mCount;
  return first;
}

void print_patch(Module_Patch* patch) {
  ComplexMessage("\n");
  ComplexMessage("---------------------------------------------------\n");
  for (auto const& m : patch->mModules) m->print();
  ComplexMessage("\n\n");
  ComplexMessage("---------------------------------------------------\n");
  ComplexMessage("\n");
}

void cleanup_patches(Globals* instance) {
  for (Module_Patch*& patch : instance->mPatches) {
    delete patch;
    patch = nullptr;
  }
  delete instance->mCurrentPatch;
  instance->mCurrentPatch = nullptr;
}

void release_instance(Globals*& instance) {
  if (!instance) return;
  // The threads end first, since a worker still running could step a module that is being deleted.
  stopThreadParts(instance->mParts);
  instance->mParts.clear();
  cleanup_patches(instance);
  delete instance;
  instance = nullptr;
}

QLN_END_NAMESPACE
