// Cutting the patches into thread parts at their connectors, and stopping the parts for
// good before the patches go.
#include <algorithm>
#include <string>
#include <system_error>

#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/core/ThreadConnect.h"
#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

namespace {
char const kWhere[] = "<<P_handle::prepareThreads>>\n";

ThreadConnect* asConnector(Module* m) {
  return static_cast<ThreadConnect*>(m->matchesType(ThreadConnect::mThreadConnectID));
}

bool isMixer(Module const* m) { return (m->mType & 0xF00) == 0x300; }

// One channel's range in part k, which starts where part k-1's range ended.
void cutRange(PartPatch& part, int j, PatchPosition start, int channelLimit, int numChannels) {
  Module_Patch* const patch = start.mPatch;
  int const k = part.mIndex;
  PatchState& st = part.mStates[j];
  if (k > 0 && !start.atEnd()) {
    Module* const before = patch->module(start.mIndex - 1);
    if (!asConnector(before)) {
      std::string text;
      CreateMessageString(text, "%sexpected thread connector instead of %s at thread junction channel %d thread %d mod %s\n",
                          kWhere, before->mName, j, k, before->mName);
      throw InternalError(text, -1);
    }
    --start.mIndex;  // the connector opens the range
  }
  part.mBegins.push_back(start);

  PatchPosition p = start;
  if (k > 0 && !p.atEnd()) ++p.mIndex;
  PatchPosition firstSecond;
  std::size_t secondCount = 0;
  for (; !p.atEnd() && !asConnector(p.module()); ++p.mIndex) {
    Module* const m = p.module();
    if (m->mCanal == 1 && secondCount++ == 0) firstSecond = p;
    if (channelLimit < numChannels && isMixer(m)) {
      if (j == 0) part.mChannelLimit = channelLimit;
      if (j > channelLimit) st.mMixResume.push_back(p);
    }
  }
  // Resume stacks hold each place at most once (plus one marker), so passes never allocate.
  std::size_t const room = p.mIndex - start.mIndex + 2;
  st.mResume.reserve(room);
  st.mMixResume.reserve(room + secondCount);
  if (secondCount > 0) st.mMixResume.push_back(firstSecond);
  st.mMixStart = st.mMixResume;

  if (!p.atEnd()) {
    ThreadConnect* const c = asConnector(p.module());
    c->arm();
    part.mLastConnector = c;
    ++p.mIndex;  // the connector closes the range
  }
  part.mEnds.push_back(p);
}
}  // namespace

void makeThreadParts(std::vector<Module_Patch*> const& patches, int channelLimit, Globals* instance,
                     std::atomic<bool>* stopRequest, std::deque<PartPatch>& parts) {
  int const numChannels = static_cast<int>(patches.size());
  if (numChannels == 0) throw InternalError(std::string(kWhere) + "number of channels equal 0", -1);
  int connectors = 0;
  for (Module_Patch* patch : patches) {
    if (!patch || !patch->mRunnable) throw InternalError(kWhere, LookupMessage("patch:notrunnable"), -1);
    int count = 0;
    for (auto const& m : patch->mModules)
      if (m->mType == eThreadConnect) ++count;
    connectors = std::max(connectors, count);
  }

  parts.clear();
  for (int k = 0; k <= connectors; ++k) {
    PartPatch& part = parts.emplace_back();
    part.mInstance = instance;
    part.mIndex = k;
    part.mStopRequest = stopRequest;
    part.mStates.assign(numChannels, PatchState());
    part.mBegins.reserve(numChannels);
    part.mEnds.reserve(numChannels);
    part.mChannelLimit = numChannels;
    if (k == 0) part.mStopArmed.store(true);
    if (k > 0) {
      part.mPrev = &parts[k - 1];
      parts[k - 1].mNext = &part;
    }
    for (int j = 0; j < numChannels; ++j) {
      PatchPosition const start = k == 0 ? PatchPosition{patches[j], 0} : parts[k - 1].mEnds[j];
      cutRange(part, j, start, channelLimit, numChannels);
    }
  }
}

bool P_handle::prepareThreads(Globals* instance) {
  Globals& g = *instance;
  if (g.mNumChannels <= 0) throw InternalError(std::string(kWhere) + "number of channels equal 0", -1);
  // Channels beyond the second input's last one share its chain with that channel.
  int limit = g.mNumChannels;
  ParametresCanal const& c1 = g.mCanal[1];
  if (g.flag.mFlagInput2 && !g.mCanal[0].mChanSelected && c1.mChannelCount != 0) {
    int const count = c1.mChanSelected ? 1 : c1.mChannelCount;
    if (count < g.mNumChannels) limit = count - 1;
  }
  std::vector<Module_Patch*> patches(static_cast<std::size_t>(g.mNumChannels), nullptr);
  std::copy_n(g.mPatches.begin(), std::min(patches.size(), g.mPatches.size()), patches.begin());
  makeThreadParts(patches, limit, instance, &g.mStopRequest, g.mParts);
  return true;
}

void startThreadParts(std::deque<PartPatch>& parts) {
  if (parts.empty()) return;
  // From the last part to the first: a worker joins the part after it when it ends, so that
  // part's thread must exist before the worker starts.
  for (std::size_t k = parts.size(); k-- > 1;) {
    try {
      parts[k].startThread();
    } catch (std::system_error const&) {
      throw InternalError("<<QLNmain::>>\n", LookupMessage("qln:threadcreationfailed"), -1);
    }
  }
  parts[0].mThreadId = PartPatch::currentThreadId();
  parts[0].mRunning = true;
}

void rearmThreadParts(std::deque<PartPatch>& parts) {
  for (PartPatch& part : parts) {
    part.mError.reset();
    part.mStopArmed.store(part.mIndex == 0);
    for (std::size_t j = 0; j < part.mEnds.size(); ++j) {
      if (part.mBegins[j] == part.mEnds[j] || part.mEnds[j].atEnd()) continue;
      PatchPosition last = part.mEnds[j];
      --last.mIndex;
      if (ThreadConnect* c = asConnector(last.module())) c->arm();
    }
  }
}

void stopThreadParts(std::deque<PartPatch>& parts) {
  if (parts.empty()) return;
  for (PartPatch& part : parts) {
    if (part.mStopRequest) part.mStopRequest->store(true);
    part.mStopArmed.store(true);
  }
  for (PartPatch& part : parts) part.unblockConnectors();
  // Each part joins the next one when it ends; part 0 has no thread and is ended here. Its
  // error, if any, is not the reason for stopping: the caller has its own.
  try {
    parts.front().run(0);
  } catch (...) {
  }
  // Workers were started from the last part to the first: after a failed start, a worker
  // whose predecessor never got a thread has nobody else to join it.
  for (std::size_t k = 2; k < parts.size(); ++k)
    if (!parts[k - 1].mRunning.load()) parts[k].join();
}

QLN_END_NAMESPACE
