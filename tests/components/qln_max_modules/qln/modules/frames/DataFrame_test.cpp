// Data frames: the sizes of the views and side vectors per encoding, the connection limit
// with its error text, deep clones and assignments, and the connection factory.
#include <gtest/gtest.h>

#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"

using namespace QLN_NAMESPACE;

namespace {
// Stores its own index in each element. As amplitudes and phases alternate, amplitude k reads 2k,
// phase k reads 2k + 1 and complex value k is (2k, 2k + 1).
void fillRamp(DataFrame& f) {
  for (int i = 0; i < f.size(); ++i) f.mBD[i] = static_cast<float>(i);
}
}  // namespace

TEST(DataFrame, EmptyFrameHasEmptyViews) {
  DataFrame f(0, 0, false);
  // Resizing to the present size of 0 is within the limit and must leave null views, not pointers
  // into some old block.
  f.resize(0, false);
  EXPECT_EQ(f.size(), 0);
  EXPECT_EQ(f.mAmp.size(), 0);
  EXPECT_EQ(f.mPha.size(), 0);
  EXPECT_EQ(f.mCplx.size(), 0);
  EXPECT_EQ(f.mAmp.data(), nullptr);
  EXPECT_EQ(f.mPha.data(), nullptr);
  EXPECT_EQ(f.mCplx.data(), nullptr);
  EXPECT_EQ(f.mModuleType, 0xB00);
  EXPECT_EQ(f.mFrameTag, 0);
  EXPECT_GE(f.mReaders.capacity(), 2u);
}

TEST(DataFrame, ViewLengthsFollowTheBlockSize) {
  struct Case {
    int size, amp, pha, cplx;
  } const cases[] = {{1, 1, 0, 0}, {2, 1, 1, 0}, {7, 4, 3, 2}, {514, 257, 257, 256}};
  // Amplitudes take the even elements and phases the odd ones, so 7 floats give 4 and 3. The
  // complex view is one shorter than the number of whole pairs and never negative: 7 floats hold 3
  // pairs and give 2 values, 514 hold 257 and give 256, and 1 gives 0.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.size);
    DataFrame f(c.size, 0x1000, false);
    fillRamp(f);
    EXPECT_EQ(f.mAmp.size(), c.amp);
    EXPECT_EQ(f.mPha.size(), c.pha);
    EXPECT_EQ(f.mCplx.size(), c.cplx);
    // Index 1 exists only in views longer than one element; the guards keep the short cases from
    // reading past the end.
    if (c.amp > 1) {
      EXPECT_EQ(f.mAmp[1], 2.0f);
    }
    if (c.pha > 1) {
      EXPECT_EQ(f.mPha[1], 3.0f);
    }
    if (c.cplx > 1) {
      EXPECT_EQ(f.mCplx[1], cplx<float>(2.0f, 3.0f));
    }
  }
}

TEST(DataFrame, EncodingDecidesTheSideVectors) {
  // 0x200 needs neither frequencies nor marks, so nothing is set up for them.
  DataFrame ap(514, 0x200, true);
  EXPECT_EQ(ap.mAmp.size(), 257);
  EXPECT_EQ(ap.mPha.size(), 257);
  EXPECT_EQ(ap.mCplx.size(), 256);
  EXPECT_EQ(ap.mFre.size(), 0);
  EXPECT_EQ(ap.mPhaseSyncMarks.size(), 0);
  EXPECT_EQ(ap.mBinMask.capacity(), 0);

  // 0x400 gives mFre its full length at once, one frequency for each of the 257 bins. The masks
  // are only reserved and stay empty until someone fills them.
  DataFrame af(514, 0x400, true);
  EXPECT_EQ(af.mFre.size(), 257);
  EXPECT_TRUE(af.mFreAllocated);
  EXPECT_EQ(af.mPhaseSyncMarks.size(), 0);
  EXPECT_GE(af.mBinMask.capacity(), 257);
  EXPECT_GE(af.mTransientBins.capacity(), 257);
  EXPECT_GE(af.mInterChannelMarks.capacity(), 257);
  EXPECT_GE(af.fhead.mBinOffsets.capacity(), 257);

  // 0x800 sizes the phase marks in addition to the frequencies.
  DataFrame ps(514, 0x800, false);
  EXPECT_EQ(ps.mFre.size(), 257);
  EXPECT_EQ(ps.mPhaseSyncMarks.size(), 257);

  // With no encoding chosen yet, both vectors are reserved but left empty, so a later choice finds
  // the room ready.
  DataFrame unset(514, 0, true);
  EXPECT_EQ(unset.mFre.size(), 0);
  EXPECT_GE(unset.mFre.capacity(), 257);
  EXPECT_GE(unset.mPhaseSyncMarks.capacity(), 257);
}

