// Test modules for chains: a module that answers a script of run statuses and numbers the
// frames it passes on, a recorder of the frames that reach it, and the building of patches
// and parts from module lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module.h"

namespace qln_test {

using namespace QLN_NAMESPACE;

// Returns the statuses of its script in turn (ISZERO once it is used up). Every status but
// ISACTIV and ISSYNC passes a frame on, numbered from 1 in mInTime and mBD[0]; ISEOF marks
// it as the end of input. Throws at the call numbered `throwAt` (1 = first), a QLNError or
// a std::runtime_error.
class ScriptedModule : public Module {
 public:
  explicit ScriptedModule(std::vector<int32_t> script, int32_t canal = 0) : mScript(std::move(script)) {
    mName = "scripted module";
    mSex = bi;
    mCanal = canal;
  }
  DataFrame* connect(DataFrame* in) override {
    mOutput = new_connexion(in ? in->size() : 4, 4096, false);
    mOutput->mWriter = this;
    return Module::connect(in);
  }
  int32_t run(bool newInput) override {
    mCalls.push_back(newInput);
    if (static_cast<int>(mCalls.size()) == mThrowAt) {
      if (mThrowEngineError) throw QLNError("scripted module failed", "\n", eInternalError, 7);
      throw std::runtime_error("scripted module: foreign failure");
    }
    int32_t const s = mNext < mScript.size() ? mScript[mNext++] : ISZERO;
    if (s != ISACTIV && s != ISSYNC) {
      ++mProduced;
      mOutput->fhead.mInTime = static_cast<double>(mProduced);
      mOutput->mBD[0] = static_cast<float>(mProduced);
    }
    mOutput->fhead.mEndOfInput = s == ISEOF;
    return s;
  }

  std::vector<int32_t> mScript;
  std::size_t mNext = 0;
  std::vector<bool> mCalls;
  int mProduced = 0;
  int mThrowAt = 0;
  bool mThrowEngineError = true;
};

// Records the frame number of every new input and the thread it ran on; reports the end
// of input. Throws like ScriptedModule.
class Recorder : public Module {
 public:
  Recorder() {
    mName = "recorder";
    mSex = bi;
  }
  DataFrame* connect(DataFrame* in) override {
    mOutput = new_connexion(in->size(), 4096, false);
    mOutput->mWriter = this;
    return Module::connect(in);
  }
  int32_t run(bool newInput) override {
    mThreadId = PartPatch::currentThreadId();
    if (newInput) {
      mSeen.push_back(mInput->fhead.mEndOfInput ? -1.0 : mInput->fhead.mInTime);
      mData.push_back(mInput->mBD[0]);
      mFrames.push_back(mInput);
      mOutput->fhead.assignBase(mInput->fhead);
    }
    if (static_cast<int>(mSeen.size()) == mThrowAt) {
      if (mThrowEngineError) throw QLNError("recorder failed", "\n", eInternalError, 7);
      throw std::runtime_error("recorder: foreign failure");
    }
    return mInput->fhead.mEndOfInput ? ISEOF : ISZERO;
  }

  std::vector<double> mSeen;  // frame numbers; -1 for the end-of-input frame
  std::vector<float> mData;
  std::vector<DataFrame const*> mFrames;  // the input frame object of every new input
  uint32_t mThreadId = 0;
  int mThrowAt = 0;
  bool mThrowEngineError = true;
};

// A patch of `modules` in order; the head is connected first, as input channels are made
// with their output frame.
inline Module_Patch* makePatch(std::initializer_list<Module*> modules) {
  Module* const head = *modules.begin();
  head->connect(nullptr);
  Module_Patch* const patch = new_patch(head);
  for (auto it = modules.begin() + 1; it != modules.end(); ++it) push_module(patch, *it);
  return patch;
}

// The patches of an instance and its thread parts, torn down in the engine's order: parts
// stopped, then patches released.
struct PatchSet {
  ~PatchSet() {
    stopThreadParts(parts);
    parts.clear();
    for (Module_Patch* p : patches) delete p;
  }
  void cut(int channelLimit = -1) {
    makeThreadParts(patches, channelLimit < 0 ? static_cast<int>(patches.size()) : channelLimit, nullptr, &stop, parts);
  }
  std::vector<Module_Patch*> patches;
  std::deque<PartPatch> parts;
  std::atomic<bool> stop{false};
};

}  // namespace qln_test
