// Test rig of the resampler: an instance, an input frame written the way the synthesis
// writes its blocks (segment times, factors, samples), and the collected output.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/resample/Module_Resampler.h"

namespace qln_test {

using namespace QLN_NAMESPACE;

constexpr double kPi = 3.14159265358979323846;

class ResamplerRig {
 public:
  // `size` is the size limit of the input frames.
  ResamplerRig(double inRate, double newRate, bool transpose, float stopAtt, float covered, int size = 1024)
      : mInRate(inRate), mIn(new_connexion(size, eTimeSignal, false)), mRs(new Module_Resampler(&mGlobals, 0)) {
    mIn->fhead.mSampleRate = inRate;
    mRs->init(newRate, transpose, stopAtt, covered, 0);
  }

  void connect() { mRs->connect(mIn.get()); }

  // One frame of n samples (continuing the source) holding `count` segments of `lengths`
  // input samples, with the transposition factors v at their points.
  // `v` holds count + 1 factors. Builds the header in place, allocating nothing once warm.
  int32_t feed(float const* x, int n, double const* lengths, int count, double const* v) {
    FrameHeader& h = mIn->fhead;
    h.origTimes.resize(0);
    h.mDilation.resize(0);
    h.mTransposition.resize(0);
    h.origTimes.push_back(mSourceTime);
    for (int i = 0; i < count; ++i) {
      mSourceTime += lengths[i] / mInRate;
      h.origTimes.push_back(mSourceTime);
      h.mDilation.push_back(1.0);
    }
    for (int i = 0; i <= count; ++i) h.mTransposition.push_back(v[i]);
    h.mOriTime = mSourceTime;
    h.mInTime = mSourceTime;
    h.mWinLength = n;
    h.mEndOfInput = false;
    std::copy(x, x + n, mIn->mBD.data());
    return step();
  }
  // One frame of n samples making one segment of n input samples.
  int32_t feed(float const* x, int n, double v0 = 1.0, double v1 = 1.0) {
    double const len = n, v[2] = {v0, v1};
    return feed(x, n, &len, 1, v);
  }

  // The end-of-input frame, repeated until the resampler reports the end.
  int32_t finish(int maxSteps = 100) {
    FrameHeader& h = mIn->fhead;
    h.origTimes.resize(0);
    h.mWinLength = 0;
    h.mEndOfInput = true;
    int32_t status = ISZERO;
    for (int i = 0; i < maxSteps && status != ISEOF; ++i) status = step();
    return status;
  }

  int32_t step() {
    int32_t const status = mRs->run(true);
    DataFrame const& out = *mRs->mOutput;
    mLastEmitted = out.fhead.mWinLength;
    mFinishedSegments += out.fhead.mDilation.size();
    mOut.insert(mOut.end(), out.mBD.data(), out.mBD.data() + mLastEmitted);
    return status;
  }

  // Room for the collected output, so that collecting allocates nothing.
  void reserveOutput(size_t n) { mOut.reserve(n); }

  Module_Resampler& rs() { return *mRs; }
  DataFrame& in() { return *mIn; }
  Globals& globals() { return mGlobals; }
  std::vector<float> const& out() const { return mOut; }
  int lastEmitted() const { return mLastEmitted; }
  int finishedSegments() const { return mFinishedSegments; }

 private:
  double mInRate;
  Globals mGlobals;
  std::unique_ptr<DataFrame> mIn;
  std::unique_ptr<Module_Resampler> mRs;
  double mSourceTime = 0.0;
  std::vector<float> mOut;
  int mLastEmitted = 0;
  int mFinishedSegments = 0;
};

// A sine of frequency f at rate R, samples [first, first + n).
inline std::vector<float> sine(double f, double R, int first, int n, double phase = 0.0) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * kPi * f * (first + i) / R + phase));
  return x;
}

// Frequency from the rising zero crossings (linearly interpolated) of y[from, to), in cycles
// per sample: the crossing errors do not accumulate, so over many cycles the estimate is far
// finer than any tolerance of the tests.
inline double zeroCrossingFrequency(std::vector<float> const& y, int from, int to) {
  double first = -1.0, last = -1.0;
  int count = 0;
  for (int i = from; i + 1 < to; ++i)
    if (y[i] < 0.0f && y[i + 1] >= 0.0f) {
      double const t = i + y[i] / (double(y[i]) - y[i + 1]);
      if (first < 0.0) first = t;
      last = t;
      ++count;
    }
  return count > 1 ? (count - 1) / (last - first) : 0.0;
}

}  // namespace qln_test
