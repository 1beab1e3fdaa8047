// The envelope warp and dynamic scaling sets: file entries interpolated in time, rewinds,
// pipes, malformed files, real-time vectors, and the dynamic scaling's cepstral lifter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvManipParams.h"

using namespace QLN_NAMESPACE;
using qln_test::errorText;
using qln_test::TempFile;

namespace {
using Warp = EnvManipParamsBase<FBpf_Distortion>;
using Scale = EnvManipParamsBase<FBpf_DynScale>;

// Drives the warp and scaling parameter sets through init and then interpolation per frame time.
// The sets keep their reading position and the current entry between calls, so the order of the
// times in a test matters: a later time reads forward, an earlier one needs a rewind. The
// targetsAt helper returns a copy, which the next call cannot change, and uses an extended header
// because interpolation refuses a plain one. File names carry the test's name, so tests running
// side by side do not share files.
class EnvManipParams : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  // The warp entry for a frame at t.
  std::vector<float> targetsAt(Warp& w, double t) {
    FrameHeader h(true);
    h.mInTime = t;
    w.fct_interpol(h);
    return std::vector<float>(w.mCurr.mTargFreq.begin(), w.mCurr.mTargFreq.end());
  }
  std::string name(char const* base) const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + base;
  }
  Globals g;
};

using V = std::vector<float>;
}  // namespace

TEST_F(EnvManipParams, WarpEntriesInterpolatedAndHeld) {
  TempFile f(name("warp.txt"), "# two breakpoints\n2\n0.0 0 0 1000 1200\n1.0 0 0 1000 800\n");
  Warp w(&g, 0);
  EXPECT_EQ(w.fct_init(f.c_str(), true), 1);
  // Halfway between 1200 and 800. The pair at 0 Hz is 0 in both entries and stays there.
  EXPECT_EQ(targetsAt(w, 0.5), (V{0, 1000}));
  EXPECT_EQ(std::vector<float>(w.mCurr.mOrigFreq.begin(), w.mCurr.mOrigFreq.end()), (V{0, 1000}));
  EXPECT_EQ(targetsAt(w, 2.0), (V{0, 800}));  // held after the last entry
  EXPECT_TRUE(w.mAtEnd);
  // Back in time: rewound and read forward again.
  EXPECT_EQ(targetsAt(w, 0.25), (V{0, 1100}));
  EXPECT_FALSE(w.mAtEnd);
  EXPECT_EQ(targetsAt(w, 0.0), (V{0, 1200}));
}

// The first entry starts in the middle of the count line. A rewind to the start of the next line
// would find only the entry at 1.0 and return 800 instead of 1200 - 0.25 * 400 = 1100.
TEST_F(EnvManipParams, RewindReadsAnEntryOnTheCountLineAgain) {
  // Looped playback must find the early breakpoints again.
  TempFile f(name("warp.txt"), "2 0.0 0 0 1000 1200\n1.0 0 0 1000 800\n");
  Warp w(&g, 0);
  w.fct_init(f.c_str(), true);
  EXPECT_EQ(targetsAt(w, 0.25), (V{0, 1100}));
  // Runs past the last entry, so the following call has to come back from the end of the file.
  EXPECT_EQ(targetsAt(w, 3.0), (V{0, 800}));
  EXPECT_EQ(targetsAt(w, 0.25), (V{0, 1100}));
}

TEST_F(EnvManipParams, FirstEntryHoldsBeforeItsTimeAndSplitEntriesTakeTheLastTime) {
  TempFile late(name("late.txt"), "1\n1.0 100 150\n2.0 100 250\n");
  Warp w(&g, 0);
  w.fct_init(late.c_str(), true);
  EXPECT_EQ(targetsAt(w, 0.3), (V{150}));
  EXPECT_EQ(targetsAt(w, 1.5), (V{200}));

  // The count asks for two pairs but each line holds one, so both lines together form a single
  // entry, and the time 0.7 of the second replaces 0.5.
  TempFile split(name("split.txt"), "2\n0.5 0 0\n0.7 1000 2000\n");
  Warp s(&g, 0);
  s.fct_init(split.c_str(), true);
  // Init has already read the first entry ahead into mNext.
  EXPECT_EQ(s.mNext.mTime, 0.7);
  EXPECT_EQ(targetsAt(s, 5.0), (V{0, 2000}));
}

