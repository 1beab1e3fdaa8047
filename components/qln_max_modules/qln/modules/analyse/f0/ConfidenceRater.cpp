// The confidence rater's queue of analysed frames, the matching of estimates to frames by
// time, and the rating: normalised autocorrelation at the estimated period over a window of a
// few periods, times the spectral energy share above the valley below the f0 peak.
#include "qln/modules/analyse/f0/ConfidenceRater.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

// Rates f0 estimates by how well the frame's signal repeats at the estimated period. prepare
// checks the settings, connect builds windows and buffers, and run then takes one step at a time:
// intake queues the input frame, the estimate in the output frame is matched to a queued one, and
// rate fills in its confidence. Two iterators share the queue: mMatching marks the next frame
// awaiting an estimate, mRating the next to rate, and mRating must not pass mMatching. With
// demodulation on, rating lags behind matching, since the f0 curve across the window has to be
// known first.
QLN_BEGIN_NAMESPACE

namespace {

constexpr float kMissing = -2;  // an autocorrelation neighbour beyond a search limit
constexpr int kMaxWindowFactor = 1000;
constexpr int kMaxBands = 1000;

// The vertex of the parabola through a peak and its neighbours.
float refine(float ym, float y0, float yp) {
  // Only the height of the vertex is returned. For 0.5, 1 and 0.7 den is 0.8 and the result 1 +
  // 0.04 / 6.4 = 1.00625; a den of 0 means three points on a line, with no vertex.
  float const den = 2 * y0 - yp - ym;
  if (den == 0) return y0;
  return y0 + (yp - ym) * (yp - ym) / (8 * den);
}

}  // namespace

ConfidenceRater::ConfidenceRater(Fft* owner) : mOwner(owner), mLastMatched(-std::numeric_limits<double>::infinity()) {}

ConfidenceRater::~ConfidenceRater() = default;

void ConfidenceRater::prepare(float f0min, float f0max, std::string const& windowName) {
  F0RaterSettings const& s = mSettings;
  // Bounded so that the rating and band windows stay of a size a frame can hold.
  if (s.windowFactor < 1 || s.windowFactor > kMaxWindowFactor)
    MessageDie(LookupMessage("analyse-f0:badwindowfactor"), s.windowFactor, kMaxWindowFactor);
  if (s.partialCount < 1) MessageDie(LookupMessage("analyse-f0:badpartialnum"), s.partialCount);
  // A step of 1 would divide by log(1) = 0, so steps up to 1 skip the division and fail below. The
  // negated comparison also refuses the infinity from an f0min of 0 and the NaN from a negative
  // one.
  double const bands = s.quantStep > 1 ? std::log(double(f0max) / f0min) / std::log(double(s.quantStep)) : 0;
  if (s.quantStep <= 1 || !(bands <= kMaxBands))
    MessageDie(LookupMessage("analyse-f0:badquantstep"), static_cast<double>(s.quantStep), kMaxBands);
  mLogStep = std::log(s.quantStep);
  mF0Min = f0min;
  mF0Max = f0max;
  mWindowName = windowName;
  mBandWindows.clear();
  // One slot per step ratio between the limits: 50 to 800 Hz with a step of 2 gives log(16) /
  // log(2) = 4. The slots stay empty until connect knows the sample rate.
  double const slots = std::rint(std::log(static_cast<double>(f0max) / f0min) / mLogStep);
  mBandWindows.resize(static_cast<size_t>(std::max(1.0, slots)));
  if (mSettings.demodulate && mOwner) makeDemodulator();
}

void ConfidenceRater::makeDemodulator() {
  if (mDemodulator) return;
  try {
    mDemodulator = std::make_unique<F0Demodulator>(mOwner->mAnalyseur->mGlobals, mOwner->mAnalyseur->mCanal);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "f0::init resampler", e.what());
  }
}

int ConfidenceRater::ratingLength(double sr, double f0) const {
  return static_cast<int>(std::rint(mSettings.windowFactor * sr / f0));
}

