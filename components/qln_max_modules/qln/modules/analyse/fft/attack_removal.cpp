// The samples of a stretched attack taken out of the frames after it, through a forward and an
// inverse transform planned at connection.
#include "qln/modules/analyse/fft/attack_removal.h"

#include <algorithm>
#include <cmath>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"
#include "qln/modules/frames/AnaFrame.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;
// The attack runs where its response lies above half its peak, widened by a few samples for
// its rise and fall between them.
constexpr float kAttackLevel = 0.5f;
constexpr int kMargin = 8;
constexpr float kLowestWeight = 1e-3f;  // where the window cannot be divided out
constexpr double kMostAdvance = 0.25;   // of the window: the farthest an attack frame moves its attack
// A click lies above half its peak for at most this long, s. A longer attack goes on in the next
// frame, whose grain would keep it where it places it: that frame follows the move.
constexpr double kLongestClick = 0.0015;
// A bin a longer attack makes holds at least this many times (12 dB) the level the frames before
// the attack held there.
constexpr float kOwnLevel = 4.0f;
// A frame's samples rebuilt from some of its bins need not fall with the window: divided by it
// where it is low they would come out far louder than they were. They are taken whole where the
// window lies above kWholeMoved of its peak, faded out below that and left out under
// kLeastMoved, so that the gain stays within 1 / kWholeMoved (12 dB).
constexpr float kWholeMoved = 0.25f;
constexpr float kLeastMoved = 0.1f;

// The phase a frame's centred phases carry over the raw transform's at bin b is b·theta.
float centring(int M, int N) { return static_cast<float>(kTwoPi * (M - 1) / (2.0 * N)); }

// The raw transform's values of the bins `sel` marks, in a packed spectrum of 2·half + 2
// values, the others zero; false when no bin is marked.
bool packBins(AnaFrame const& F, LorvekVector<unsigned char> const& sel, int half, float theta, float* X) {
  std::fill(X, X + 2 * half + 2, 0.0f);
  bool any = false;
  for (int b = 1; b < half; ++b) {
    if (!sel[b]) continue;
    any = true;
    float const ph = F.mPha[b] - b * theta;
    X[2 * b] = F.mAmp[b] * std::cos(ph);
    X[2 * b + 1] = F.mAmp[b] * std::sin(ph);
  }
  return any;
}

// Bin b's amplitude and centred phase from its raw transform's value re + i im.
void setBin(AnaFrame& F, int b, float re, float im, float theta) {
  F.mAmp[b] = std::sqrt(re * re + im * im);
  float p = std::atan2(im, re) + b * theta;
  p -= static_cast<float>(kTwoPi) * std::nearbyint(p / static_cast<float>(kTwoPi));
  F.mPha[b] = p;
}
}  // namespace

AttackRemoval::~AttackRemoval() { lf_free_cache(mPlans); }

void AttackRemoval::prepare(int fftSize) {
  mN = fftSize;
  if (!mPlans) mPlans = lf_create_cache();
  libfft::fft_plan_prepare<float>(fftSize, false, mPlans);
  mWork.resize(fftSize + 2);
  mMoved.resize(fftSize + 2);
  mOwn.reserve(fftSize / 2 + 1);
  mAttack.reserve(fftSize);
  mBins.reserve(fftSize / 2 + 1);
  mKept = false;
  mFollow = false;
}

bool AttackRemoval::carries(FrameHeader const& next, double sampleRate) const {
  int const M = mWindow;
  double const distance = (next.mInTime - mTime) * sampleRate;
  long const d = std::lround(distance);
  return next.mWindowSize == M && next.mHasExt && d > 0 && 2 * d < M && std::fabs(distance - d) <= 1e-3;
}

