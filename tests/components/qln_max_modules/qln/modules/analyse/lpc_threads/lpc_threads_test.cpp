// The LPC analysis in several threads at once: two instances of two channels with "-mt"
// playing together give the records each gives alone, and analyses whose models vanish on a
// bin warn once per output form for the whole process, whichever thread comes first.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../core/interface/InterfaceSupport.h"
#include "../../../test_support/ErrfileCapture.h"
#include "../lpc/lpc_test_support.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/RecordReaders.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr int kN = 512;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kFrames = 8192;
#else
constexpr int kFrames = 32768;
#endif

// Interleaved stereo noise through a resonance, another seed per instance.
std::vector<float> stereoInput(unsigned seed) {
  std::vector<double> const w = qln_test::gaussianNoise(2 * kFrames, seed);
  std::vector<float> x(2 * kFrames);
  double y1[2] = {0, 0}, y2[2] = {0, 0};
  for (int n = 0; n < kFrames; ++n)
    for (int c = 0; c < 2; ++c) {
      double const y = 0.01 * w[2 * n + c] + 1.8 * std::cos(0.3 + c) * y1[c] - 0.81 * y2[c];
      y2[c] = y1[c], y1[c] = y;
      x[2 * n + c] = static_cast<float>(y);
    }
  return x;
}

// The coefficient records of every frame of an instance of "-Alpc 8" on two channels.
struct Played {
  std::vector<std::vector<float>> records;
  std::string error;
};

Played play(std::vector<float> const& x) {
  Played r;
  std::vector<char const*> args = {"qln", "-quiet", "-Imem", "-mt", "2", "-numC", "2", "-N512", "-M512",
                                   "-Alpc", "8", "-OE", "--data_frame"};
  P_handle* h = nullptr;
  if (qlninit(static_cast<int>(args.size()), args.data(), &h, 256, 0, nullptr)) {
    r.error = qln_test::errorText();
    return r;
  }
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int i = 0; i < kFrames && r.error.empty(); i += 1024) {
    if (process<float const, float const>(h, x.data() + 2 * i, 1024, nullptr, 0) < 0) r.error = qln_test::errorText();
    frames.clear();
    slots.clear();
    for (int k = getOBufLevel(h); k > 0; --k) {
      frames.push_back(std::make_unique<DataFrameAna>(kN + 2, 0));
      slots.push_back(frames.back().get());
    }
    int const got = getOutput(h, slots.data(), static_cast<int>(slots.size()), nullptr);
    for (int k = 0; k < got; ++k) r.records.emplace_back(frames[k]->fhead.mSpecInfo.begin(), frames[k]->fhead.mSpecInfo.end());
  }
  shutdown(h);
  return r;
}

}  // namespace

TEST(LpcThreads, TwoInstancesPlayingTogetherGiveWhatEachGivesAlone) {
  std::vector<float> const a = stereoInput(1), b = stereoInput(2);
  Played const aloneA = play(a), aloneB = play(b);
  ASSERT_EQ(aloneA.error, "");
  ASSERT_EQ(aloneB.error, "");
  ASSERT_GT(aloneA.records.size(), 100u);
  Played togetherA, togetherB;
  std::thread ta([&] { togetherA = play(a); });
  std::thread tb([&] { togetherB = play(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(togetherA.error, "");
  EXPECT_EQ(togetherB.error, "");
  EXPECT_EQ(togetherA.records, aloneA.records);
  EXPECT_EQ(togetherB.records, aloneB.records);
}

TEST(LpcThreads, AModelZeroWarnsOncePerFormWhicheverThreadComesFirst) {
  qln_test::loadCatalogue();
  // An instance run with "-quiet" silences the process; this test reads the warnings.
  int const quiet = qln_internal::l_quiet.exchange(0);
  Lpc::sZeroWarnEnvelope = false;
  Lpc::sZeroWarnInverse = false;
  qln_test::ErrfileCapture capture;
  int const n = 4;
  std::vector<std::unique_ptr<qln_test::LpcRig>> rigs;
  std::vector<double> const x = qln_test::gaussianNoise(64, 3);
  for (int i = 0; i < n; ++i) {
    rigs.push_back(std::make_unique<qln_test::LpcRig>());
    rigs.back()->build(i % 2 ? "lpc_inv" : "lpc", 64, {64});
    rigs.back()->step(x, 0, 64);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      qln_test::LpcRig& r = *rigs[i];
      Lpc& l = r.lpc();
      for (int k = 0; k < 200; ++k) {
        // 1 - z^-1: a zero at DC.
        l.mCoeffs.resize(2);
        l.mCoeffs[0] = 1.0, l.mCoeffs[1] = -1.0;
        l.writeEnvelope(*r.time, r.out(), &r.g->mWindows[0][0], 1.0, 1.0f);
      }
    });
  for (std::thread& t : threads) t.join();
  std::string const s = capture.take();
  size_t count = 0;
  for (size_t at = s.find("zero on a bin"); at != std::string::npos; at = s.find("zero on a bin", at + 1)) ++count;
  EXPECT_EQ(count, 2u) << s;
  qln_internal::l_quiet = quiet;
}