void ConfidenceRater::connect(Module_Analyseur* shell, DataFrame* in, int records) {
  mOwner->requireEnvelope();
  Globals& g = *shell->mGlobals;
  int const input = shell->mCanal;
  mSampleRate = shell->mRate;
  // The band windows: rating windows of window factor periods of each band's f0, the step
  // ratio apart, made here rather than in the first frames that need them.
  double const sr = mSampleRate;
  for (size_t l = 0; l < mBandWindows.size(); ++l) {
    // With a window factor of 3, 48000 Hz, f0max 800 Hz and a step of 2 the lengths are 180, 360,
    // 720 and 1440 samples.
    double const len = std::rint(mSettings.windowFactor * (sr / mF0Max) * std::pow(double(mSettings.quantStep), double(l)));
    auto w = std::make_unique<SWindow>();
    w->init(mWindowName.c_str(), std::max(1, static_cast<int>(len)), 0.0f);
    mBandWindows[l] = std::move(w);
  }
  std::vector<SWindow> const& windows = g.mWindows[input];
  mInverseWindows.clear();
  mInverseWindows.resize(windows.size());
  int largest = mOwner->mFftSize;
  for (size_t i = 0; i < windows.size(); ++i) {
    auto const& w = windows[i].window();
    LorvekVector<float>& inv = mInverseWindows[i];
    inv.resize(w.size());
    for (int k = 0; k < w.size(); ++k) inv[k] = 1.0f / std::max(w[k], 0.001f);
    largest = std::max(largest, w.size());
  }
  mRewindowed.reserve(largest);
  mNormWindow.reserve(largest);
  mWarped.reserve(largest);
  mWarpedWindow.reserve(largest);
  mMapPos.reserve(records + 4);
  mMapRate.reserve(records + 4);
  int const bins = mOwner->mFftSize / 2 + 1;
  (void)in;
  if (mSettings.demodulate) {
    makeDemodulator();
    try {
      mDemodulator->connect(largest, sr, shell->mType, records + 4);
    } catch (std::bad_alloc const& e) {
      MessageDie(LookupMessage("general:bad_alloc"), "ConfidenceRater::connect", e.what());
    }
  }
  // The frame records, so that the queue only recycles.
  reset();
  while (mQueue.size() + mQueue.spare() < records) {
    auto* f = new FrameData;
    f->signal.reserve(largest);
    f->amplitudes.reserve(bins);
    mQueue.push_back(f);
  }
  mQueue.clear();
  mRating = mMatching = mQueue.end();
}

void ConfidenceRater::reset() {
  mQueue.clear();
  mRating = mMatching = mQueue.end();
  mLastMatched = -std::numeric_limits<double>::infinity();
}

// Copies what rating needs, since matching and rating may happen in later steps. A confidence of
// -1 means not rated, and a zero frame does not refresh the samples of a recycled record, because
// rate returns before reading them.
void ConfidenceRater::intake(DataFrame const& in) {
  FrameData* f = mQueue.getRecycled();
  if (!f) f = new FrameData;
  FrameHeaderExt const& ext = in.getHeaderExt("ConfidenceRater::run::in");
  double const sr = in.fhead.mSampleRate > 0 ? in.fhead.mSampleRate : mSampleRate;
  f->halfWindow = 0.5 * ext.mWindowSize / sr;
  f->time = in.fhead.mInTime;
  f->zero = in.mIsZero;
  f->f0 = f->score = f->amplitude = 0;
  f->confidence = -1;
  if (!f->zero) {
    f->signal.resize(in.mBD.size());
    std::copy(in.mBD.begin(), in.mBD.end(), f->signal.begin());
    int const bins = in.mAmp.size();
    f->amplitudes.resize(bins);
    for (int k = 0; k < bins; ++k) f->amplitudes[k] = in.mAmp[k];
  }
  // Tested before the push: an iterator at the end means nothing was waiting, so it has to move to
  // the new frame, while one already on a waiting frame stays.
  bool const matchAtEnd = mMatching == mQueue.end();
  bool const ratingAtEnd = mRating == mQueue.end();
  mQueue.push_back(f);
  Queue::iterator last = --mQueue.end();
  if (matchAtEnd) mMatching = last;
  if (ratingAtEnd) mRating = last;
}

