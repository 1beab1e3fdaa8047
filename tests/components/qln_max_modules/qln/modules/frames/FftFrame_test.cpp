// FFT frames: construction, assignment of the stored representations, and views that
// always look at the frame's own storage.
#include <gtest/gtest.h>

#include "qln/modules/frames/FftFrame.h"

using namespace QLN_NAMESPACE;

namespace {
// The fixed lengths suit a frame of 18 floats: 9 bins and 8 complex values. ampPha is free so that
// a test can use an odd length, which gives the amplitude and phase views different sizes. The
// values vary by index, so a view with a wrong offset or stride is noticed.
void fillStores(FftFrame& f, int ampPha) {
  f.mCplxStore.resize(8);
  for (int i = 0; i < 8; ++i) f.mCplxStore[i] = cplx<float>(static_cast<float>(i), -1.0f);
  f.mAmpPhaStore.resize(ampPha);
  for (int i = 0; i < ampPha; ++i) f.mAmpPhaStore[i] = static_cast<float>(i);
  f.mFreqReass.resize(9, 1.0f);
  f.mTimeReass.resize(9, 2.0f);
  f.mDD.resize(9, 3.0f);
  f.mDD.set_column(true);
  f.mTrendStore.resize(8, cplx<float>(0.5f, 0.5f));
  f.mEnergyNormFact = 0.75f;
}
}  // namespace

TEST(FftFrame, NewFrameCarriesAllRepresentations) {
  FftFrame f(18);
  // 0x1F00 is the union of the codes 0x100, 0x200, 0x400, 0x800 and 0x1000. The code says which
  // forms the frame can carry, while the stores themselves start empty.
  EXPECT_EQ(f.mCode, 0x1F00);
  EXPECT_EQ(f.mFrameTag, 2);
  EXPECT_EQ(f.mEnergyNormFact, -1.0f);
  EXPECT_TRUE(f.fhead.mHasExt);
  EXPECT_TRUE(f.mCplxStore.empty() && f.mTrendStore.empty() && f.mAmpPhaStore.empty() && f.mFreqReass.empty() &&
              f.mTimeReass.empty() && f.mDD.empty());
}

TEST(FftFrame, AssignmentFromAPlainFrameEmptiesTheStores) {
  DataFrame plain(18, 0x400, true);
  FftFrame f(18);
  fillStores(f, 18);
  f.assignTo(plain);
  EXPECT_TRUE(f.mCplxStore.empty() && f.mTrendStore.empty() && f.mAmpPhaStore.empty() && f.mFreqReass.empty() &&
              f.mTimeReass.empty() && f.mDD.empty());
  // The store must lose its orientation flag along with its values, or the next content would
  // inherit it.
  EXPECT_FALSE(f.mDD.is_column());
  EXPECT_EQ(f.mEnergyNormFact, -1.0f);
  EXPECT_EQ(f.mAmp.size(), 0);
  EXPECT_EQ(f.mPha.size(), 0);
  // The views go back to stride 1 as well as to length 0, so nothing of the paired layout is left
  // behind.
  EXPECT_EQ(f.mAmp.stride(), 1);
  EXPECT_EQ(f.mPha.stride(), 1);
  EXPECT_EQ(f.mCplx.size(), 0);  // never beyond the (empty) complex store
  EXPECT_EQ(f.mCode, 0x400);
}

TEST(FftFrame, ViewsOfTheTargetLookAtItsOwnStorage) {
  FftFrame src(18), dst(18);
  // Seven floats split into amplitudes at 0, 2, 4, 6 and phases at 1, 3, 5, so the expected
  // lengths are 4 and 3. With an even length a mix-up of the two would go unseen.
  fillStores(src, 7);
  dst.assignTo(src);
  EXPECT_EQ(dst.mEnergyNormFact, 0.75f);
  EXPECT_TRUE(dst.mDD.is_column());
  ASSERT_EQ(dst.mAmp.size(), 4);
  ASSERT_EQ(dst.mPha.size(), 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.mAmp[i], 2.0f * i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dst.mPha[i], 2.0f * i + 1);
  ASSERT_EQ(dst.mCplx.size(), 8);
  EXPECT_EQ(dst.mCplx[7], cplx<float>(7.0f, -1.0f));
  EXPECT_EQ(dst.mCplx.data(), dst.mCplxStore.data());
  // Changing the source afterwards shows whether the target's views were bound to its own stores
  // or merely copied from the source, where they would now read -9 and 0.
  src.mAmpPhaStore[2] = -9.0f;
  src.mCplxStore[7] = cplx<float>(0.0f, 0.0f);
  EXPECT_EQ(dst.mAmp[1], 2.0f);
  EXPECT_EQ(dst.mCplx[7], cplx<float>(7.0f, -1.0f));
}

TEST(FftFrame, CloneIsAnFftFrameWithEqualStores) {
  FftFrame f(18);
  fillStores(f, 18);
  DataFrame* c = f.clone();
  ASSERT_EQ(c->mFrameTag, 2);
  FftFrame* ff = static_cast<FftFrame*>(c);
  EXPECT_TRUE(ff->fhead.mHasExt);
  EXPECT_EQ(ff->mCode, 0x1F00);
  EXPECT_EQ(ff->mTrendStore.size(), 8);
  EXPECT_EQ(ff->mTimeReass[8], 2.0f);
  EXPECT_EQ(ff->mAmp.size(), 9);
  // The clone's view starts at its own store. Copying the pointer would leave it dangling once the
  // original is destroyed.
  EXPECT_EQ(ff->mAmp.data(), ff->mAmpPhaStore.data());
  delete c;
}

