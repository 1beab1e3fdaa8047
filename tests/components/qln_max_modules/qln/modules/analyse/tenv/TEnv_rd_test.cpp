// Rd estimation end to end: an LF pulse train at 110 Hz through a three-formant vowel tract,
// cut by the memory input (window 2048) and analysed by the true-envelope analysis with
// "-envrd -1" and the f0 given on the command line, with and without Viterbi smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../fft/AnalysisChain.h"
#include "../fft/fft_test_support.h"
#include "../glott/glott_test_support.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kSr = 44100.0;
constexpr double kF0 = 110.0;

struct RdFrame {
  double time, rd, quality, f0;
};

// Pulses at kF0 whose Rd follows rdAt(time of the pulse's start), through the tract, scaled
// to a peak of 0.5.
std::vector<float> vowel(std::function<double(double)> const& rdAt, double seconds) {
  int const n = static_cast<int>(seconds * kSr);
  std::vector<double> x(n);
  double const t0 = 0.0013;
  long period = -1000;
  LfPulse pulse(1.0f);
  for (int j = 0; j < n; ++j) {
    double const tau = (j / kSr - t0) * kF0;
    long const m = static_cast<long>(std::floor(tau));
    if (m != period) {
      period = m;
      pulse = LfPulse(static_cast<float>(rdAt(t0 + m / kF0)));
    }
    x[j] = pulse(tau - m);
  }
  VowelTract(kSr).filter(x);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<float> y(n);
  for (int j = 0; j < n; ++j) y[j] = static_cast<float>(0.5 * x[j] / peak);
  return y;
}

// The frames of x whose window lies wholly inside it: at its ends the window holds part
// silence and the tract's onset, not the vowel whose Rd is known.
// `f0` is the text of "-F0": a number or a breakpoint file.
std::vector<RdFrame> analyse(std::vector<float> const& x, bool viterbi, char const* f0 = "110") {
  std::vector<char const*> args{"-Atenv", "-envrd", "-1", "-F0", f0, "-M2048", "-S-", "-R44100"};
  if (viterbi) args.insert(args.end(), {"-envrd_par", "vit"});
  AnalysisChain c(args, new_tenv);
  EXPECT_TRUE(c.fft().mEnvProc) << "the analysis keeps the envelope processor";
  std::vector<RdFrame> frames;
  if (!c.fft().mEnvProc) return frames;
  EXPECT_EQ(c.fft().mEnvProc->mRdEstimator.mlViterbi, viterbi);
  double const half = 1024 / kSr, end = x.size() / kSr;
  RingFeeder feeder(c.g, [&]() -> bool {
    // The input's end frame goes through as well: it closes the pending Rd run.
    bool const more = c.in->run(true) != ISEOF;
    c.front->run(true);
    // A frame handed out with more held (ISSKIP) is followed by collecting the next.
    for (int rc = c.shell->run(true); rc == ISZERO || rc == ISSKIP; rc = c.shell->run(false)) {
      FrameHeader const& h = c.out().fhead;
      if (!c.out().mIsZero && !h.mEndOfInput && h.mInTime >= half && h.mInTime <= end - half)
        frames.push_back({h.mInTime, h.mRd, h.mRdQuality, h.mF0});
      if (rc == ISZERO) break;
    }
    return more;
  });
  feeder.process(x.data(), static_cast<int>(x.size()));
  feeder.finish();
  EXPECT_TRUE(feeder.ended());
  return frames;
}
}  // namespace

// The Rd of every frame against the pulses' Rd at the frame's time: without smoothing the
// median error, with it every frame, within 0.1. Why 0.1: the smoother's one deviation at
// this hop (0.03 per ms over 5.8 ms) is 0.17, and the tract's minimum phase costs the
// estimate up to 0.05 (five grid steps).
TEST(TEnvRd, LfVowelThroughTheTractGivesTheRdOfItsPulses) {
  loadCatalogue();
  // The ramp: 0.8 for 0.1 s, up to 1.6 over 1 s, then 1.6.
  auto const ramp = [](double t) { return t < 0.1 ? 0.8 : t > 1.1 ? 1.6 : 0.8 + 0.8 * (t - 0.1); };
  struct Case {
    char const* what;
    std::function<double(double)> rd;
    double seconds;
    bool viterbi;
  };
  std::vector<Case> cases;
  for (bool viterbi : {false, true}) {
    for (double rd0 : {0.6, 1.0, 1.6, 2.4}) cases.push_back({"constant", [rd0](double) { return rd0; }, 1.0, viterbi});
    cases.push_back({"ramp 0.8 to 1.6", ramp, 1.2, viterbi});
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  cases = {{"constant", [](double) { return 1.0; }, 0.4, true}};  // one corner: seconds of audio run slowly here
#endif
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " " << c.rd(0.0) << (c.viterbi ? " with" : " without") << " Viterbi");
    std::vector<RdFrame> const frames = analyse(vowel(c.rd, c.seconds), c.viterbi);
    ASSERT_GT(frames.size(), static_cast<size_t>(c.seconds * kSr / 256) - 12);  // a hop of 256
    std::vector<double> errors;
    for (RdFrame const& f : frames) {
      ASSERT_EQ(f.f0, kF0) << "the f0 of the command line at " << f.time;
      double const e = f.rd - c.rd(f.time);
      errors.push_back(e);
      if (c.viterbi) {
        EXPECT_NEAR(e, 0.0, 0.1) << "frame at " << f.time << ": Rd " << f.rd;
        EXPECT_GE(f.quality, 0.0);
        EXPECT_LE(f.quality, 1.0);
      }
    }
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    EXPECT_NEAR(errors[errors.size() / 2], 0.0, 0.1) << "median error";
  }
}

// Two voiced runs apart by an unvoiced stretch (f0 0 from 0.5 s to 0.6 s): each run is
// decoded on its own and written into its own frames, so the Rd steps from 0.8 to 1.6 across
// the gap with every voiced frame on its run's value, and the unvoiced frames keep "no Rd".
TEST(TEnvRd, ViterbiRunsApartByAnUnvoicedStretchAreDecodedApart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "seconds of audio: the chain's corner runs in the test above";
#endif
  loadCatalogue();
  std::string const path = testing::TempDir() + "tenv_rd_gap_f0.txt";
  std::ofstream(path) << "0 110\n0.5 110\n0.5 0\n0.6 0\n0.6 110\n";
  auto const rd = [](double t) { return t < 0.55 ? 0.8 : 1.6; };
  std::vector<RdFrame> const frames = analyse(vowel(rd, 1.1), true, path.c_str());
  std::remove(path.c_str());
  int first = 0, second = 0, unvoiced = 0;
  for (RdFrame const& f : frames) {
    SCOPED_TRACE(testing::Message() << "frame at " << f.time << " f0 " << f.f0);
    if (f.f0 > 0) {
      (f.time < 0.55 ? first : second)++;
      EXPECT_NEAR(f.rd, rd(f.time), 0.1);
    } else {
      ++unvoiced;
      EXPECT_EQ(f.rd, 0.0);
    }
  }
  EXPECT_GT(first, 70);
  EXPECT_GT(second, 70);
  EXPECT_GT(unvoiced, 10);
}
