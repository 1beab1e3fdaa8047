// The decision on detected attacks on hand-made frame stores: attacks published as detected,
// the minimum offset keeping the dominating one, minimum levels with the walk-back, an attack
// beating a restart, the trailing position, and two synchronised channels.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "td_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kHop = 256.0 / 44100.0;

struct Marks {
  bool attack = false, restart = false, active = false, ended = false;
  float rel = 0.5f, amp = 1.0f;
};

struct TdMove : TdAnalysis {
  // The store replaced by frames at 1 s + k hops; all positions at its start and the merge
  // position at its end.
  void fill(Fft& f, std::vector<Marks> const& marks) {
    Fft::FrameStore& s = f.store();
    s.clear();
    for (size_t k = 0; k < marks.size(); ++k) {
      auto* x = new AnaFrame(f.mFftSize + 2, 0x800, true);
      x->fhead.mOriTime = x->fhead.mInTime = 1.0 + kHop * static_cast<double>(k);
      x->fhead.mWindowSize = x->fhead.mWinLength = 1024;
      x->fhead.mFrameStep = 256;
      Marks const& m = marks[k];
      x->mAttack = m.attack;
      x->mRestart = m.restart;
      x->mTransFlag0 = m.active;
      x->mTransFlag2 = m.ended;
      x->mTransMeasure1 = m.rel;
      x->mTransMeasure2 = m.amp;
      x->mTransStart = x->fhead.mOriTime - 0.001;
      x->mTransEnd = x->fhead.mOriTime + 0.002;
      s.push_back(x);
    }
    f.pos(Fft::eMoveTrans) = f.pos(Fft::eMoveTransDone) = s.begin();
    f.pos(Fft::eTransDetDone) = s.end();
  }
  static AnaFrame* at(Fft& f, int k) { return *std::next(f.store().begin(), k); }
  static int index(Fft& f, Fft::StorePos p) { return static_cast<int>(std::distance(f.store().begin(), p)); }
  // Published attacks, by frame index.
  static std::vector<int> published(Fft& f) {
    std::vector<int> r;
    int k = 0;
    for (AnaFrame* x : f.store()) {
      EXPECT_EQ(x->fhead.mTransDetState, 1) << "frame " << k << " decided";
      if (x->fhead.mSpecInfo.size() == 4) r.push_back(k);
      else
        EXPECT_EQ(x->fhead.mSpecInfo.size(), 0);
      ++k;
    }
    return r;
  }
};
}  // namespace

TEST_F(TdMove, WithoutOffsetOrLevelsEveryAttackIsPublishedAndTheTrailingPositionFollows) {
  Fft& f = connect();
  std::vector<Marks> m(6);
  m[1].attack = m[4].attack = true;
  fill(f, m);
  Fft::StorePos const trail = f.afpMoveCurrFrameTransDet();
  EXPECT_EQ(f.pos(Fft::eMoveTrans), f.store().end());
  EXPECT_EQ(published(f), (std::vector<int>{1, 4}));
  AnaFrame const* x = at(f, 1);
  EXPECT_FLOAT_EQ(x->fhead.mSpecInfo[0], -0.001f);
  EXPECT_FLOAT_EQ(x->fhead.mSpecInfo[1], 0.002f);
  EXPECT_FLOAT_EQ(x->fhead.mSpecInfo[2], 0.5f);
  EXPECT_FLOAT_EQ(x->fhead.mSpecInfo[3], 1.0f);
  EXPECT_EQ(index(f, trail), 2) << "two frames a call";
  EXPECT_EQ(index(f, f.afpMoveCurrFrameTransDet()), 4);
  EXPECT_EQ(index(f, f.afpMoveCurrFrameTransDet()), 6);
}

