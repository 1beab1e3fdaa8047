// The attack removal on made-up frames: which bins the attack frame moves and when, and the
// restart the frame after a longer attack takes over from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"
#include "qln/modules/analyse/fft/attack_removal.h"
#include "qln/modules/frames/AnaFrame.h"

namespace {
using namespace QLN_NAMESPACE;

constexpr int kN = 1024, kHalf = kN / 2;
constexpr double kRate = 44100.0, kStretch = 2.0, kPi = 3.14159265358979323846;
constexpr int kOnset = 600;            // the hit's first sample in the attack frame's window
// The held tone's main bins (at 20.3 bins): there the hit adds far less than 12 dB.
constexpr int kHeldLow = 19, kHeldHigh = 22;

// The centred phase a bin carries over the raw transform's, per bin.
double centring() { return 2 * kPi * (kN - 1) / (2.0 * kN); }

struct Signal {
  bool click = false;
  // the held tone and, from kOnset - shift, the hit: a 4.1 kHz sine decaying over 10 ms (0.3 ms
  // for a click, which lies above half its peak for well under 1.5 ms)
  double at(int n, int shift) const {
    double v = 0.1 * std::sin(2 * kPi * 20.3 * n / kN + 0.4);
    int const u = n - (kOnset - shift);
    if (u >= 0) v += std::sin(2 * kPi * 4100.0 * u / kRate + 1.0) * std::exp(-u / ((click ? 0.0003 : 0.010) * kRate));
    return v;
  }
};

class Frames {
 public:
  Frames() : plans(lf_create_cache()), window(kN) {
    libfft::fft_plan_prepare<float>(kN, false, plans);
    for (int n = 0; n < kN; ++n) window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / kN));
    removal.prepare(kN);
  }
  ~Frames() { lf_free_cache(plans); }

  // A frame of the signal whose window starts `shift` samples after the attack frame's, at input
  // time `time`.
  std::unique_ptr<AnaFrame> frame(Signal const& s, int shift, double time) {
    auto F = std::make_unique<AnaFrame>(kN + 2, 0x800, true);
    std::vector<float> x(kN + 2, 0.0f);
    for (int n = 0; n < kN; ++n) x[n] = static_cast<float>(s.at(n, shift) * window[n]);
    libfft::realfft(x.data(), x.data(), kN, 1, plans);
    for (int b = 0; b <= kHalf; ++b) {
      F->mAmp[b] = std::hypot(x[2 * b], x[2 * b + 1]);
      double const p = std::atan2(x[2 * b + 1], x[2 * b]) + b * centring();
      F->mPha[b] = static_cast<float>(p - 2 * kPi * std::nearbyint(p / (2 * kPi)));
    }
    F->fhead.mInTime = time;
    F->fhead.mOriTime = time;
    F->fhead.mWindowSize = kN;
    return F;
  }
  // The attack frame: the hit's bins and the held tone's are reset, and the frames before the
  // hit held the tone alone.
  std::unique_ptr<AnaFrame> attack(Signal const& s, bool record = true) {
    std::unique_ptr<AnaFrame> F = frame(s, 0, 1.0);
    std::unique_ptr<AnaFrame> before = frame(s, 10000, 1.0);  // the hit long decayed
    F->mTdAmp.resize(kHalf + 1);
    F->mTransientBins.resize(kHalf + 1);
    float top = 0.0f;
    for (int b = 0; b <= kHalf; ++b) top = std::max(top, F->mAmp[b]);
    for (int b = 0; b <= kHalf; ++b) {
      F->mTdAmp[b] = before->mAmp[b];
      F->mTransientBins[b] = F->mAmp[b] > 0.01f * top;
    }
    if (record) {
      F->fhead.mTransDetState = 1;
      F->fhead.mSpecInfo.resize(4);
      for (int i = 0; i < 4; ++i) F->fhead.mSpecInfo[i] = 0.001f * (i + 1);
    }
    return F;
  }
  // The onset (first sample at half the peak) of what bins [lo, hi] of `F` hold, in its window.
  int onset(AnaFrame const& F, int lo, int hi) {
    std::vector<float> x(kN + 2, 0.0f);
    for (int b = lo; b <= hi; ++b) {
      double const p = F.mPha[b] - b * centring();
      x[2 * b] = static_cast<float>(F.mAmp[b] * std::cos(p));
      x[2 * b + 1] = static_cast<float>(F.mAmp[b] * std::sin(p));
    }
    libfft::realfft(x.data(), x.data(), kN, -1, plans);
    float peak = 0.0f;
    for (int n = 0; n < kN; ++n) peak = std::max(peak, std::fabs(x[n]));
    int n = 0;
    while (n < kN && std::fabs(x[n]) < 0.5f * peak) ++n;
    return n;
  }

  fft_list_s* plans;
  std::vector<float> window;
  AttackRemoval removal;
};