TEST(DataFrame, ResizeBeyondTheLimitFailsWithoutGrowAndChangesNothing) {
  DataFrame f(514, 0x400, true);
  fillRamp(f);
  try {
    // The limit is the size given at construction. Without permission to grow, the call must throw
    // before it touches anything, as the checks after the handler confirm.
    f.resize(600, false);
    FAIL() << "no error";
  } catch (QLNError const& e) {
    // The whole text is compared, including the final newline, so any change to the message breaks
    // this check.
    EXPECT_STREQ(e.what(), "DataFrame::resize()::resize of connection to 600 exeeds connection limit 514\n");
    EXPECT_EQ(e.getType(), 48);
    EXPECT_EQ(e.getCode(), -1);
  }
  EXPECT_EQ(f.size(), 514);
  EXPECT_EQ(f.mSizeLimit, 514);
  EXPECT_EQ(f.mBD[513], 513.0f);

  // Growing raises the limit along with the size, keeps the old values and zeroes the new
  // elements. The views and the frequencies follow: 600 / 2 = 300.
  f.resize(600, true);
  EXPECT_EQ(f.size(), 600);
  EXPECT_EQ(f.mSizeLimit, 600);
  EXPECT_EQ(f.mFre.size(), 300);
  EXPECT_EQ(f.mAmp.size(), 300);
  EXPECT_EQ(f.mBD[513], 513.0f);
  EXPECT_EQ(f.mBD[599], 0.0f);
  f.resize(100, false);
  EXPECT_EQ(f.size(), 100);
  // Shrinking leaves the limit at 600, so the frame can later return to that size without
  // permission to grow.
  EXPECT_EQ(f.mSizeLimit, 600);
}

TEST(DataFrame, FrequenciesOnceSizedFollowEveryResize) {
  DataFrame f(514, 0x400, false);
  // 0x200 on its own asks for no frequencies. Since mFre has been sized once, it still follows the
  // block, to 258 / 2 = 129, and does not keep a length that no longer fits.
  f.mCode = 0x200;
  f.resize(258, false);
  EXPECT_EQ(f.mFre.size(), 129);
}

TEST(DataFrame, CloneIsDeepAndKeepsTheHeaderKind) {
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext);
    DataFrame f(66, 0x800, ext);
    fillRamp(f);
    f.mFre[3] = 440.0f;
    f.mBinMask.resize(33, 1);
    f.mBinMask.set_column(true);
    f.fhead.mInTime = 1.5;
    f.fhead.mF0 = 110.0;
    f.mIsZero = true;
    f.mModuleType = 256;
    DataFrame* c = f.clone();
    EXPECT_EQ(c->mFrameTag, 0);
    EXPECT_EQ(c->fhead.mHasExt, ext);
    EXPECT_EQ(c->size(), 66);
    EXPECT_EQ(c->mSizeLimit, 66);
    EXPECT_EQ(c->mCode, 0x800);
    EXPECT_EQ(c->mModuleType, 256);
    EXPECT_TRUE(c->mIsZero);
    EXPECT_EQ(c->fhead.mInTime, 1.5);
    // mF0 belongs to the extended header. Without that part the value set above is not carried and
    // the clone shows the cleared -1.
    EXPECT_EQ(c->fhead.mF0, ext ? 110.0 : -1.0);
    EXPECT_EQ(c->mFre[3], 440.0f);
    EXPECT_TRUE(c->mBinMask.is_column());
    EXPECT_EQ(c->mAmp[2], 4.0f);
    // The views look at the clone's own block.
    c->mBD[4] = -1.0f;
    // Element 4 of the block is amplitude 2. The write must show through the clone's view and not
    // through the original's, which fails if the clone's views still point to the original's
    // block.
    EXPECT_EQ(f.mAmp[2], 4.0f);
    EXPECT_EQ(c->mAmp[2], -1.0f);
    f.mFre[3] = 0.0f;
    EXPECT_EQ(c->mFre[3], 440.0f);
    delete c;
  }
}

