// The FFT analysis asks its envelope processor, if it has one, whether sinusoidal peak
// models are needed; the processor answers from the analysis parameters it was made from.
#include <gtest/gtest.h>

#include <memory>

#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"

using namespace QLN_NAMESPACE;

namespace {
struct TestFft : Fft {
  TestFft() : Fft(nullptr, 0) {}
};
}  // namespace

TEST(FftAnalysis, EnvelopeProcessorDecidesOnSinusoidalPeakModels) {
  TestFft fft;
  EXPECT_FALSE(fft.envNeedSinPeakModels(nullptr));
  ParametresAnalyseur params;
  EnvelopeProcessor plain(nullptr, params, false, 0, 0);
  EXPECT_FALSE(fft.envNeedSinPeakModels(&plain));
  params.mVuRep = true;
  params.mTrueEnv = true;  // peak models are built on the true envelope
  EnvelopeProcessor replacing(nullptr, params, true, 0, 1);
  EXPECT_TRUE(fft.envNeedSinPeakModels(&replacing));
  EXPECT_EQ(replacing.mInputIndex, 1);
}

TEST(FftAnalysis, OwnsTheEnvelopeProcessorItMade) {
  // The leak checker of the sanitizer build reports a processor the analysis did not free.
  ParametresAnalyseur params;
  params.mVuRep = true;
  params.mTrueEnv = true;
  auto fft = std::make_unique<TestFft>();
  fft->mEnvProc = std::make_unique<EnvelopeProcessor>(nullptr, params, true, 0, 0);
  EXPECT_TRUE(fft->envNeedSinPeakModels(fft->mEnvProc.get()));
  fft.reset();
}
