// The sinusoid thresholds of two engine instances set up at once, each sharing its noise
// frames out over threads: both come out as one instance alone gives them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../fft/voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

struct Simulated {
  std::vector<float> prob;
  std::vector<int> hist;
  float thresh, ratio;
  std::uint64_t rng;
  bool operator==(Simulated const& o) const {
    return prob == o.prob && hist == o.hist && thresh == o.thresh && ratio == o.ratio && rng == o.rng;
  }
};

// An FFT of 2048 points, large enough for the frames to be shared out; the error level tells
// the runs apart, so that none takes another's kept outcome.
Simulated simulate(char const* errlev) {
  VoicingChain c(2048, 1024, 256, [errlev](Globals& g) { g.mAnalyse[0].mVuErrLev = errlev; });
  Fft& f = c.fft();
  Globals::SinClassThresholds const& T = c.g->mSinClassThresholds[0];
  return {std::vector<float>(f.mvNoiseNBDProb.begin(), f.mvNoiseNBDProb.end()),
          std::vector<int>(f.mvNoiseNBDHist.begin(), f.mvNoiseNBDHist.end()), T.mSinNBDThresh, T.mNoiseRatioThresh,
          f.mNoiseRng.state()};
}

}  // namespace

TEST(SinThresholdsThreads, TwoInstancesAtOnceGiveWhatEachGivesAlone) {
  Simulated a, b;
  std::thread ta([&] { a = simulate("0.11"); });
  std::thread tb([&] { b = simulate("0.12"); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a == simulate("0.11,0"));  // a fade of 0 leaves the simulation as it is
  EXPECT_TRUE(b == simulate("0.12,0"));
  EXPECT_NE(a.thresh, b.thresh);
}
