// The chain driver of one thread part: passes over each branch with its resume lists,
// failure capture, and the orderly end of a part (connectors released, next part joined).
#include "qln/core/PartPatch.h"

#include <exception>
#include <functional>
#include <new>

#include "qln/core/ThreadConnect.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/module/Module.h"
#include "qln/modules/module/RunStatus.h"
#include "qln/modules/module/run_part_patch_v2.h"

QLN_BEGIN_NAMESPACE

namespace {
ThreadConnect* asConnector(Module* m) {
  return static_cast<ThreadConnect*>(m->matchesType(ThreadConnect::mThreadConnectID));
}

// Making the copy may itself run out of memory: a default error is kept then.
QLNError* copyOf(char const* text) {
  try {
    return new QLNError(text, nullptr, eQLNError, -1);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

PartPatch::PartPatch(Globals* instance, int index, std::atomic<bool>* stopRequest)
    : mInstance(instance), mIndex(index), mStopRequest(stopRequest) {}

PartPatch::~PartPatch() {
  if (mThread.joinable()) {
    // A worker waiting at a connector for a part that no longer runs would never return.
    mAbandoned.store(true);
    for (Branch const& b : mBranches) {
      if (b.mModules.empty()) continue;
      if (ThreadConnect* c = asConnector(b.mModules.front())) c->unblock();
      if (ThreadConnect* c = asConnector(b.mModules.back())) c->unblock();
    }
    mThread.join();
  }
  delete mError;
}

void PartPatch::addBranch(std::vector<Module*> modules) {
  Branch b;
  b.mModules = std::move(modules);
  // A resume list holds each module's position at most once, in chain order, so passes
  // never allocate.
  b.mResume.reserve(b.mModules.size());
  b.mResume2.reserve(b.mModules.size());
  mBranches.push_back(std::move(b));
}

uint32_t PartPatch::currentThreadId() {
  return static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void PartPatch::startThread() {
  mThread = std::thread([this] { run_part_patch_v2(this); });
}

bool PartPatch::stopRequested() const { return mAbandoned.load() || (mStopRequest && mStopRequest->load()); }

void PartPatch::requestStop() {
  if (mStopRequest) mStopRequest->store(true);
}

void PartPatch::runPass(Branch& b) {
  std::vector<Module*> const& mods = b.mModules;
  std::size_t const n = mods.size();
  if (n == 0) {
    b.mFinished = true;
    return;
  }
  // A pass resumes at the module that asked for it, which then gets no new input.
  std::size_t p = 0;
  bool fresh = true;
  if (!b.mResume.empty()) {
    p = b.mResume.back();
    fresh = false;
  } else if (!b.mResume2.empty()) {
    p = b.mResume2.back();
    fresh = false;
  }
  for (; p < n; ++p) {
    Module* const m = mods[p];
    // A connector learns from its place which side of the junction it serves.
    bool const arg = m->mType == eThreadConnect ? p == n - 1 : fresh;
    int32_t const s = m->run(arg);
    b.mStatus = s;
    fresh = true;
    std::vector<std::size_t>& list = m->mCanal != 0 ? b.mResume2 : b.mResume;
    if (s == ISSKIP) {
      if (list.empty() || list.back() != p) list.push_back(p);
      continue;
    }
    if (!list.empty() && list.back() == p) list.pop_back();
    if (s == ISACTIV) return;
    if (s == ISSYNC) {
      list.push_back(p);
      return;
    }
  }
  if (b.mStatus == ISEOF) b.mFinished = true;
}

uint32_t PartPatch::run(int steps) {
  auto allFinished = [this] {
    for (Branch const& b : mBranches)
      if (!b.mFinished) return false;
    return true;
  };
  QLNError* caught = nullptr;
  bool failed = false;
  try {
    while (!mEnded && !allFinished() && steps != 0 && !stopRequested()) {
      if (steps > 0) --steps;
      for (Branch& b : mBranches)
        if (!b.mFinished) runPass(b);
    }
  } catch (QLNError const& e) {
    failed = true;
    try {
      caught = e.clone();
    } catch (...) {
    }
  } catch (std::exception const& e) {
    failed = true;
    caught = copyOf(e.what());
  } catch (...) {
    failed = true;
    caught = copyOf("PartPatch::run\n Unknown exception caught\n");
  }
  if (failed) {
    if (!caught) {
      try {
        caught = new QLNError();
      } catch (...) {
      }
    }
    if (mError) delete caught;
    else
      mError = caught;
    requestStop();
  }
  bool const finished = allFinished();
  bool const stopping = stopRequested();
  if (!mEnded && (failed || finished || stopping)) endPart();

  bool pending = false;
  for (Branch const& b : mBranches)
    if (!b.mResume.empty() || !b.mResume2.empty()) pending = true;
  mStatus = finished ? ISEOF : pending ? ISACTIV : stopping ? ISSKIP : ISZERO;
  if (mIndex == 0 && mError) throw QLNError(*mError);
  return static_cast<uint32_t>(mStatus);
}

void PartPatch::endPart() {
  mEnded = true;
  // The part after this one gets no more frames.
  for (Branch const& b : mBranches) {
    if (b.mModules.empty()) continue;
    bool const opensOnly = b.mModules.size() == 1 && mIndex > 0;
    if (ThreadConnect* c = asConnector(b.mModules.back()); c && !opensOnly) c->finish();
  }
  if (mNext) {
    if (mNext->mThread.joinable()) mNext->mThread.join();
    // This part's own failure comes first.
    if (!mError) {
      mError = mNext->mError;
      mNext->mError = nullptr;
    }
  }
  // The part before this one must not wait for it any longer.
  if (mIndex > 0) {
    for (Branch const& b : mBranches)
      if (!b.mModules.empty())
        if (ThreadConnect* c = asConnector(b.mModules.front())) c->unblock();
  }
}

QLN_END_NAMESPACE