int ConfidenceRater::run(int status, DataFrame* in, DataFrame* out) {
  if (in && !in->fhead.mEndOfInput) intake(*in);
  if (status == ISSYNC) return status;
  FrameHeaderExt& ext = out->getHeaderExt("ConfidenceRater::run::out");
  if (status == ISZERO || status == ISACTIV || status == ISLOOP) {
    double const t = out->fhead.mInTime;
    // Times are compared exactly, so an estimate has to carry its frame's time unchanged. With
    // frames at 0.00, 0.01 and 0.02 queued, an estimate for 0.02 marks the first two as zero and
    // fills the third; an estimate older than the waiting frame is ignored.
    while (mMatching != mQueue.end()) {
      FrameData& f = **mMatching;
      if (t > f.time) {
        f.zero = true;
        mLastMatched = f.time;
        ++mMatching;
      } else if (t == f.time) {
        if (ext.mSpecInfo.size() >= 3) {
          f.f0 = ext.mSpecInfo[0];
          f.score = ext.mSpecInfo[1];
          f.amplitude = ext.mSpecInfo[2];
        }
        mLastMatched = f.time;
        ++mMatching;
        break;
      } else {
        break;
      }
    }
  }
  if (mRating == mMatching) return status;
  FrameData& f = **mRating;
  // demodulationMap needs f0 up to the window's end: a frame at 0.100 s with a half window of
  // 0.020 s waits until one at 0.120 s or later is matched, or the input ends.
  bool const ready = !mSettings.demodulate || mLastMatched >= f.time + f.halfWindow || status == ISEOF;
  if (!ready) return ISSKIP;
  rate(mRating);
  // The output now describes the rated frame, which may be older than the one just matched, so its
  // time is rewritten along with the values.
  ext.mSpecInfo.resize(4);
  ext.mSpecInfo[0] = f.f0;
  ext.mSpecInfo[1] = f.score;
  ext.mSpecInfo[2] = f.amplitude;
  ext.mSpecInfo[3] = std::max(f.confidence, 0.0f);
  out->fhead.mInTime = f.time;
  ++mRating;
  if (mSettings.demodulate)
    trimHistory();
  else
    while (!mQueue.empty() && mQueue.begin() != mRating) mQueue.pop_front();
  // Draining at the end of the input: more to come, so the step is resumed until -1.
  return status == ISLOOP || status == ISEOF ? ISLOOP : ISACTIV;
}

// e enters as the wanted length and leaves as the length of the window returned, so callers must
// use it afterwards. An existing window is accepted within the step ratio: with a step of 1.2,
// 1100 samples serve for 1000, but 1500 do not and a band window is taken.
SWindow const& ConfidenceRater::ratingWindow(int input, double f0, int& e) const {
  Globals const& g = *mOwner->mAnalyseur->mGlobals;
  SWindow const& w = g.mWindows[input][static_cast<size_t>(g.getWindowIndex(input, e))];
  int const N = w.size();
  double const ratio = N >= e ? double(N) / e : double(e) / N;
  if (mSettings.quantStep >= ratio || mBandWindows.empty()) {
    e = N;
    return w;
  }
  long l = std::lrint(std::log(double(mF0Max) / f0) / mLogStep);
  l = std::clamp<long>(l, 0, static_cast<long>(mBandWindows.size()) - 1);
  SWindow const& band = *mBandWindows[static_cast<size_t>(l)];
  e = band.size();
  return band;
}

// Dividing each lag's sum by the same sum over the window offsets the taper and the shrinking
// overlap, and the final sw / sx scales by lag 0, so an exactly periodic signal comes out near 1.
float ConfidenceRater::periodicity(float const* x, float const* w, int e, double sr, double f0) const {
  int const N = static_cast<int>(std::rint(sr / f0));
  double sw = 0, sx = 0;
  for (int k = 0; k < e; ++k) {
    sw += double(w[k]) * w[k];
    sx += double(x[k]) * x[k];
  }
  if (sw == 0 || sx == 0) return 0;
  auto R = [&](int L) -> float {
    double num = 0, den = 0;
    for (int k = 0; k + L < e; ++k) {
      num += double(x[k]) * x[k + L];
      den += double(w[k]) * w[k + L];
    }
    return den == 0 ? -1.0f : static_cast<float>(num / den);
  };
  // The search spans about 3 percent of f0 either side: 200 Hz at 48000 Hz gives N = 240 with lags
  // 233 to 247.
  int const hi = std::min(e - 1, static_cast<int>(std::rint(sr / (0.97 * f0))));
  int const lo = std::max(1, static_cast<int>(std::rint(sr / (1.03 * f0))));
  auto at = [&](int L) { return L < lo || L > hi ? kMissing : R(L); };
  float const r0 = R(N);
  // Up while R grows, then down while it grows; the larger refined peak wins.
  int up = N;
  float rUp = r0;
  while (up + 1 <= hi) {
    float const v = R(up + 1);
    if (!(v > rUp)) break;
    ++up;
    rUp = v;
  }
  int down = N;
  float rDown = r0;
  while (down - 1 >= lo) {
    float const v = R(down - 1);
    if (!(v > rDown)) break;
    --down;
    rDown = v;
  }
  auto refined = [&](int L, float y) {
    float const ym = at(L - 1), yp = at(L + 1);
    return ym == kMissing || yp == kMissing ? y : refine(ym, y, yp);
  };
  float peak;
  if (up != N && down != N)
    peak = std::max(refined(up, rUp), refined(down, rDown));
  else if (up != N)
    peak = refined(up, rUp);
  else if (down != N)
    peak = refined(down, rDown);
  else {
    float const ym = at(N - 1), yp = at(N + 1);
    peak = ym != kMissing && yp != kMissing && ym != yp ? refine(ym, r0, yp) : r0;
  }
  return static_cast<float>(peak * sw / sx);
}

