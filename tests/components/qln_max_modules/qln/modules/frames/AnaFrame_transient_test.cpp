// The transient state of analysis frames: clearing, widening a mask over a frame's peaks,
// handing the state on, masked levels, and which of two attacks or restarts wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lorvek/lorvek_error.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/AnaFrame.h"

using namespace QLN_NAMESPACE;

namespace {
// 2^62, exact in a double, used as a time beyond the real ones in either direction.
constexpr double k2p62 = 4611686018427387904.0;
// A block of 2 * 12 = 24 floats gives (24 - 1) / 2 + 1 = 12 amplitudes, so masks of this length
// have one entry per bin.
constexpr int kBins = 12;

// Builds a mask of n zeros with ones at the listed bins; each index has to lie below n.
LorvekVector<unsigned char> mask(std::vector<int> const& set, int n = kBins) {
  LorvekVector<unsigned char> m;
  m.resize(n, 0);
  for (int i : set) m[i] = 1;
  return m;
}

// The inverse of mask(): the nonzero bins in ascending order, so expected lists must be written in
// that order too.
std::vector<int> setBins(LorvekVector<unsigned char> const& m) {
  std::vector<int> s;
  for (int i = 0; i < m.size(); ++i)
    if (m[i]) s.push_back(i);
  return s;
}

// Amplitudes 1 .. kBins, amplitude scale 2 × 0.5; peaks at 2, 6, 9 with regions [0,4), [4,8), [8,12).
struct Frame : AnaFrame {
  Frame() : AnaFrame(2 * kBins, 512, true) {
    for (int i = 0; i < kBins; ++i) mAmp[i] = static_cast<float>(i + 1);
    // Together with the factor 2 this makes the amplitude scale 1, so a masked level equals the
    // amplitude itself: bin 7 gives 8.
    fhead.mWinNormFact = 0.5f;
    for (int p : {2, 6, 9}) mMaxPos.push_back(p);
    // Region k runs from border k up to, but not including, border k + 1. Three peaks therefore
    // need four borders, the last one equal to the bin count.
    for (int b : {0, 4, 8, 12}) mPeakBorders.push_back(b);
    mTransMask = mask({});
  }
};
}  // namespace

TEST(TransientState, ClearingGivesTheSentinelsAndAMaskAsLongAsTheTransientBins) {
  Frame f;
  f.mTransFlag0 = f.mAttack = f.mTransFlag2 = f.mRestart = f.mTransFlag4 = true;
  f.mTransStart = 1.0;
  f.mTransMeasure1 = f.mTransMeasure2 = 3.0f;
  // 17 entries, longer than the frame has bins, so clearing must fix the length as well as the
  // values.
  f.mTransientMask = mask({1, 2}, kBins + 5);
  f.clearTransientState();
  EXPECT_FALSE(f.mTransFlag0 || f.mAttack || f.mTransFlag2 || f.mRestart || f.mTransFlag4);
  // These are not the values of a newly built frame, which has its start at 2^62, its end at -2^62
  // and its position at 0. The two kinds of reset must not be swapped for one another.
  EXPECT_EQ(f.mTransStart, 0.0);
  EXPECT_EQ(f.mTransEnd, k2p62);
  EXPECT_EQ(f.mTransPos, -k2p62);
  EXPECT_EQ(f.mTransMeasure1, 0.0f);
  EXPECT_EQ(f.mTransMeasure2, 0.0f);
  EXPECT_EQ(f.mTransientMask.size(), kBins) << "a longer mask is shortened";
  EXPECT_TRUE(setBins(f.mTransientMask).empty());
  // Frame fills mTransMask but not mTransientMask, so here clearing starts from an empty mask.
  Frame empty;
  empty.clearTransientState();
  EXPECT_EQ(empty.mTransientMask.size(), kBins) << "an empty mask is made";
}