void AttackRemoval::capture(AnaFrame& F, AnaFrame const* next, float const* window, double sampleRate,
                            double stretch, bool raw) {
  mKept = false;
  mFollow = false;
  int const N = mN, half = N / 2, M = F.fhead.mWindowSize;
  auto const& reset = F.mTransientBins;
  if (!window || N <= 0 || M <= 0 || M > N || reset.empty() || F.mAmp.size() <= half || F.mPha.size() <= half) return;
  float const theta = centring(M, N);
  float* X = mWork.data();
  mBins.resize(half + 1);
  mBins.fill(0);
  for (int b = 1; b < half && b < reset.size(); ++b) mBins[b] = reset[b] ? 1 : 0;
  if (!packBins(F, mBins, half, theta, X) || !libfft::realfft(X, X, N, -1, mPlans)) return;
  int peak = 0;
  for (int n = 1; n < M; ++n)
    if (std::fabs(X[n]) > std::fabs(X[peak])) peak = n;
  float const level = kAttackLevel * std::fabs(X[peak]);
  if (!(level > 0.0f)) return;
  int first = peak, last = peak;
  for (int n = 0; n < M; ++n)
    if (std::fabs(X[n]) >= level) {
      first = std::min(first, n);
      last = n;
    }
  double const centre = (M - 1) * 0.5;
  // The onset is where the response first reaches half its peak; the grain places the frame's
  // centre at its stretched time and leaves the click in it unstretched.
  bool const click = last - first <= kLongestClick * sampleRate;
  // A click moves in every reset bin; a longer attack only in the bins it makes, where a partial
  // held through it restarts in place as before.
  auto const& before = F.mTdAmp;
  mOwn.resize(half + 1);
  mOwn.fill(0);
  bool own = false;
  for (int b = 1; b < half; ++b) {
    mOwn[b] = mBins[b] && (click || b >= before.size() || F.mAmp[b] >= kOwnLevel * before[b]);
    own = own || mOwn[b];
  }
  // A click moves every reset bin.
  bool held = false;
  for (int b = 1; b < half && !click && !held; ++b) held = mBins[b] && !mOwn[b];
  mAnyHeld = held;
  // The next frame restarts as the attack frame did, so it carries the attack's restart record.
  auto const& info = F.fhead.mSpecInfo;
  bool const record = F.fhead.mHasExt && F.fhead.mTransDetState == 1 && info.size() >= 4;
  if (record) {
    mRecord[0] = info[0] + F.fhead.mOriTime;
    mRecord[1] = info[1] + F.fhead.mOriTime;
    mRecord[2] = info[2];
    mRecord[3] = info[3];
  }
  mWindow = M;
  mTime = F.fhead.mInTime;
  // Moved in this grain alone, a longer attack would sound its start twice: it moves only when
  // the next frame will carry the move on.
  bool const carried = !click && own && record && sampleRate > 0 && next && carries(next->fhead, sampleRate);
  double const advance =
      click || carried ? std::clamp((stretch - 1) * (centre - first), -kMostAdvance * M, kMostAdvance * M) : 0.0;
  first = std::max(0, first - kMargin);
  last = std::min(M - 1, last + kMargin);
  mAttack.resize(last - first + 1);
  for (int n = first; n <= last; ++n) mAttack[n - first] = window[n] > kLowestWeight ? X[n] / window[n] : 0.0f;
  mOnset = first;
  mAdvance = advance;
  // A move earlier by a samples turns bin b's phase by 2 pi b a / N.
  double const turn = kTwoPi * advance / N;
  raw = raw && F.mOriCplx.size() > half;
  for (int b = 1; b < half && advance != 0.0; ++b) {
    if (!mOwn[b]) continue;
    double const p = F.mPha[b] + turn * b;
    F.mPha[b] = static_cast<float>(p - kTwoPi * std::nearbyint(p / kTwoPi));
    if (raw) {
      float const c = static_cast<float>(std::cos(turn * b)), s = static_cast<float>(std::sin(turn * b));
      cplx<float>& x = F.mOriCplx[b];
      float const re = x.re * c - x.im * s;
      x.im = x.re * s + x.im * c;
      x.re = re;
    }
  }
  mKept = sampleRate > 0;
  mFollow = mKept && carried && advance != 0.0;
}