TEST_F(EnvManipParams, MalformedFilesAreRefused) {
  struct Case {
    char const* content;
    char const* expected;  // part of the error text; "" for none
  };
  // The count fixes the entry size: 1 breakpoint means 2 values after the time, so 4 values are
  // too many and 1 is too few. Comments and blank lines after the last entry are no error.
  Case const cases[] = {
      {"# nothing\n\n", "EnvDistortFreqParams::fct_init"},
      {"2\n", "EnvDistortFreqParams::fct_init "},
      {"0\n0.0\n", "0 breakpoints per entry"},
      {"-4\n0.0\n", "-4 breakpoints per entry"},
      {"1\n0.0 100 100 200 200\n", "more than the 2 values of an entry"},
      {"1\n0.0 100 100\n1.0 100\n", "EnvDistortFreqParams::fct_read "},
      {"1\n0.0 100 100\n1.0 100 150\n# the end\n\n", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.content);
    TempFile f(name("bad.txt"), c.content);
    Warp w(&g, 0);
    std::string const what = errorText([&] {
      w.fct_init(f.c_str(), true);
      // A time past the last entry makes the set read to the end of the file, so a fault in a
      // later entry shows up as well.
      targetsAt(w, 10.0);
    });
    if (*c.expected)
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    else
      EXPECT_EQ(what, "");
  }
}

TEST_F(EnvManipParams, PipeReadsForwardOnly) {
  std::string const path = ::testing::TempDir() + name("fifo");
  // mkfifo fails on an existing path, such as one left by an aborted run.
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe blocks until the other end is opened too, so the writer needs its own thread.
  std::thread writer([&path] {
    std::ofstream out(path);
    out << "1\n0.0 100 100\n1.0 100 200\n";
  });
  Warp w(&g, 0);
  w.fct_init(path.c_str(), true);
  // The few bytes written fit in the pipe's buffer, so the writer finishes without waiting for the
  // entries to be read.
  writer.join();
  EXPECT_FALSE(w.mSeekable);
  EXPECT_EQ(targetsAt(w, 0.5), (V{150}));
  EXPECT_EQ(targetsAt(w, 3.0), (V{200}));
  // The reading has passed 0.5 by now, and a pipe cannot be rewound, so going back is an error
  // rather than a stale value.
  EXPECT_EQ(errorText([&] { targetsAt(w, 0.5); }),
            "Quillon::InternalError::EnvDistortFreqParams::fct_interpol:: no position info available cannot seek "
            "backwards\n");
  std::remove(path.c_str());
}