TEST(TransientState, ExtendingWidensOverMaskedMaximaOnly) {
  struct Case {
    char const* name;
    std::vector<int> source, own;
    bool join;
    std::vector<int> expected;
  };
  std::vector<Case> const cases = {
      {"copy, maximum 6 masked", {6}, {}, false, {4, 5, 6, 7}},
      {"a masked bin that is not a maximum widens nothing", {5}, {}, false, {5}},
      {"join takes the own transient bins", {}, {9}, true, {8, 9, 10, 11}},
      {"join of both", {2}, {11}, true, {0, 1, 2, 3, 11}},
      {"without join the own bins stay out", {}, {9}, false, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    f.mTransMask = mask(c.own);
    // The frame's own bins are read from mTransMask and the result goes to mTransientMask. In
    // "join of both" the bins 2 and 11 are set: 2 is a maximum, so its region 0 to 3 is filled,
    // while 11 is not one (the peak there is 9) and stays a single bin.
    f.extendTransient(mask(c.source), c.join);
    EXPECT_EQ(setBins(f.mTransientMask), c.expected);
  }
}

TEST(TransientState, ExtendStateTakesTheSourceAndRaisesTheLevel) {
  Frame src;
  src.mTransFlag0 = src.mTransFlag4 = true;
  src.mAttack = true;
  src.mTransStart = 1.5;
  src.mTransEnd = 2.5;
  src.mTransPos = 2.0;
  src.mTransMeasure1 = 0.75f;
  src.mTransientMask = mask({6});
  // One level below and one above the frame's own 8, so that either side of the maximum wins once:
  // max(8, 3) = 8 and max(8, 100) = 100.
  for (float sourceLevel : {3.0f, 100.0f}) {
    src.mTransMeasure2 = sourceLevel;
    Frame f;
    float const level = f.extendState(&src, lorvek::Range<int>(1, 10), false);
    // The widened mask covers 4 .. 7: the largest masked amplitude is 8, times the scale 1.
    EXPECT_EQ(level, std::max(8.0f, sourceLevel));
    EXPECT_EQ(f.mTransMeasure2, level);
    // mTransFlag2 is false in the source and has to stay false, so the flags are taken one by one
    // and not raised together.
    EXPECT_TRUE(f.mTransFlag0 && f.mAttack && f.mTransFlag4 && !f.mTransFlag2);
    EXPECT_EQ(f.mTransStart, 1.5);
    EXPECT_EQ(f.mTransEnd, 2.5);
    EXPECT_EQ(f.mTransPos, 2.0);
    EXPECT_EQ(f.mTransMeasure1, 0.75f);
    // Both ends of the range count. Bins 0 to 5 meet the mask 4 to 7 in bins 4 and 5, and the
    // amplitude of bin 5 is 6.
    EXPECT_EQ(f.maskedPeakLevel(lorvek::Range<int>(0, 5)), 6.0f);
  }
  Frame f;
  try {
    // As the end is inclusive, 5 to 4 is the empty band. extendState refuses it with an
    // InternalError, whereas maskedPeakLevel called directly reports an empty range as a
    // lorvek::error.
    f.extendState(&src, lorvek::Range<int>(5, 4), true);
    ADD_FAILURE() << "an empty band was accepted";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("transDetBand not allowed to be empty"), std::string::npos) << e.what();
  }
  EXPECT_THROW(f.maskedPeakLevel(lorvek::Range<int>(3, 2)), lorvek::error);
}

TEST(TransientState, CopyKeepsTheMaskAndFlagTestsIgnoreRestartOnRequest) {
  Frame src, f;
  src.mRestart = true;
  src.mTransEnd = 3.0;
  src.mTransientMask = mask({1});
  f.mTransientMask = mask({7});
  // Flags and times come from the source, but the target's mask {7} stays; a caller that needs the
  // source's bins uses extendState instead.
  f.copyTransientState(&src);
  EXPECT_TRUE(f.mRestart);
  EXPECT_EQ(f.mTransEnd, 3.0);
  EXPECT_EQ(setBins(f.mTransientMask), std::vector<int>{7});
  // Only mRestart is set at this point. The argument says whether a restart counts as a transient;
  // an attack counts either way.
  EXPECT_FALSE(f.testTransientFlags(false));
  EXPECT_TRUE(f.testTransientFlags(true));
  f.mAttack = true;
  EXPECT_TRUE(f.testTransientFlags(false));
}