bool AttackRemoval::follow(AnaFrame& F, float const* window, LorvekVector<BoolEl>& reset, double sampleRate,
                           double stretch, bool raw) {
  if (!mFollow) return false;
  mFollow = false;
  int const N = mN, half = N / 2, M = mWindow;
  int const d = static_cast<int>(std::lround((F.fhead.mInTime - mTime) * sampleRate));
  if (!mKept || !window || !carries(F.fhead, sampleRate) || F.mAmp.size() <= half || F.mPha.size() <= half)
    return false;
  // The attack frame's grain sounds the onset `mAdvance` samples earlier than it lay; this grain,
  // stretch · d later, must take its samples (stretch - 1) · d earlier still to meet it. Its
  // samples are moved, not turned round the transform, so nothing wraps from one end to the
  // other, and taken through the window again at their new places.
  int const a = static_cast<int>(std::lround(std::clamp(mAdvance + (stretch - 1) * d, -0.5 * M, 0.5 * M)));
  float const theta = centring(M, N);
  float* x = mWork.data();
  if (!packBins(F, mOwn, half, theta, x) || !libfft::realfft(x, x, N, -1, mPlans)) return false;
  float* y = mMoved.data();
  std::fill(y, y + N + 2, 0.0f);
  float const peak = *std::max_element(window, window + M);
  float const least = kLeastMoved * peak, whole = kWholeMoved * peak;
  for (int n = std::max(0, -a); n < M && n + a < M; ++n) {
    float const w = window[n + a];
    if (!(w > least)) continue;
    float const fade =
        w >= whole ? 1.0f : 0.5f - 0.5f * static_cast<float>(std::cos(kTwoPi * 0.5 * (w - least) / (whole - least)));
    y[n] = x[n + a] * fade / w * window[n];
  }
  if (!libfft::realfft(y, y, N, 1, mPlans)) return false;
  raw = raw && F.mOriCplx.size() > half;
  FrameHeader& h = F.fhead;
  h.mTransDetState = 1;
  h.mSpecInfo.resize(4);
  h.mSpecInfo[0] = static_cast<float>(mRecord[0] - h.mOriTime);
  h.mSpecInfo[1] = static_cast<float>(mRecord[1] - h.mOriTime);
  h.mSpecInfo[2] = static_cast<float>(mRecord[2]);
  h.mSpecInfo[3] = static_cast<float>(mRecord[3]);
  reset.resize(half + 1);
  reset.fill(false);
  for (int b = 1; b < half; ++b) {
    if (!mOwn[b]) continue;
    reset[b] = true;
    float const re = y[2 * b], im = y[2 * b + 1];
    setBin(F, b, re, im, theta);
    if (raw) {
      F.mOriCplx[b].re = re;
      F.mOriCplx[b].im = im;
    }
  }
  return true;
}

void AttackRemoval::remove(AnaFrame& F, float const* window, double sampleRate, double stretch, bool raw) {
  if (!mKept) return;
  int const N = mN, half = N / 2, M = mWindow;
  double const distance = (F.fhead.mInTime - mTime) * sampleRate;
  int const d = static_cast<int>(std::lround(distance));
  int const end = mOnset + mAttack.size();  // one past the attack, in the attack frame's window
  // Gone once the attack has left this frame's window, or when the frames do not lie on whole
  // samples of it.
  if (!window || F.fhead.mWindowSize != M || d >= end || std::fabs(distance - d) > 1e-3) {
    mKept = false;
    return;
  }
  if (d <= 0) return;
  if (F.mAmp.size() <= half || F.mPha.size() <= half) return;
  // A sample of the attack at offset o from the attack frame's centre goes to o - advance -
  // stretch·d from this grain's centre: outside [-M/2, M/2) it has left the grain. The bins that
  // moved with the attack carry it `mAdvance` earlier, the others where it lay.
  double const centre = (M - 1) * 0.5;
  auto placeOutside = [&](float* z, double advance) {
    std::fill(z, z + N + 2, 0.0f);
    bool any = false;
    for (int n = std::max(mOnset, d); n < end; ++n) {
      double const placed = n - centre - advance - stretch * d;
      if (placed >= -0.5 * M && placed < 0.5 * M) continue;
      z[n - d] = mAttack[n - mOnset] * window[n - d];
      any = any || z[n - d] != 0.0f;
    }
    return any && libfft::realfft(z, z, N, 1, mPlans);
  };
  float* moved = mWork.data();
  float* held = mMoved.data();
  bool const gotMoved = placeOutside(moved, mAdvance);
  bool const gotHeld = mAdvance == 0.0 ? gotMoved : mAnyHeld && placeOutside(held, 0.0);
  if (mAdvance == 0.0) held = moved;
  if (!gotMoved && !gotHeld) return;
  float const theta = centring(M, N);
  raw = raw && F.mOriCplx.size() > half;
  for (int b = 1; b < half; ++b) {
    if (!mBins[b]) continue;
    bool const own = mOwn[b];
    if (!(own ? gotMoved : gotHeld)) continue;
    float const* z = own ? moved : held;
    float const ph = F.mPha[b] - b * theta;
    setBin(F, b, F.mAmp[b] * std::cos(ph) - z[2 * b], F.mAmp[b] * std::sin(ph) - z[2 * b + 1], theta);
    if (raw) {
      F.mOriCplx[b].re -= z[2 * b];
      F.mOriCplx[b].im -= z[2 * b + 1];
    }
  }
}

QLN_END_NAMESPACE
