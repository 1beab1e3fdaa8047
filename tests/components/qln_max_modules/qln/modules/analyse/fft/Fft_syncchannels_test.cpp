// The merge of the channels' transient states: attacks start in every channel at the same
// frame with the earliest start and the latest end, wait for a running transient, or stay alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fft_test_support.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"

using namespace QLN_NAMESPACE;

namespace {
// Each test describes its channels as State values. Channels turns them into one current frame
// and, if wanted, one next frame per channel, and hands both pointer lists to
// mergeTransientStates. The merge edits the frames in place, so the tests read the outcome from
// those same frames. The value 2^62 stands for a time without bound, negative for starts and
// positive for ends; it is exact in a double and can be compared with EXPECT_EQ.
constexpr double kFar = 4611686018427387904.0;  // 2^62
constexpr int kBins = 33;

// The defaults describe an idle channel with an unbounded interval. attack() fills the members by
// position, so it depends on their order.
struct State {
  bool attack = false, active = false, ended = false, restart = false;
  double start = -kFar, end = kFar;
};

struct Channels {
  // Frame F_c at 1 s and its next frame N_c at 1.01 s per channel; a next frame only when asked.
  Channels(std::vector<State> const& s, bool withNext = true) {
    // Index c must name the same channel in current and next, which is why a missing next frame is
    // stored as null. The raw pointers survive growth of frames because the vector moves the
    // unique_ptrs, not the frames they own.
    for (size_t c = 0; c < s.size(); ++c) {
      frames.push_back(make(1.0, s[c]));
      current.push_back(frames.back().get());
      if (withNext) {
        frames.push_back(make(1.01, State{}));
        // The next frame has its own transient bins and a running state to be replaced.
        AnaFrame* n = frames.back().get();
        // Bin 5 lies inside the merged range, so mTransientMask[5] later tells whether the merge
        // copied this mask.
        n->mTransMask[5] = 1;
        n->mTransFlag0 = true;
        n->mTransPos = 1.005;
        next.push_back(n);
      } else {
        next.push_back(nullptr);
      }
    }
  }
  static std::unique_ptr<AnaFrame> make(double t, State const& s) {
    auto f = std::make_unique<AnaFrame>(2 * kBins, 0x800, true);
    f->fhead.mOriTime = t;
    f->mTransMask.resize(kBins, 0);
    f->mTransientMask.resize(kBins, 0);
    for (int k = 0; k < f->mAmp.size(); ++k) f->mAmp[k] = 0.1f;
    f->mAttack = s.attack;
    f->mTransFlag0 = s.active;
    f->mTransFlag2 = s.ended;
    f->mRestart = s.restart;
    f->mTransStart = s.start;
    f->mTransEnd = s.end;
    return f;
  }
  // With 33 bins the range is 1 to 31, leaving out the first and the last bin.
  void merge() { mergeTransientStates(current, next, lorvek::Range<int>(1, kBins - 2)); }
  std::vector<std::unique_ptr<AnaFrame>> frames;
  std::vector<AnaFrame*> current, next;
};

State attack(double start, double end) { return State{true, false, false, false, start, end}; }

TEST(SyncChannelsMerge, AnAttackAndAWaitingChannelAttackTogether) {
  State waiting;
  waiting.ended = true;
  waiting.start = 0.97;
  waiting.end = 1.2;
  // Starts 0.99 and 0.97 give 0.97, ends 1.05 and 1.2 give 1.2. Exact comparison works because the
  // times are picked, not computed.
  Channels ch({attack(0.99, 1.05), waiting});
  ch.merge();
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    AnaFrame const& F = *ch.current[c];
    EXPECT_TRUE(F.mAttack);
    EXPECT_FALSE(F.mTransFlag2);
    EXPECT_FALSE(F.mTransFlag0) << "no restart anywhere";
    EXPECT_EQ(F.mTransStart, 0.97) << "the earliest start";
    EXPECT_EQ(F.mTransEnd, 1.2) << "the latest end";
    AnaFrame const& N = *ch.next[c];
    // The constructor set mTransFlag0 in this frame, so false shows that the merge cleared it.
    EXPECT_FALSE(N.mTransFlag0 || N.mAttack || N.mTransFlag2) << "the next frame starts over";
  }
}

TEST(SyncChannelsMerge, WithARestartTheNextFramesRestartFromTheirOwnBins) {
  State restart = attack(0.99, 1.03);
  // A restart is an attack in a channel whose transient is still running, hence both flags.
  restart.active = true;
  State waiting;
  waiting.ended = true;
  Channels ch({restart, waiting});
  ch.next[1]->mTransFlag0 = false;  // only the first channel's transient goes on
  ch.merge();
  AnaFrame const& N0 = *ch.next[0];
  EXPECT_TRUE(N0.mTransFlag0);
  EXPECT_EQ(N0.mTransStart, 1.01) << "its own time";
  EXPECT_EQ(N0.mTransPos, 1.005) << "kept";
  EXPECT_EQ(N0.mTransEnd, kFar);
  EXPECT_EQ(N0.mTransientMask[5], 1) << "its own transient bins";
  EXPECT_FALSE(ch.next[1]->mTransFlag0);
  for (AnaFrame const* F : ch.current) EXPECT_TRUE(F->mAttack);
  EXPECT_TRUE(ch.current[0]->mTransFlag0) << "a restart keeps its running flag";
}