TEST(DataFrame, AssignmentIntoAFrameWithoutExtendedHeaderCopiesOnlyTheBase) {
  DataFrame src(10, 0x1000, true);
  src.fhead.mInTime = 2.0;
  src.fhead.mF0 = 300.0;
  src.fhead.mBinOffsets.resize(3, 1);
  int reader = 0;
  // Only the address matters: it is stored and compared, and the test never uses it as a Module.
  src.mReaders.push_back(reinterpret_cast<Module*>(&reader));
  DataFrame dst(false);
  dst.assignTo(src);
  EXPECT_FALSE(dst.fhead.mHasExt);
  EXPECT_EQ(dst.fhead.mInTime, 2.0);
  EXPECT_EQ(dst.fhead.mF0, -1.0);
  EXPECT_TRUE(dst.fhead.mBinOffsets.empty());
  EXPECT_EQ(dst.size(), 10);
  // The target starts without a block, so the assignment raises its limit together with its size.
  EXPECT_EQ(dst.mSizeLimit, 10);
  ASSERT_EQ(dst.mReaders.size(), 1u);
  EXPECT_EQ(dst.mReaders[0], src.mReaders[0]);
  // A source without the extended part passes on the cleared values.
  DataFrame plain(4, 0x1000, false);
  // The other direction: the larger frame shrinks to 4, and its extended values must be cleared,
  // or 300 and the three offsets would seem to belong to the new content.
  src.assignTo(plain);
  EXPECT_EQ(src.fhead.mF0, -1.0);
  EXPECT_TRUE(src.fhead.mBinOffsets.empty());
  // Self-assignment must leave the frame as it is, not release the block it is about to read.
  src.assignTo(src);
  EXPECT_EQ(src.size(), 4);
}

TEST(DataFrame, SwapMetaExchangesTheFourSideVectors) {
  DataFrame a(8, 0x800, false), b(8, 0x800, false);
  // Each of these vectors is filled in one frame only, so its change of place shows the exchange.
  // The phase marks are 4 long on both sides and show only that no length was lost.
  a.mBinMask.resize(4, 1);
  b.mTransientBins.resize(2, true);
  a.swapMeta(b);
  EXPECT_EQ(a.mBinMask.size(), 0);
  EXPECT_EQ(b.mBinMask.size(), 4);
  EXPECT_EQ(a.mTransientBins.size(), 2);
  EXPECT_EQ(a.mPhaseSyncMarks.size(), 4);
  EXPECT_EQ(b.mPhaseSyncMarks.size(), 4);
}

// The factory returns a frame on the heap that the caller must delete. Its 1026 floats are 513
// pairs, and the complex view is one shorter, 512.
TEST(DataFrame, NewConnexionBuildsASizedFrame) {
  DataFrame* f = new_connexion(1026, 0x100, true);
  EXPECT_EQ(f->size(), 1026);
  EXPECT_EQ(f->mCode, 0x100);
  EXPECT_TRUE(f->fhead.mHasExt);
  EXPECT_EQ(f->mCplx.size(), 512);
  delete f;
}