TEST(TransientState, WhichAttackOrRestartWins) {
  struct Side {
    bool attack, restart, silence;
    float rel, amp;
    double time;
  };
  struct Case {
    char const* name;
    Side self, other;
    int mode;
    bool wins;
  };
  // Both levels are high, so this side can lose only because neither attack nor restart is set.
  Side const none{false, false, false, 1.0f, 9.0f, 1.0};
  // Attacks are compared by rel unless the mode or a silence says otherwise. With 0.6 and 1.0
  // against 0.5 and 5.0, rel wins and amp loses, which shows the rule in use. Mode 16 compares rel
  // times amp: 0.6 beats 0.1 * 5 = 0.5 but loses to 0.2 * 5 = 1.0. Mode 24 has both bits set and
  // falls back to rel.
  std::vector<Case> const cases = {
      {"no attack never wins", none, {true, false, false, 0.0f, 0.0f, 1.0}, 0, false},
      {"an attack beats a restart", {true, false, false, 0.1f, 0.1f, 1.0}, {false, true, false, 1.0f, 9.0f, 1.0}, 0, true},
      {"a restart loses to an attack", {false, true, false, 1.0f, 9.0f, 1.0}, {true, false, false, 0.1f, 0.1f, 1.0}, 0, false},
      {"the later restart wins", {false, true, false, 0, 0, 2.0}, {false, true, false, 0, 0, 1.0}, 0, true},
      {"the earlier restart loses", {false, true, false, 0, 0, 1.0}, {false, true, false, 0, 0, 2.0}, 0, false},
      {"restarts at one time: neither", {false, true, false, 0, 0, 1.0}, {false, true, false, 0, 0, 1.0}, 0, false},
      {"relative level, mode 0", {true, false, false, 0.6f, 1.0f, 1.0}, {true, false, false, 0.5f, 5.0f, 1.0}, 0, true},
      {"after silence: amplitude level", {true, false, true, 0.6f, 1.0f, 1.0}, {true, false, false, 0.5f, 5.0f, 1.0}, 0, false},
      {"mode 32 ignores silence", {true, false, true, 0.6f, 1.0f, 1.0}, {true, false, false, 0.5f, 5.0f, 1.0}, 32, true},
      {"mode 8: amplitude level", {true, false, false, 0.6f, 1.0f, 1.0}, {true, false, false, 0.5f, 5.0f, 1.0}, 8, false},
      {"mode 16: the product", {true, false, false, 0.6f, 1.0f, 1.0}, {true, false, false, 0.1f, 5.0f, 1.0}, 16, true},
      {"mode 16: the product, other larger", {true, false, false, 0.6f, 1.0f, 1.0}, {true, false, false, 0.2f, 5.0f, 1.0}, 16, false},
      {"mode 24 is neither 8 nor 16", {true, false, false, 0.6f, 1.0f, 1.0}, {true, false, false, 0.5f, 5.0f, 1.0}, 24, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Frame a, b;
    for (auto [f, s] : {std::pair<Frame*, Side const*>{&a, &c.self}, {&b, &c.other}}) {
      f->mAttack = s->attack;
      f->mRestart = s->restart;
      f->mTransFlag4 = s->silence;
      f->mTransMeasure1 = s->rel;
      f->mTransMeasure2 = s->amp;
      // Restarts are ordered by this header time. Equal times give no winner, so the comparison is
      // strict.
      f->fhead.mOriTime = s->time;
    }
    // Asks in one direction only. False does not mean that b dominates, as two restarts at one
    // time show.
    EXPECT_EQ(a.dominatesTransient(&b, c.mode), c.wins);
  }
}
