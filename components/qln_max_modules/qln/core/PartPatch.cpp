// The scheduler of one thread part: passes over each channel's range with its resume
// stacks, failure capture, and the orderly end of a part (connectors released, neighbours
// armed, the next part joined and its error taken over).
#include "qln/core/PartPatch.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "qln/core/Module_Patch.h"
#include "qln/core/ThreadConnect.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/module/Module.h"
#include "qln/modules/module/RunStatus.h"
#include "qln/modules/module/run_part_patch_v2.h"

QLN_BEGIN_NAMESPACE

namespace {
ThreadConnect* asConnector(Module* m) {
  return static_cast<ThreadConnect*>(m->matchesType(ThreadConnect::mThreadConnectID));
}

// Making the copy may itself run out of memory: a default error is kept then.
std::unique_ptr<QLNError> copyOf(char const* text) {
  try {
    return std::make_unique<QLNError>(text, nullptr, eQLNError, -1);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

void PatchState::rewind() {
  mStatus = ISZERO;
  mResume.clear();
  // The second chain's entry and the mixer markers are where its passes start.
  mMixResume.assign(mMixStart.begin(), mMixStart.end());
}

bool PatchPosition::atEnd() const { return mIndex >= mPatch->mModules.size(); }

Module* PatchPosition::module() const { return mPatch->module(mIndex); }

PartPatch::~PartPatch() {
  if (mThread.joinable()) {
    // A worker waiting at a connector for a part that no longer runs would never return.
    if (mStopRequest) mStopRequest->store(true, std::memory_order_relaxed);
    mStopArmed.store(true, std::memory_order_relaxed);
    unblockConnectors();
    mThread.join();
  }
  if (mPrev) mPrev->mNext = nullptr;
  if (mNext) mNext->mPrev = nullptr;
}

uint32_t PartPatch::currentThreadId() {
  return static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void PartPatch::startThread() {
  mThread = std::thread([this] { run_part_patch_v2(this); });
  mThreadId.store(static_cast<uint32_t>(std::hash<std::thread::id>()(mThread.get_id())));
  mRunning.store(true);
}

void PartPatch::join() {
  if (mThread.joinable()) mThread.join();
}

void PartPatch::unblockConnectors() {
  for (std::size_t j = 0; j < mBegins.size(); ++j) {
    if (mBegins[j] == mEnds[j]) continue;
    if (ThreadConnect* c = asConnector(mBegins[j].module())) c->finish();
    PatchPosition last = mEnds[j];
    --last.mIndex;
    if (ThreadConnect* c = asConnector(last.module())) c->finish();
  }
}

bool PartPatch::stopping() const {
  return mStopArmed.load(std::memory_order_relaxed) && mStopRequest && mStopRequest->load(std::memory_order_relaxed);
}

int32_t PartPatch::run(int steps) {
  int const n = static_cast<int>(mStates.size());
  int finished = 0;
  bool pending = false;
  bool failed = false;
  try {
    while (finished < n) {
      // A finished part stops at once: stepping its channels again would feed its modules
      // past their end of data.
      bool active = true;
      while (active && finished < n) {
        if (steps == 0 || stopping()) goto cyclesDone;
        if (steps > 0) --steps;
        active = false;
        pending = false;
        finished = 0;
        std::size_t depth = 0;
        for (PatchState const& s : mStates) depth = std::max(depth, s.mResume.size());

        for (int j = 0; j < n; ++j) {
          PatchState& st = mStates[j];
          if (st.mResume.size() != depth) continue;
          if (mBegins[j] == mEnds[j]) {
            ++finished;
            continue;
          }
          Module_Patch* const patch = mBegins[j].mPatch;

          // A channel beyond the limit shares the limit channel's second chain: while that
          // chain waits, this channel's pass stops before its mixer and borrows the status.
          PatchPosition passEnd = mEnds[j];
          bool borrowed = false;
          int32_t borrowedStatus = ISZERO;
          if (j > mChannelLimit) {
            PatchState const& lim = mStates[mChannelLimit];
            if (!lim.mResume.empty() && !lim.mResume.back().atEnd() && lim.mResume.back().module()->mCanal == 1 &&
                (lim.mStatus == ISACTIV || lim.mStatus == ISSYNC)) {
              passEnd = st.mMixResume.front();
              borrowed = true;
              borrowedStatus = lim.mStatus;
            }
          }

          PatchPosition p;
          bool fresh;
          if (st.mResume.empty()) {
            p = mBegins[j];
            fresh = true;
            if (p.module()->useBlocking()) active = true;
          } else {
            active = true;
            PatchPosition const top = st.mResume.back();
            if (j > mChannelLimit && top == mEnds[j]) {  // a marker
              st.mResume.pop_back();
              p = st.mMixResume.front();
              fresh = true;
            } else if (top.module()->mCanal == 1 && !st.mMixResume.empty() && top == st.mMixResume.front()) {
              st.mResume.pop_back();
              p = top;
              fresh = true;
            } else {
              p = top;
              fresh = false;
              if (st.mStatus == ISSYNC) st.mResume.pop_back();
            }
          }

          while (p != passEnd) {
            Module* const m = p.module();
            if (patch->mTrace) ComplexWarning(LookupMessage("patch:runtrace"), m->mName);
            bool const arg = m->mType == eThreadConnect ? p.mIndex + 1 == mEnds[j].mIndex : fresh;
            int32_t const s = m->run(arg);
            st.mStatus = s;
            fresh = true;
            bool const second = m->mCanal == 1;
            std::vector<PatchPosition>& stack = second ? st.mMixResume : st.mResume;
            if (s == ISSKIP) {
              if (stack.empty() || stack.back() != p) stack.push_back(p);
            } else {
              if (!stack.empty() && stack.back() == p && (!second || stack.size() > 1)) stack.pop_back();
              if (s == ISACTIV) {
                if (second) st.mResume.push_back(st.mMixResume.back());
                break;
              }
              if (s == ISSYNC) {
                st.mResume.push_back(p);
                break;
              }
            }
            ++p.mIndex;
            if (p == passEnd) break;
            // Into the second chain: resume where it still holds output.
            if (st.mMixResume.size() > 1 && p.module()->mCanal == 1 && !second) {
              p = st.mMixResume.back();
              fresh = false;
            }
          }

          if (!borrowed) {
            if (st.mStatus == ISEOF) ++finished;
            if (!st.mResume.empty() &&
                (st.mMixResume.empty() || (st.mResume.back() != st.mMixResume.front() && j <= mChannelLimit)))
              pending = true;
          } else {
            PatchState const& lim = mStates[mChannelLimit];
            if (lim.mResume.empty() || lim.mMixResume.empty() || lim.mResume.back() != lim.mMixResume.front())
              pending = true;
            st.mStatus = borrowedStatus;
            st.mResume.push_back(mEnds[j]);
          }
        }
      }
    }
  cyclesDone:;
  } catch (QLNError const& e) {
    failed = true;
    try {
      mError.reset(e.clone());
    } catch (...) {
    }
  } catch (std::exception const& e) {
    failed = true;
    mError = copyOf(e.what());
  } catch (...) {
    failed = true;
    mError = copyOf("PartPatch::run\n Unknown exception caught\n");
  }
  if (failed) {
    if (!mError) {
      try {
        mError = std::make_unique<QLNError>();
      } catch (...) {
      }
    }
    if (mStopRequest) mStopRequest->store(true, std::memory_order_relaxed);
  }

  if (failed || finished >= n || stopping()) endPart();
  mStatus = finished >= n ? ISEOF : pending ? ISACTIV : stopping() ? ISSKIP : ISZERO;
  if (mIndex == 0 && mError) throw QLNError(*mError);
  return mStatus;
}

void PartPatch::endPart() {
  // The part after this one gets no more frames.
  for (std::size_t j = 0; j < mEnds.size(); ++j) {
    if (mBegins[j] == mEnds[j] || mEnds[j].atEnd()) continue;
    PatchPosition last = mEnds[j];
    --last.mIndex;
    if (mNext) mNext->mStopArmed.store(true, std::memory_order_relaxed);
    if (ThreadConnect* c = asConnector(last.module())) c->finish();
  }
  if (mNext) {
    mNext->join();
    // This part's own failure comes first.
    if (!mError) mError = std::move(mNext->mError);
  }
  // The part before this one must not wait for it any longer.
  if (mIndex > 0) {
    for (std::size_t j = 0; j < mBegins.size(); ++j) {
      if (mBegins[j] == mEnds[j]) continue;
      if (ThreadConnect* c = asConnector(mBegins[j].module())) c->unblock();
      if (mPrev) mPrev->mStopArmed.store(true, std::memory_order_relaxed);
    }
  }
}

QLN_END_NAMESPACE
