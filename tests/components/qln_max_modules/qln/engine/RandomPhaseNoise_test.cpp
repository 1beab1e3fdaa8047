// Noise phase randomisation end to end: white noise stretched by 2 (a synthesis hop of twice
// the analysis step) with "-rnd_force" keeps its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "sound_level.h"

using namespace QLN_NAMESPACE;

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;
constexpr int kWindow = 1024;

qlntest::Sound noise(long frames) { return whiteNoise(frames, 30); }

// `in` stretched by 2 (pushed before the first block, as the player pushes it) through an
// instance built from the transformation set-up's command line plus `extra` arguments; the
// error text when it fails.
qlntest::Sound stretched(qlntest::Sound const& in, std::vector<char const*> const& extra, std::string& error) {
  std::vector<char const*> args = {"qln",   "-A",     "-resS", "50",    "-Z",    "-Imem",  "-nmt", "-quiet",
                                   "-numC", "2",      "-oversamp", "4.000000/4.000000,,5.333333", "-synsub", "4", "-M1024", "-N2048",
                                   "-P0",   "-D1",    "-R44100"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  int const blocks = static_cast<int>((2.0 * in.frames() + 2 * kWindow) / kVector) + 1;
  HostResult r = hostRunCommandLine(args, in.samples, blocks, [](QLN_handleS* h) { qln_set_stretch(h, 2.0); });
  error = r.error;
  return stereo(std::move(r.out));
}

// The level of the middle half of the stretched noise against the input's middle half, within
// 1 dB with randomised phases; propagated phases are logged. Over 2 s of noise stretched to
// 4 s the RMS's statistical spread is below 0.05 dB. Grains with phases drawn at random add
// as independent ones, their power adding where the windows overlap; the synthesis window's
// normalisation is made for grains in phase, which a steady sine keeps exactly (0 dB), so
// noise keeps its level only to within the windows' overlap correlation: 1 dB.
TEST(RandomPhaseNoise, StretchedNoiseKeepsItsLevelWithRandomisedPhases) {
  qlntest::Sound const in = noise(static_cast<long>(2 * kRate));
  for (bool randomised : {false, true}) {
    SCOPED_TRACE(randomised ? "-rnd_force" : "phases propagated");
    std::string error;
    qlntest::Sound const out =
        stretched(in, randomised ? std::vector<char const*>{"-rnd_force"} : std::vector<char const*>{}, error);
    ASSERT_EQ(error, "");
    long first = -1;
    for (long i = 0; i < out.frames() && first < 0; ++i)
      if (std::fabs(out.at(i, 0)) > 0.05f) first = i;
    ASSERT_GE(first, 0) << "no sound came out";
    qlntest::Span const mid = qlntest::middle_half(first, 2 * in.frames());
    for (int c = 0; c < kChannels; ++c) {
      double const level = qlntest::level_db(out, c, mid.from, mid.frames, in, in.frames() / 4, in.frames() / 2);
      std::printf("%s, channel %d: %.2f dB\n", randomised ? "-rnd_force" : "propagated", c, level);
      if (randomised) {
        EXPECT_NEAR(level, 0.0, 1.0) << "channel " << c;
      }
    }
  }
}

}  // namespace
