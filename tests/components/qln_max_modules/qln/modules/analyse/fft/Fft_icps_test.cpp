// Inter-channel phase codes of one time step on hand-made frames: which shared peaks are
// matched, who is master, how the common range is trimmed, transient bins, chains of three
// channels, the shape master and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

struct Peak {
  int bin, lo, hi;  // region [lo, hi)
  float height;
};

struct Icps : ::testing::Test {
  static constexpr double kRate = 44100.0;
  void SetUp() override { loadCatalogue(); }
  // n channels, each with one frame at its inter-channel position.
  void make(int n, std::vector<int> const& list, bool shape = false) {
    g = std::make_unique<Globals>();
    g->mNumChannels = n;
    g->mAnalyse[0].mFftSize = 2048;
    installWindows(*g, 0, {1024});
    for (int c = 0; c < n; ++c) {
      shells.emplace_back(new_fft(&g->mAnalyse[0], g.get(), c, 0));
      Fft* f = static_cast<Fft*>(shells.back()->mMethod);
      f->mFrameStore.emplace(true);
      auto* x = new AnaFrame(f->mFftSize + 2, 0x800, true);
      x->mWriter = shells.back().get();
      x->mPhaseSyncMarks.resize(x->mAmp.size(), 0);
      x->mMinPos.clear();
      x->mMaxPos.clear();
      x->mPeakBorders.clear();
      x->mMinPos.push_back(0);
      f->store().push_back(x);
      f->pos(Fft::ePhaseSyncDone) = f->store().begin();
      channels.push_back(f);
    }
    acting().mChannelSlots = channels;
    acting().mIcpsBins = 60;
    acting().mVufOn = shape;
    acting().mIcpsChannels.clear();
    for (int c : list) acting().mIcpsChannels.push_back(c);
  }
  void TearDown() override { release(); }
  void release() {
    // The stores own their frames.
    channels.clear();
    shells.clear();
  }
  Fft& acting() { return *channels.back(); }
  AnaFrame& frame(int c) { return **channels[c]->pos(Fft::ePhaseSyncDone); }
  // Peaks of Gaussian shape over their regions; the regions are laid end to end by the caller.
  void peaks(int c, std::vector<Peak> const& ps) {
    AnaFrame& f = frame(c);
    f.mMaxPos.clear();
    f.mMinPos.clear();
    for (Peak const& p : ps) {
      f.mMaxPos.push_back(p.bin);
      f.mMinPos.push_back(p.lo);
      for (int k = p.lo; k < p.hi; ++k) f.mAmp[k] = p.height * std::exp(-0.1f * float((k - p.bin) * (k - p.bin)));
    }
    f.mMinPos.push_back(ps.back().hi);
  }
  int code(int c, int k) {
    AnaFrame const& f = frame(c);
    return k < f.mInterChannelMarks.size() ? static_cast<signed char>(f.mInterChannelMarks[k]) : 0;
  }
  std::vector<int> coded(int c) {
    std::vector<int> r;
    for (int k = 0; k < frame(c).mInterChannelMarks.size(); ++k)
      if (code(c, k)) r.push_back(k);
    return r;
  }
  void step() { acting().syncInterChannelStep(channels); }
  std::unique_ptr<Globals> g;
  std::vector<std::unique_ptr<Module_Analyseur>> shells;
  std::vector<Fft*> channels;
};

std::vector<int> span(int a, int b, std::vector<int> without = {}) {
  std::vector<int> r;
  for (int k = a; k <= b; ++k)
    if (std::find(without.begin(), without.end(), k) == without.end()) r.push_back(k);
  return r;
}

TEST_F(Icps, IdenticalChannelsLockTheSecondToTheFirstInsideTheTrimmedRange) {
  make(2, {0, 1});
  for (int c : {0, 1}) peaks(c, {{10, 6, 15, 1.0f}, {30, 15, 45, 0.5f}, {70, 45, 90, 0.5f}});
  frame(1).mPhaseSyncMarks[9] = 1;    // locked inside the channel: not to the other
  frame(0).mPhaseSyncMarks[12] = 5;   // the master bin follows a bin outside the range
  frame(0).mPhaseSyncMarks[8] = 1;    // ... or inside it
  step();
  EXPECT_TRUE(coded(0).empty());
  // Equal amplitudes drop both ends; the third peak lies above the limit of 60 bins.
  std::vector<int> expect = span(7, 13, {9, 12});
  for (int k : span(16, 43)) expect.push_back(k);
  EXPECT_EQ(coded(1), expect);
  EXPECT_EQ(code(1, 10), -1);
  EXPECT_TRUE(frame(0).fhead.mShapeMaster) << "the first of equal totals";
  EXPECT_FALSE(frame(1).fhead.mShapeMaster);
}