TEST_F(TdMove, WithinTheMinimumOffsetTheDominatingAttackStays) {
  struct Case {
    char const* name;
    Marks a, b;
    int kept;
  };
  Marks strongRel, weakRel, restart;
  strongRel.attack = weakRel.attack = true;
  strongRel.rel = 0.9f;
  weakRel.rel = 0.2f;
  restart.restart = true;
  restart.rel = 1.0f;
  std::vector<Case> const cases = {
      {"the larger relative level", weakRel, strongRel, 3},
      {"the larger relative level first", strongRel, weakRel, 1},
      {"an attack beats a restart", strongRel, restart, 1},
      {"an attack beats an earlier restart", restart, weakRel, 3},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Fft& f = connect();
    f.mTdMinOffset = static_cast<float>(3 * kHop);
    std::vector<Marks> m(12);
    m[1] = c.a;
    m[3] = c.b;
    // With the merge position at frame 11 the frames within the offset of it wait.
    fill(f, m);
    f.pos(Fft::eTransDetDone) = std::next(f.store().begin(), 11);
    f.afpMoveCurrFrameTransDet();
    EXPECT_EQ(index(f, f.pos(Fft::eMoveTrans)), 8) << "frame 8 lies within three hops of frame 11";
    EXPECT_TRUE(at(f, c.kept)->testTransientFlags(true));
    EXPECT_FALSE(at(f, c.kept == 1 ? 3 : 1)->testTransientFlags(true));
    ASSERT_EQ(at(f, c.kept)->fhead.mSpecInfo.size(), 4);
    EXPECT_EQ(at(f, c.kept == 1 ? 3 : 1)->fhead.mSpecInfo.size(), 0);
  }
}

TEST_F(TdMove, AnAttackBelowTheMinimumLevelIsTakenBackToItsStart) {
  pa().mTdMinA = "0.5";
  Fft& f = connect();
  ASSERT_GT(g->mAnaExtraDelay[0], 0.0) << "a minimum level keeps frames behind";
  std::vector<Marks> m(8);
  m[0].active = true;  // a transient before: it ended with its attack
  m[0].attack = true;
  m[0].amp = 2.0f;
  for (int k : {2, 3}) m[k].active = true;
  m[4].ended = true;
  m[5].attack = true;
  m[5].amp = 0.25f;  // below 0.5
  fill(f, m);
  f.afpMoveCurrFrameTransDet();
  EXPECT_EQ(index(f, f.pos(Fft::eMoveTrans)), 8);
  EXPECT_EQ(published(f), (std::vector<int>{0}));
  EXPECT_FALSE(at(f, 5)->mAttack);
  for (int k : {2, 3, 4}) EXPECT_FALSE(at(f, k)->mTransFlag0 || at(f, k)->mTransFlag2) << k;
  EXPECT_TRUE(at(f, 0)->mTransFlag0) << "the walk stops at the frame without transient flags";
  // The trailing position keeps the keep time behind the last frame: at most two a call.
  int const trail = index(f, f.pos(Fft::eMoveTransDone));
  EXPECT_LE(trail, 2);
}

TEST_F(TdMove, SynchronisedChannelsFollowTheFirstAndARestartTakesTheAttacksTimes) {
  g->mNumChannels = 2;
  Fft& a = connect();
  std::unique_ptr<Module_Analyseur> keepA = std::move(shell);
  Fft& b = connect();
  std::vector<Marks> m0(5), m1(5);
  m0[2].attack = true;
  m0[2].rel = 0.8f;
  m1[2].restart = true;
  m1[4].attack = true;  // not an attack of the first channel: it is taken back
  fill(a, m0);
  fill(b, m1);
  std::vector<Fft*> channels = {&a, &b};
  moveSyncFrameTransDet(channels);
  for (Fft* f : channels) EXPECT_EQ(f->pos(Fft::eMoveTrans), f->store().end());
  EXPECT_EQ(published(a), (std::vector<int>{2}));
  EXPECT_EQ(published(b), (std::vector<int>{2}));
  AnaFrame const* r = at(b, 2);
  AnaFrame const* x = at(a, 2);
  EXPECT_FLOAT_EQ(r->fhead.mSpecInfo[0], static_cast<float>(x->mTransStart - r->fhead.mOriTime));
  EXPECT_FLOAT_EQ(r->fhead.mSpecInfo[1], static_cast<float>(x->mTransEnd - r->fhead.mOriTime));
  EXPECT_EQ(r->fhead.mSpecInfo[2], 0.0f);
  EXPECT_EQ(r->fhead.mSpecInfo[3], 0.0f);
  EXPECT_FALSE(at(b, 4)->mAttack);
  shell = std::move(keepA);
}
