// The FFT analysis's share of the true envelope: the per-frame cepstral order from its
// constant or its parameter (an order or a maximal f0), and the estimator's settings report.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "../../../test_support/ErrfileCapture.h"
#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct TEnvAnalysis : ::testing::Test {
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
  }
  ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  Fft& make(int N) {
    pa().mFftSize = N;
    shell.reset(new_fft(&pa(), g.get(), 0, 0));
    Fft& f = *static_cast<Fft*>(shell->mMethod);
    f.mSampleRate = kRate;
    return f;
  }
  // The order for a frame whose real-time slot 0 holds v.
  int orderAt(Fft const& f, float v) {
    AnaFrame frame;
    frame.fhead.mRtParamIndex.resize(1);
    frame.fhead.mRtParamIndex[0] = v;
    return f.getTEnvOrder(frame);
  }
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
};

// The value printed after the label's aligned ": ", up to the end of its line.
std::string valueOf(std::string const& printed, std::string const& label) {
  size_t at = printed.find(" " + label + " ");
  if (at == std::string::npos) return "<no " + label + ">";
  at = printed.find(": ", at) + 2;
  return printed.substr(at, printed.find('\n', at) - at);
}

}  // namespace

TEST_F(TEnvAnalysis, WithoutAnOrderParameterTheConstantOrderServesUnclamped) {
  pa().mEnvOrder = 2000;
  Fft& f = make(2048);
  EXPECT_EQ(orderAt(f, 5.0f), 2000) << "above (N - 2)/2, as the constant stands";
}

TEST_F(TEnvAnalysis, OrderFromTheParameterAsAnOrderOrAsAMaximalF0) {
  struct Case {
    bool f0;
    int N;
    float v;
    int order;
  };
  pa().mTrueEnvOrder = "@0@";
  for (Case c : {Case{true, 2048, 100.0f, 220},  // 220.5, halves to even
                 Case{true, 2048, 22050.0f, 1}, Case{true, 2048, 1e6f, 1},
                 Case{true, 2048, 21.0f, 1023},  // below sr/(N - 2) = 21.56 Hz
                 Case{true, 2048, -5.0f, 1023}, Case{true, 2048, kNaN, 1023},
                 Case{false, 1024, -3.0f, 0}, Case{false, 1024, 2.5f, 2}, Case{false, 1024, 3.5f, 4},
                 Case{false, 1024, 5000.0f, 511}, Case{false, 1024, 1e30f, 511}, Case{false, 1024, kNaN, 0},
                 Case{false, 1024, 40.2f, 40}}) {
    SCOPED_TRACE(testing::Message() << (c.f0 ? "f0 " : "order ") << c.v << " N " << c.N);
    pa().mTrueEnvOrderF0Max = c.f0;
    Fft& f = make(c.N);
    ASSERT_TRUE(f.mTEnvOrderVar.isInitialised());
    EXPECT_EQ(orderAt(f, c.v), c.order);
  }
}

TEST_F(TEnvAnalysis, ReportShowsTheLifterAndTheReducedTransformSize) {
  struct Case {
    int word;
    char const* lifter;
    int size;
  };
  pa().mOutputEnv = true;  // keeps the envelope processor
  pa().mEnvCode = 267;
  installWindows(*g, 0, {1024});
  // Order 30 with window 1024 at N 2048: S >= max(2 p', 512) with p' 36 (Hamming), 55
  // (four-term) or 30 (none).
  for (Case c : {Case{0x201, "hamming", 512}, Case{0x204, "nuttall4_30", 512}, Case{0x200, "rectangular", 512},
                 Case{0x1, "hamming", 512}}) {
    SCOPED_TRACE(c.word);
    pa().mEnvMo = c.word;
    Fft& f = make(2048);
    ASSERT_NE(f.mTrueEnv, nullptr);
    ErrfileCapture out;
    f.printTEnvInfo(shell.get());
    std::string const s = out.take();
    EXPECT_EQ(valueOf(s, "cepstral window"), c.lifter);
    EXPECT_EQ(valueOf(s, "true envelope FFT size"), std::to_string(c.size)) << "the reduced size, not N";
    EXPECT_EQ(f.mTrueEnv->mReducedSize, c.size);
    if (c.word & 0x200) {
      EXPECT_EQ(valueOf(s, "pre-smoothing factor"), "2");
    }
  }
}