// Energy below the f0 peak lowers the rating. With f0 in bin 10 the walk starts at bin 9;
// amplitudes 5, 3, 1, 2 in bins 9 to 6 put the valley at 7, so bins from 8 up count. If the walk
// runs down to bound, here 5, bound is the split, and an f0 in bin 2 or lower gives 1.
float ConfidenceRater::spectralShare(FrameData const& f) const {
  LorvekVector<float> const& A = f.amplitudes;
  int const bins = A.size();
  int const m = static_cast<int>(std::rint(f.f0 / mOwner->mBinWidth));
  int const bound = m / 2;
  int j = std::min(m - 1, bins - 1);
  if (j <= bound) return 1;
  while (j - 1 > bound && A[j - 1] >= A[j]) --j;  // up the f0 peak
  while (j - 1 > bound && A[j - 1] <= A[j]) --j;  // down to the valley
  if (j - 1 <= bound) j = bound;
  double above = 0, all = 0;
  for (int k = 0; k < bins; ++k) {
    double const a2 = double(A[k]) * A[k];
    all += a2;
    if (k > j) above += a2;
  }
  return all > 0 ? static_cast<float>(above / all) : 0.0f;
}

// Keeps one frame before the rating window's start, because demodulationMap interpolates from it:
// with the start at 0.08 s, frames at 0.05 and 0.06 go and 0.07 stays, unless it has no f0.
void ConfidenceRater::trimHistory() {
  if (mRating == mQueue.end()) return;
  double const a = (*mRating)->time - (*mRating)->halfWindow;
  while (mQueue.size() >= 2 && mQueue.begin() != mRating) {
    Queue::iterator second = std::next(mQueue.begin());
    if (second == mRating || !((*second)->time < a)) break;
    mQueue.pop_front();
  }
  FrameData const& first = *mQueue.front();
  if (mQueue.begin() != mRating && first.f0 == 0 && first.time < a) mQueue.pop_front();
}

// Describes the f0 curve over the window as sample positions and rates F.f0 / g, so 220 Hz in a
// frame rated at 200 Hz gives 0.909. False, which makes rate work on the plain signal, when f0 is
// missing inside the window, spans more than an octave or hardly moves.
bool ConfidenceRater::demodulationMap(Queue::iterator it) {
  FrameData const& F = **it;
  double const sr = mSampleRate;
  double const t0 = F.time - F.halfWindow, t1 = F.time + F.halfWindow;
  mMapPos.clear();
  mMapRate.clear();
  double lo = 0, hi = 0;
  bool first = true, jump = false;
  auto add = [&](double t, double g) {
    if (!(g > 0)) {
      jump = true;  // no f0 inside the window
      return;
    }
    if (first) {
      lo = hi = g;
      first = false;
    } else if (g < lo) {
      if (hi > 2 * g) jump = true;
      lo = g;
    } else if (g > hi) {
      if (g > 2 * lo) jump = true;
      hi = g;
    }
    mMapPos.push_back((t - t0) * sr);
    mMapRate.push_back(F.f0 / g);
  };
  // The f0 at the window's start, between the queued frames around it.
  Queue::iterator before = mQueue.end();
  Queue::iterator after = mQueue.begin();
  while (after != mQueue.end() && (*after)->time <= t0) before = after++;
  // Frames from mMatching on have no estimate yet and still hold f0 0, so they must not enter the
  // curve; the f0 before them is held instead.
  if (before == mQueue.end()) {
    add(t0, mQueue.front()->f0);
  } else if (after == mQueue.end() || after == mMatching || std::next(before) == mMatching) {
    add(t0, (*before)->f0);
  } else {
    FrameData const& p = **before;
    FrameData const& q = **after;
    double const w = (t0 - p.time) / (q.time - p.time);
    add(t0, p.f0 == 0 ? q.f0 : p.f0 + w * (q.f0 - p.f0));
  }
  // Every estimated frame inside the window at its own time.
  double lastTime = t0, lastValue = mMapRate.empty() ? 0 : F.f0 / mMapRate.back();
  Queue::iterator e = after;
  for (; e != mQueue.end() && e != mMatching && (*e)->time <= t1; ++e) {
    add((*e)->time, (*e)->f0);
    lastTime = (*e)->time;
    lastValue = (*e)->f0;
  }
  if (t1 > lastTime) {
    double g = lastValue;
    if (e != mQueue.end() && e != mMatching && (*e)->f0 > 0 && (*e)->f0 != lastValue)
      g = lastValue + (t1 - lastTime) / ((*e)->time - lastTime) * ((*e)->f0 - lastValue);
    add(t1, g);
  }
  if (jump || first) return false;
  // With f0 200 Hz, a window factor of 4 and 5 partials, f0 must range over more than 25 Hz.
  return 2.5 * F.f0 / (mSettings.windowFactor * mSettings.partialCount) < hi - lo;
}