bool samePhases(AnaFrame const& a, AnaFrame const& b, int lo, int hi) {
  for (int k = lo; k <= hi; ++k)
    if (a.mPha[k] != b.mPha[k]) return false;
  return true;
}
}  // namespace

// The attack frame moves a longer attack earlier by (stretch - 1) times its onset's distance
// before the window's centre, in the bins the attack makes (12 dB above what was held), leaving
// a held tone's bins as they are, only when the next frame will carry the move on: one lying a
// whole number of samples after it, less than half a window, through the same window, with the
// restart record to take over. A click moves in every reset bin whatever follows. The onset is
// read back from the moved bins within 2 samples: a move shifts the hit's samples whole, and the
// window's slope changes their levels, and so the half-peak crossing, a little.
TEST(AttackRemoval, TheAttackFrameMovesTheBinsOfItsAttackWhenTheNextFrameCarriesTheMove) {
  struct Row {
    char const* what;
    bool click, record;
    double distance;  // of the next frame, samples; 0: none
    int nextWindow;
    bool moves, movesHeld;
  };
  Row const rows[] = {
      {"carried", false, true, 128, kN, true, false},
      {"no next frame", false, true, 0, kN, false, false},
      {"next frame through another window", false, true, 128, 2 * kN, false, false},
      {"next frame between samples", false, true, 128.5, kN, false, false},
      {"next frame half a window on", false, true, 512, kN, false, false},
      {"no restart record", false, false, 128, kN, false, false},
      {"a click", true, true, 0, kN, true, true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.what);
    Frames f;
    Signal s;
    s.click = r.click;
    std::unique_ptr<AnaFrame> F = f.attack(s, r.record), before = f.attack(s, r.record);
    std::unique_ptr<AnaFrame> next;
    if (r.distance > 0) {
      next = f.frame(s, static_cast<int>(r.distance), 1.0 + r.distance / kRate);
      next->fhead.mWindowSize = r.nextWindow;
    }
    int const was = f.onset(*F, 60, kHalf - 1);
    f.removal.capture(*F, next.get(), f.window.data(), kRate, kStretch, false);
    EXPECT_EQ(samePhases(*F, *before, kHeldLow, kHeldHigh), !r.movesHeld) << "the held tone's bins";
    EXPECT_EQ(samePhases(*F, *before, 60, kHalf - 1), !r.moves) << "the hit's bins";
    if (r.moves) {
      double const expected = was - (kStretch - 1) * ((kN - 1) * 0.5 - was);
      EXPECT_NEAR(f.onset(*F, 60, kHalf - 1), expected, 2.0);
    }
  }
}

// The frame after a carried attack restarts the bins that moved, and only those, with the attack
// frame's restart record, and sounds the hit at the moved onset: its samples in those bins taken
// (stretch - 1) times the frames' distance earlier still, the onset read back within 2 samples.
// Any later frame, or the next one after an attack restarted in place, is not followed.
TEST(AttackRemoval, TheFrameAfterACarriedAttackRestartsItsBinsMovedToMeetIt) {
  Frames f;
  Signal s;
  int const d = 128;
  for (bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "carried" : "restarted in place");
    std::unique_ptr<AnaFrame> F = f.attack(s);
    std::unique_ptr<AnaFrame> next = f.frame(s, d, 1.0 + d / kRate);
    int const was = f.onset(*next, 60, kHalf - 1);
    f.removal.capture(*F, carried ? next.get() : nullptr, f.window.data(), kRate, kStretch, false);
    std::unique_ptr<AnaFrame> before = f.frame(s, d, 1.0 + d / kRate);
    LorvekVector<BoolEl> reset;
    bool const followed = f.removal.follow(*next, f.window.data(), reset, kRate, kStretch, false);
    ASSERT_EQ(followed, carried);
    if (!carried) {
      EXPECT_TRUE(samePhases(*next, *before, 1, kHalf - 1));
      continue;
    }
    ASSERT_EQ(reset.size(), kHalf + 1);
    for (int b = kHeldLow; b <= kHeldHigh; ++b) EXPECT_FALSE(reset[b]) << "bin " << b;
    int moved = 0;
    for (int b = 60; b < kHalf; ++b) moved += reset[b] ? 1 : 0;
    EXPECT_GT(moved, 20);
    EXPECT_EQ(next->fhead.mTransDetState, 1);
    ASSERT_EQ(next->fhead.mSpecInfo.size(), 4);
    EXPECT_FLOAT_EQ(next->fhead.mSpecInfo[0], static_cast<float>(1.0 + 0.001 - next->fhead.mOriTime));
    double const advance = (kStretch - 1) * ((kN - 1) * 0.5 - kOnset);  // the attack frame's move
    double const expected = was - advance - (kStretch - 1) * d;
    EXPECT_NEAR(f.onset(*next, 60, kHalf - 1), expected, 2.0);
    EXPECT_FALSE(f.removal.follow(*next, f.window.data(), reset, kRate, kStretch, false)) << "only once";
  }
}