TEST(FftFrame, AmplitudePhaseViewsCoverTheirPairsOnlyWhenAskedFor) {
  struct Case {
    bool amp, pha;
  };
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "amp " << c.amp << " pha " << c.pha);
    FftFrame f(18);
    // The store always gets 16 + 2 = 18 floats, 9 pairs, whichever views are asked for. A view
    // that is not asked for stays empty, although its values lie in the store.
    f.initAmpPha(16, c.amp, c.pha);
    ASSERT_EQ(f.mAmpPhaStore.size(), 18);
    for (int i = 0; i < 18; ++i) f.mAmpPhaStore[i] = static_cast<float>(i);
    EXPECT_EQ(f.mAmp.size(), c.amp ? 9 : 0);
    EXPECT_EQ(f.mPha.size(), c.pha ? 9 : 0);
    if (c.amp) {
      EXPECT_EQ(f.mAmp[8], 16.0f);  // pairs (A[k], P[k]) in turn
    }
    if (c.pha) {
      EXPECT_EQ(f.mPha[8], 17.0f);
    }
  }
}

TEST(FftFrame, ClearCplxLeavesNoComplexForm) {
  FftFrame f(18);
  fillStores(f, 18);
  // Binds the view to the store first, so clearCplx has something to undo. Emptying the store
  // alone would leave a view of 8 values on storage that no longer holds them.
  f.mCplx.rebind(f.mCplxStore.data(), 8, false);
  f.clearCplx();
  EXPECT_TRUE(f.mCplxStore.empty());
  EXPECT_EQ(f.mCplx.size(), 0);
}

// The analysis takes the pairs as its frame's data block: the frame ends as a copy would leave
// it, the store stays a store of its own pairs' length, and a block that another vector views
// is copied instead, so that the viewer never sees the other frame's values.
TEST(FftFrame, HandingThePairsToAFrameExchangesTheBlocksOnlyWhereACopyWouldLookTheSame) {
  struct Case {
    char const* what;
    int frameSize;
    bool storeViewed, blockViewed, exchanged;
  };
  Case const cases[] = {
      {"one length, nothing viewed", 18, false, false, true},
      {"another length", 34, false, false, false},
      {"the store viewed elsewhere", 18, true, false, false},
      {"the block viewed elsewhere", 18, false, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    FftFrame f(18);
    f.initAmpPha(16, true, true);
    for (int i = 0; i < 18; ++i) f.mAmpPhaStore[i] = static_cast<float>(i);
    // The two blocks get different flags, column on the store and text on the frame, so the checks
    // can tell which flags move with the exchange and which stay.
    f.mAmpPhaStore.set_column(true);
    DataFrame frame(c.frameSize, 0x400, true);
    frame.mBD.fill(-1.0f);
    frame.mBD.set_text(true);
    LorvekVector<float> storeView(f.mAmpPhaStore), blockView(frame.mBD);  // copies share the block
    // Releasing the second hold makes a block private again. A hold that is kept makes the
    // hand-over refuse.
    if (!c.storeViewed) storeView.reinit();
    if (!c.blockViewed) blockView.reinit();
    float const* const pairs = f.mAmpPhaStore.data();
    float const* const block = frame.mBD.data();

    // The result tells the caller whether the blocks were exchanged. On false nothing has changed,
    // neither address nor value nor flag, so the caller still has to copy the pairs itself.
    ASSERT_EQ(f.handAmpPhaTo(frame), c.exchanged);
    if (!c.exchanged) {
      EXPECT_EQ(f.mAmpPhaStore.data(), pairs);
      EXPECT_EQ(frame.mBD.data(), block);
      EXPECT_EQ(frame.mBD[0], -1.0f);
      EXPECT_TRUE(frame.mBD.is_text());
      continue;
    }
    EXPECT_EQ(frame.mBD.data(), pairs);
    EXPECT_EQ(f.mAmpPhaStore.data(), block);
    ASSERT_EQ(frame.size(), 18);
    // The frame takes the column flag from the pairs and loses its own text flag, just as a copy
    // would leave it.
    EXPECT_TRUE(frame.mBD.is_column());
    EXPECT_FALSE(frame.mBD.is_text());
    EXPECT_EQ(frame.mAmp[8], 16.0f);
    EXPECT_EQ(frame.mPha[8], 17.0f);
    // The complex view has to move to the new block too, as it reads the same floats as the
    // amplitudes and phases.
    EXPECT_EQ(static_cast<void const*>(frame.mCplx.data()), static_cast<void const*>(pairs));
    // The store keeps its own flags and its views, on the block it holds now.
    ASSERT_EQ(f.mAmpPhaStore.size(), 18);
    EXPECT_TRUE(f.mAmpPhaStore.is_column());
    EXPECT_FALSE(f.mAmpPhaStore.is_text());
    EXPECT_EQ(f.mAmp.data(), f.mAmpPhaStore.data());
    EXPECT_EQ(f.mPha.data(), f.mAmpPhaStore.data() + 1);
    EXPECT_EQ(f.mAmp.size(), 9);
    EXPECT_EQ(f.mPha.stride(), 2);
    // The store now holds the frame's former block, filled with -1. Its old pairs are gone, so
    // they must be read from the frame after a successful hand-over.
    EXPECT_EQ(f.mAmp[3], -1.0f);
  }
}