TEST_F(EnvManipParams, RealTimeVectors) {
  Warp w(&g, 0);
  g.mRtParams.resize(1, 0.0);
  // Slot 3 needs four elements, so the vector grows from 1 to 4 and the new slots hold NaN until
  // something is written to them.
  EXPECT_EQ(w.fct_init("@3@", true), 1);
  EXPECT_EQ(w.mRtParamIndex, 3);
  ASSERT_EQ(g.mRtParams.size(), 4);
  EXPECT_TRUE(std::isnan(g.mRtParams[3]));
  FrameHeader h(true);
  // The slot's value is an index into the vectors: slot 3 holds 2.0 and so selects the third one.
  // Its first half gives the original frequencies, its second half the targets.
  qln_test::setSlots(h, {0, 0, 0, 2.0}, {{1, 2}, {}, {100, 2000, 150, 2500}, {1, 2, 3}});
  w.fct_interpol(h);
  EXPECT_EQ(std::vector<float>(w.mCurr.mOrigFreq.begin(), w.mCurr.mOrigFreq.end()), (V{100, 2000}));
  EXPECT_EQ(std::vector<float>(w.mCurr.mTargFreq.begin(), w.mCurr.mTargFreq.end()), (V{150, 2500}));
  // The vector now selected has three values, which cannot be split into halves.
  h.mRtParamIndex[3] = 3.0;
  EXPECT_EQ(errorText([&] { w.fct_interpol(h); }),
            "Quillon::InternalError::FBpf_Distortion::number of breakpoints has to be even");
  // A slot not yet written, or naming no vector: no breakpoints.
  for (double k : {std::numeric_limits<double>::quiet_NaN(), 7.0, -1.0}) {
    h.mRtParamIndex[3] = k;
    w.fct_interpol(h);
    EXPECT_EQ(w.mCurr.breakpoints(), 0);
  }

  Scale s(&g, 0);
  s.fct_init("@1@", true);
  // Six values form three runs of two: frequencies, factors above, factors below. File entries
  // interleave the same three as triples.
  qln_test::setSlots(h, {0, 1.0}, {{}, {0, 5000, 1, 2, 0.5, 0.25}});
  s.fct_interpol(h);
  EXPECT_EQ(std::vector<float>(s.mCurr.mFreq.begin(), s.mCurr.mFreq.end()), (V{0, 5000}));
  EXPECT_EQ(std::vector<float>(s.mCurr.mScaleAbove.begin(), s.mCurr.mScaleAbove.end()), (V{1, 2}));
  EXPECT_EQ(std::vector<float>(s.mCurr.mScaleBelow.begin(), s.mCurr.mScaleBelow.end()), (V{0.5, 0.25}));
  // Unlike the warp, the scaling has no empty fallback: an unwritten slot is an error.
  h.mRtParamIndex[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(errorText([&] { s.fct_interpol(h); }).find("InternalError"), std::string::npos);

  Warp bad(&g, 0);
  EXPECT_NE(errorText([&] { bad.fct_init("@", true); }).find("parameter position missing"), std::string::npos);
  // A null source is accepted: init returns 0 and the set stays without a source.
  EXPECT_EQ(bad.fct_init(nullptr, true), 0);
  EXPECT_FALSE(bad.hasSource());
  FrameHeader plain(false);
  EXPECT_NE(errorText([&] { w.fct_interpol(plain); }).find("cannot retrieve extended header info"), std::string::npos);
}

// Each breakpoint is a frequency, a factor above and a factor below, and the factors are
// interpolated separately. At 0.5 the 4000 Hz triple gives (1 + 3) / 2 = 2 above and (1 + 0.5) / 2
// = 0.75 below.
TEST_F(EnvManipParams, ScalingFileEntriesAreTriples) {
  TempFile f(name("scale.txt"), "2\n0.0 0 1 1 4000 1 1\n1.0 0 2 0 4000 3 0.5\n");
  Scale s(&g, 0);
  s.fct_init(f.c_str(), true);
  FrameHeader h(true);
  h.mInTime = 0.5;
  s.fct_interpol(h);
  EXPECT_EQ(std::vector<float>(s.mCurr.mFreq.begin(), s.mCurr.mFreq.end()), (V{0, 4000}));
  EXPECT_EQ(std::vector<float>(s.mCurr.mScaleAbove.begin(), s.mCurr.mScaleAbove.end()), (V{1.5, 2}));
  EXPECT_EQ(std::vector<float>(s.mCurr.mScaleBelow.begin(), s.mCurr.mScaleBelow.end()), (V{0.5, 0.75}));
}

TEST(FBpf_DynScale, CepstralLifter) {
  FBpf_DynScale d;
  d.init_cep_smoothing(700, 44100, 2048);
  ASSERT_EQ(d.mCepHalfWidth, 38);  // 0.5 * 44100 / 700 - 1 = 30.5 -> 31; 1 + 1.2 * 31 = 38.2
  ASSERT_EQ(d.mCepWindow.size(), 2048);
  EXPECT_EQ(d.mCepWindow[0], 1.0f);
  EXPECT_NEAR(d.mCepWindow[38], 0.08f, 1e-6);
  // The window is centred on index 0 and wraps round, so its left half sits at the end of the
  // array: index 2010 mirrors 38, and 39 to 2009 are zero.
  for (int k = 1; k <= 38; ++k) {
    EXPECT_LT(d.mCepWindow[k], d.mCepWindow[k - 1]);
    EXPECT_EQ(d.mCepWindow[2048 - k], d.mCepWindow[k]);
  }
  for (int k = 39; k <= 2009; ++k) ASSERT_EQ(d.mCepWindow[k], 0.0f) << k;
  EXPECT_EQ(d.mSampleRate, 44100.0);

  d.init_cep_smoothing(44100, 44100, 16);  // at or above the rate: no taper
  EXPECT_EQ(d.mCepHalfWidth, 0);
  EXPECT_EQ(d.mCepWindow[1], 0.0f);
  // 0.5 * 44100 / 20000 - 1 = 0.10 rounds to 0, and 1 + 1.2 * 0 leaves a half width of 1.
  d.init_cep_smoothing(20000, 44100, 16);  // between a third of the rate and the rate
  EXPECT_EQ(d.mCepHalfWidth, 1);
  EXPECT_NEAR(d.mCepWindow[1], 0.08f, 1e-6);
  EXPECT_NEAR(d.mCepWindow[15], 0.08f, 1e-6);
  // 10 Hz asks for h = 2646, beyond the 2048 window: the two tails meet in the middle.
  d.init_cep_smoothing(10, 44100, 2048);
  // The cap is 2048 / 2 - 1, which keeps the two tails from overlapping.
  EXPECT_EQ(d.mCepHalfWidth, 1023);
  // NaN needs its own case because it compares false with every number, so a test for f <= 0 would
  // let it through.
  for (double f : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(d.init_cep_smoothing(f, 44100, 2048), ParameterError);
}