// Each path leaves the signal under a window in mRewindowed and that same window in mNormWindow,
// used over e samples, because periodicity divides one's autocorrelation by the other's. A frame
// without f0 keeps -1, which run reports as 0.
void ConfidenceRater::rate(Queue::iterator it) {
  FrameData& f = **it;
  if (f.zero || f.f0 == 0) return;
  Globals const& g = *mOwner->mAnalyseur->mGlobals;
  int const input = mOwner->mAnalyseur->mCanal;
  double const sr = mSampleRate;
  int const b = f.signal.size();
  if (b < 2) return;
  int e = ratingLength(sr, f.f0);
  float const* x = f.signal.data();
  mRewindowed.resize(b);
  mNormWindow.resize(b);
  int start = 0;
  SWindow const& frameWindow = g.mWindows[input][static_cast<size_t>(g.getWindowIndex(input, b))];
  bool demod = mSettings.demodulate && demodulationMap(it);
  if (demod) {
    mWarped.resize(b);
    mWarpedWindow.resize(b);
    demod = mDemodulator &&
            mDemodulator->demodulate(x, b, mMapPos.data(), mMapRate.data(), mMapPos.size(), frameWindow.window().data(),
                                     std::min(b, frameWindow.size()), mWarped.data(), mWarpedWindow.data());
  }
  if (demod) {
    if (e >= b) {
      e = b;
      std::copy(mWarped.begin(), mWarped.end(), mRewindowed.begin());
      std::copy(mWarpedWindow.begin(), mWarpedWindow.end(), mNormWindow.begin());
    } else {
      SWindow const& w = ratingWindow(input, f.f0, e);
      // The window returned can be longer than the frame, so e is limited again before centring:
      // 2048 samples and e = 1324 start at 362.
      e = std::min(e, b);
      start = (b - e) / 2;
      // Under the warped analysis window: take it off, put the rating window on; where the
      // warped window is 0 nothing is known of the signal.
      for (int k = 0; k < e; ++k) {
        float const ww = mWarpedWindow[start + k];
        bool const known = ww != 0;
        mRewindowed[k] = known ? mWarped[start + k] * w.window()[k] / std::max(ww, 0.001f) : 0.0f;
        mNormWindow[k] = known ? w.window()[k] : 0.0f;
      }
    }
  } else if (e >= b) {
    e = b;
    int const n = std::min(b, frameWindow.size());
    std::copy(x, x + b, mRewindowed.begin());
    std::fill(mNormWindow.begin(), mNormWindow.end(), 0.0f);
    std::copy(frameWindow.window().begin(), frameWindow.window().begin() + n, mNormWindow.begin());
  } else {
    SWindow const& w = ratingWindow(input, f.f0, e);
    e = std::min(e, b);
    start = (b - e) / 2;
    // The frame holds the signal under the analysis window of size b: undo it, apply the
    // rating window.
    int const idx = g.getWindowIndex(input, b);
    LorvekVector<float> const& inv = mInverseWindows[static_cast<size_t>(idx)];
    for (int k = 0; k < e; ++k) {
      float const iw = start + k < inv.size() ? inv[start + k] : 1.0f;
      mRewindowed[k] = x[start + k] * w.window()[k] * iw;
      mNormWindow[k] = w.window()[k];
    }
  }
  float conf = -1;
  // Scaled to keep the frame's length, the demodulated signal's f0 is the frame's f0 times
  // that scale: its period is searched there.
  double const f0 = demod ? f.f0 * mDemodulator->lastScale() : f.f0;
  int const N = static_cast<int>(std::rint(sr / f0));
  // A lag of one period needs samples that overlap; otherwise the confidence stays -1.
  if (N < e) {
    float const p = periodicity(mRewindowed.data(), mNormWindow.data(), e, sr, f0);
    conf = p > 0 ? p * spectralShare(f) : 0.0f;
  }
  f.confidence = std::min(conf, 1.0f);
}

QLN_END_NAMESPACE
