// A partial held steady until a new component joins its spectral region: the tracks' rows, a
// frame's steps, and the tracks kept through an attack.
#include "qln/modules/analyse/fft/held_partial_track.h"

// Each frame, beginFrame turns the previous frame's followed bins into the searchable set and
// derives the step ratio and window lengths. The regions then claim tracks from that set, through
// follow or keep, and a track nobody claims is not found in the next frame. prepare must come
// first, as it sizes the rows.
QLN_BEGIN_NAMESPACE

void HeldPartialTrack::prepare(int bins, double binHz) {
  mTracks.assign(static_cast<std::size_t>(std::max(bins, 0)), Track{});
  mBins = static_cast<int>(mTracks.size());
  std::size_t const words = (mTracks.size() + 63) / 64 + 1;
  mLastFollowed.assign(words, 0);
  mFollowed.assign(words, 0);
  mBinHz = static_cast<float>(binHz);
  mTol = kSteadyBins * mBinHz;
  reset();
}

void HeldPartialTrack::reset() {
  std::fill(mTracks.begin(), mTracks.end(), Track{});
  std::fill(mLastFollowed.begin(), mLastFollowed.end(), 0);
  std::fill(mFollowed.begin(), mFollowed.end(), 0);
  mFrame = 0;
}

void HeldPartialTrack::beginFrame(double analysisStep, double synthesisStep, int windowSize) {
  ++mFrame;
  mLastFollowed.swap(mFollowed);
  // After the swap this row still holds the bits of two frames ago.
  std::fill(mFollowed.begin(), mFollowed.end(), 0);
  mSteps = analysisStep > 0.0 && synthesisStep > 0.0 && mBinHz > 0.0f;
  if (!mSteps) return;
  mRescale = analysisStep != synthesisStep;
  mRatio = static_cast<float>(analysisStep / synthesisStep);
  // A window of 2048 read every 512 samples gives 4 frames; the upper bound keeps the product
  // below within int.
  mWindowFrames = static_cast<int>(std::min(std::max(std::ceil(windowSize / analysisStep), 1.0), 1048576.0));
  mMeanFrames = kMeanWindows * mWindowFrames;
}

bool HeldPartialTrack::holding(int master) const {
  if (master < 0 || master >= static_cast<int>(mTracks.size())) return false;
  Track const& t = mTracks[static_cast<std::size_t>(master)];
  // Unclaimed tracks stay in their bins, so the frame number tells stale ones apart.
  return t.frame == mFrame && t.held;
}

void HeldPartialTrack::keep(int pos, int off, int master) {
  int const K = mBins;
  if (!(mBinHz > 0.0f) || pos > off) return;
  int const j = find(std::max(pos, 0), std::min(off, K - 1), master, K);
  if (j < 0) return;
  // The track stays in its own bin j, its frequency and counters untouched.
  mTracks[static_cast<std::size_t>(j)].frame = mFrame;
  touch(j);
}

QLN_END_NAMESPACE
