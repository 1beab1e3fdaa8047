// Test support: an engine instance with a memory sound input, and a feeder that stores
// sample frames into its input ring the way the interface's process call does, running a
// chain step whenever the input needs no more frames.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/module/RunStatus.h"

namespace qln_test {

// A memory input of `channels` channels at 44100 Hz with a window of `window` samples.
inline void setMemoryInput(QLN_NAMESPACE::Globals& g, int channels, int window) {
  g.mNumChannels = channels;
  QLN_NAMESPACE::ParametresCanal& p = g.mCanal[0];
  p.mReadMode = "num-mem";
  p.mSourceName = "-";
  p.mSampleRate = 44100.0;
  p.mWinSamples = window;
  p.mMaxWinSamples = window;
}

// The input set up as for a pass-through: a fixed step of one window, frames that carry the
// new samples only.
inline void setPassThrough(QLN_NAMESPACE::Globals& g, int channels, int window) {
  setMemoryInput(g, channels, window);
  QLN_NAMESPACE::ParametresCanal& p = g.mCanal[0];
  p.mStepSamples = window;
  p.mStepDefault = false;
  p.mCentredWindow = false;
}

// Control function `type` becomes the breakpoints (time in seconds, value) given, in order;
// a time given twice is a jump.
inline QLN_NAMESPACE::BPF& setBreakpoints(QLN_NAMESPACE::Globals& g, QLN_NAMESPACE::BPTypeE type,
                                           std::initializer_list<std::pair<double, double>> points) {
  QLN_NAMESPACE::BPF& f = g.mBreakPoints[type];
  f.clear();
  for (auto const& p : points) f.push_back(p.first, p.second);
  return f;
}

class RingFeeder {
 public:
  // `step` runs the chain once and returns false once it reported the end of data; frames go
  // to input `input`.
  RingFeeder(QLN_NAMESPACE::Globals& g, std::function<bool()> step, int input = 0)
      : mG(g), mStep(std::move(step)), mInput(input) {}

  // Stores n interleaved frames, running steps as they become due.
  void process(float const* frames, int n) {
    int const ch = mG.mNumChannels;
    for (int i = 0;;) {
      if (!runDue()) return;
      if (i == n) return;
      std::vector<float>& ring = mG.mInputRing[mInput];
      int& at = mG.mRingWritePos[mInput];
      for (int c = 0; c < ch; ++c) ring[at + c] = frames[static_cast<size_t>(i) * ch + c];
      at += ch;
      if (at == static_cast<int>(ring.size())) {
        at = 0;
        ++mG.mRingWraps[mInput];
      }
      --mG.mRequiredFrames[mInput];
      if (mInput == 0) ++mG.mWritePos;
      ++i;
    }
  }

  // The end of the input: steps until the chain reports the end of data.
  void finish() {
    mG.mEndOfInput = true;
    for (int guard = 0; guard < 100000 && !mEnded; ++guard) mEnded = !mStep();
  }

  bool ended() const { return mEnded; }

 private:
  // Runs steps while no frames are required; false once the chain ended.
  bool runDue() {
    for (int guard = 0; mG.mRequiredFrames[mInput] <= 0; ++guard) {
      if (guard > 100000 || mEnded) return false;
      mEnded = !mStep();
      if (mEnded) return false;
    }
    return true;
  }

  QLN_NAMESPACE::Globals& mG;
  std::function<bool()> mStep;
  int mInput;
  bool mEnded = false;
};

}  // namespace qln_test