TEST_F(Icps, ThePairTable) {
  struct Case {
    char const* name;
    std::vector<Peak> a, b;
    bool transient;  // the second frame inside a transient with a transient bin at 9
    std::vector<int> coded0, coded1;
  } const cases[] = {
      {"one bin apart, each outside the other's region", {{10, 4, 11, 1.0f}}, {{11, 11, 18, 0.8f}}, false, {}, {}},
      {"the louder second channel is master", {{10, 4, 16, 0.5f}}, {{11, 5, 17, 1.0f}}, false, span(6, 15), {}},
      {"a transient bin in the common range", {{10, 4, 16, 1.0f}}, {{10, 4, 16, 0.5f}}, true, {}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    release();
    make(2, {0, 1});
    peaks(0, c.a);
    peaks(1, c.b);
    if (c.transient) {
      frame(1).mTransFlag0 = true;
      frame(0).mTransientMask.resize(frame(0).mAmp.size(), 0);
      frame(0).mTransientMask[9] = 1;
    }
    step();
    EXPECT_EQ(coded(0), c.coded0);
    EXPECT_EQ(coded(1), c.coded1);
    for (int k : c.coded0) EXPECT_EQ(code(0, k), 1);
  }
}

TEST_F(Icps, ThreeChannelsDropTheSlavesOfASlave) {
  // Channel 2 shares its peak with channel 1 only, whose region there follows channel 0.
  auto lay = [&](std::vector<int> const& list) {
    release();
    make(3, list);
    peaks(0, {{9, 6, 12, 1.0f}});
    peaks(1, {{11, 6, 16, 0.8f}});
    peaks(2, {{13, 10, 16, 0.5f}});
    step();
  };
  lay({0, 1, 2});
  EXPECT_EQ(coded(1), span(6, 10));
  EXPECT_EQ(code(1, 8), -1);
  EXPECT_TRUE(coded(2).empty()) << "its master is a slave there";
  EXPECT_TRUE(coded(0).empty());
  // Without channel 0 the same pair keeps its codes.
  lay({1, 2});
  EXPECT_TRUE(coded(1).empty());
  EXPECT_EQ(coded(2), span(10, 14));
  EXPECT_EQ(code(2, 12), -1);
}

TEST_F(Icps, WithShapeInvarianceTheLoudestChannelIsEveryPairsMaster) {
  make(3, {0, 1, 2}, true);
  peaks(0, {{10, 4, 16, 0.5f}});
  peaks(1, {{10, 4, 16, 1.0f}});
  peaks(2, {{10, 4, 16, 0.7f}});
  step();
  EXPECT_EQ(coded(0), span(4, 15));
  EXPECT_EQ(code(0, 10), 1);
  EXPECT_EQ(coded(2), span(4, 15));
  EXPECT_EQ(code(2, 10), -1);
  EXPECT_TRUE(coded(1).empty());
  EXPECT_TRUE(frame(1).fhead.mShapeMaster);
  EXPECT_FALSE(frame(0).fhead.mShapeMaster || frame(2).fhead.mShapeMaster);
}

TEST_F(Icps, Refusals) {
  auto text = [&](auto&& f) -> std::string {
    try {
      f();
    } catch (InternalError const& e) {
      return e.what();
    }
    return "no error";
  };
  auto has = [](std::string const& t, char const* what) { return t.find(what) != std::string::npos; };
  make(2, {0, 1});
  for (int c : {0, 1}) peaks(c, {{10, 6, 15, 1.0f}});
  step();
  ASSERT_FALSE(coded(1).empty());
  Fft& f = acting();
  lorvek::Range<int> const r(7, 13);
  std::string const again = text([&] { f.syncPhaseStereoPeaks(r, {0, 10}, {1, 10}, 6, 15); });
  EXPECT_TRUE(has(again, "Error while encoding interchannel phase differences,  slave already encoded\n")) << again;
  frame(0).mWriter = nullptr;
  std::string const writer = text([&] { f.syncPhaseStereoPeaks(r, {1, 10}, {0, 10}, 6, 15); });
  EXPECT_TRUE(has(writer, "Fft::syncPhaseStereoPeaks::error Writer pointer is undefined\n")) << writer;
  frame(1).mPhaseSyncMarks.clear();
  std::string const intra = text([&] { f.syncPhaseStereoPeaks(r, {0, 10}, {1, 10}, 6, 15); });
  EXPECT_TRUE(has(intra, "intra channel phase synchronization is required for inter channel phase syncronization. "
                         "This is a bug, send your command line to the Quillon maintainers"))
      << intra;
}

}  // namespace