TEST(SyncChannelsMerge, WithoutNextFramesOnlyTheTimesAreShared) {
  State waiting;
  waiting.ended = true;
  waiting.end = 1.3;
  Channels ch({attack(0.99, 1.05), waiting}, false);
  ch.merge();
  EXPECT_TRUE(ch.current[0]->mAttack);
  EXPECT_FALSE(ch.current[1]->mAttack) << "an attack needs a next frame";
  EXPECT_TRUE(ch.current[1]->mTransFlag2);
  // This channel's own start was the unbounded -kFar, which does not count as the earliest: the
  // attack's 0.99 replaces it.
  EXPECT_EQ(ch.current[1]->mTransStart, 0.99);
  EXPECT_EQ(ch.current[0]->mTransEnd, 1.3);
}

TEST(SyncChannelsMerge, ARestartMakesTheOthersAttackOrRestart) {
  State restart = attack(0.99, 1.03);
  restart.active = true;
  State running;
  running.active = true;
  State waiting;
  waiting.ended = true;
  // Beside the restart, the running channel gets mRestart and the waiting one mAttack, according
  // to the state each came with.
  Channels ch({restart, running, waiting});
  ch.merge();
  EXPECT_FALSE(ch.next[0]->mTransFlag2) << "the restart's transient goes on";
  EXPECT_TRUE(ch.next[0]->mTransFlag0);
  EXPECT_TRUE(ch.current[1]->mRestart);
  EXPECT_FALSE(ch.current[1]->mAttack);
  EXPECT_TRUE(ch.current[2]->mAttack);
  EXPECT_FALSE(ch.current[2]->mTransFlag2);
  EXPECT_FALSE(ch.next[2]->mTransFlag0) << "reset";

  // A restart beside an idle channel must end in an InternalError; ADD_FAILURE fails the test if
  // merge returns normally.
  Channels broken({restart, State{}});
  try {
    broken.merge();
    ADD_FAILURE() << "no error";
  } catch (InternalError const& e) {
    // The text is matched letter for letter, so a reworded message needs the same change here.
    EXPECT_NE(std::string(e.what())
                  .find("Fft::afpSyncAllChannels::The impossible happended -- detected AttackAndRestartwith out a "
                        "valid restart"),
              std::string::npos)
        << e.what();
  }
}

TEST(SyncChannelsMerge, AnAttackWaitsForATransientRunningElsewhere) {
  State running;
  running.active = true;
  running.start = 0.9;
  Channels ch({attack(0.99, 1.05), running, State{}});
  ch.merge();
  AnaFrame const& F0 = *ch.current[0];
  EXPECT_FALSE(F0.mAttack);
  EXPECT_TRUE(F0.mTransFlag2) << "postponed";
  AnaFrame const& N0 = *ch.next[0];
  EXPECT_TRUE(N0.mTransFlag2) << "the next frame takes over the waiting state";
  EXPECT_EQ(N0.mTransStart, 0.99);
  // The running channel is untouched; the idle one joins the waiting state.
  EXPECT_TRUE(ch.current[1]->mTransFlag0);
  EXPECT_EQ(ch.current[1]->mTransStart, 0.9);
  AnaFrame const& F2 = *ch.current[2];
  EXPECT_TRUE(F2.mTransFlag2);
  EXPECT_FALSE(F2.mTransFlag0);
  // The idle channel takes the waiting flag but not the attack's 0.99 to 1.05; its interval stays
  // unbounded.
  EXPECT_EQ(F2.mTransStart, -kFar);
  EXPECT_EQ(F2.mTransEnd, kFar);
  AnaFrame const& N2 = *ch.next[2];
  EXPECT_TRUE(N2.mTransFlag2);
  EXPECT_FALSE(N2.mTransFlag0);
  // mTransMask[5] is set in this frame, so zeros throughout show that a waiting channel does not
  // copy its own bins, unlike a restarting one.
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(N2.mTransientMask[k], 0) << k;
}

TEST(SyncChannelsMerge, AnAttackAloneStaysAlone) {
  Channels ch({attack(0.99, 1.05), State{}});
  ch.merge();
  EXPECT_TRUE(ch.current[0]->mAttack);
  EXPECT_EQ(ch.current[0]->mTransStart, 0.99);
  EXPECT_FALSE(ch.current[1]->mAttack || ch.current[1]->mTransFlag2);
  // The flag comes from the constructor, and finding it still set shows that the merge left this
  // next frame alone.
  EXPECT_TRUE(ch.next[0]->mTransFlag0) << "nothing changes";
}

}  // namespace
