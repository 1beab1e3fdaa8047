// Frames of windowed white noise as the sinusoid thresholds simulate them: each frame's
// amplitude spectrum, its peak regions and the normalised bandwidth of every peak.
#pragma once

#include <cstdint>
#include <vector>

#include "lorvek/lorvek.h"
#include "lorvek/lorvek_random.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The state of a rand48 generator (modulus 2^48) after `draws` more draws from `state`.
std::uint64_t rand48After(std::uint64_t state, std::uint64_t draws);

class NoisePeakFrames {
 public:
  // `window` holds the Lw samples simulated through (Lw <= N); `rng` is drawn from once per
  // window sample and frame, in order, and left where the last frame's draws leave it.
  NoisePeakFrames(float const* window, int Lw, int N, bool vector, lorvek::random::rand48& rng);

  // Draws, transforms and measures the next frame.
  void next();

  int bins() const { return mAmp.size(); }
  LorvekVector<float> const& amp() const { return mAmp; }
  // Maximum i lies between minimum i and minimum i + 1.
  LorvekVector<int> const& minPos() const { return mMinPos; }
  LorvekVector<int> const& maxPos() const { return mMaxPos; }
  // Per maximum: the normalised bandwidth over its bins from minimum i to minimum i + 1.
  std::vector<float> const& bandwidths() const { return mBandwidths; }

 private:
  void draw();
  void amplitudes();
  void regions();
  void measure();

  float const* mWindow;
  int mLw, mN;
  bool mVector;
  lorvek::random::rand48& mRng;
  bool mLanes;  // the generator's modulus is 2^48: the draws run as four interleaved streams
  std::uint64_t mStep4Mul = 0, mStep4Add = 0;
  LorvekVector<float> mBuf, mAmp;
  LorvekVector<int> mMinPos, mMaxPos;
  std::vector<int> mExtrema;
  std::vector<float> mBandwidths;
};

QLN_END_NAMESPACE
