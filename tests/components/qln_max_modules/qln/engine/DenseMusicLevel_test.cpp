// The level of a dense sound through the C interface, fed as the player feeds it: held notes with
// vibrato over a bass, noisy hits and a reverberant tail, stretched and transposed over a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "dense_music.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;

// Ten seconds, nineteen hits, and nine seconds between the fades and their reach, where the
// level is read; under a sanitizer four seconds, seven hits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSeconds = 4.0;
#else
constexpr double kSeconds = 10.0;
#endif
qlntest::Sound const& sound() {
  static qlntest::Sound const s = [] {
    qlntest::DenseMusicSettings set;
    set.seconds = kSeconds;
    set.channels = kChannels;
    return qlntest::dense_music(set).sound;
  }();
  return s;
}

// The RMS of channel 0 of `in` from its second 0.5 to half a second before its end, through a handle made as the player makes
// it (window 1024, resampling transposition, with or without transient preservation), against
// the same span stretched in the output, in dB. The host's loop feeds ahead what the engine
// holds, so the output starts at input frame 0: the delay tells how far the feed runs ahead,
// not where the output begins. With `coupled` the two channels are phase-coupled, their bins
// tied across channels where they match.
double levelThrough(qlntest::Sound const& in, double stretch, double cents, bool transients, bool coupled) {
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector,
                                            (transients ? 0x6 : 0x2) | (coupled ? 0x1 : 0x0), 0, 1);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return 0.0;
  qln_set_stretch(h, stretch);
  qln_set_transpose(h, cents);
  HostResult r = hostRun(h, in.samples, static_cast<int>((stretch * in.frames() + 8192) / kVector));
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  qlntest::Sound const out = stereo(std::move(r.out));
  long const from = static_cast<long>(0.5 * kRate), frames = in.frames() - 2 * from;
  return qlntest::level_db(out, 0, static_cast<long>(stretch * from), static_cast<long>(stretch * frames), in,
                           from, frames);
}

struct Row {
  double stretch;
  bool transients;
  bool coupled;
};

class DenseMusicLevel : public testing::TestWithParam<Row> {};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kCents[] = {0.0, 300.0};
#else
constexpr double kCents[] = {0.0, 20.0, -20.0, 300.0, 1200.0};
#endif

// Off stretch 1 the grains take propagated phases instead of the analysis's own: bins that run
// free at their own frequencies move a grain's noise off its window's centre, where the window
// takes it off, and at stretch 0.5 and 0.75 more grains overlap than at 1, the first and last of
// them from frames that share little input. The mix keeps its RMS within 0.3 dB at each stretch
// and at each transposition beside it, well below the dB or so a listener notices between two
// renderings of one piece; without the grains' windowed energy made up it lost up to 1.25 dB,
// with only the free bins' own loss made up, not what they shared with the locked bins, up to
// 0.6 dB, with the window loss bounded by an even spread's at time factors 3 and 4 too 0.3 to
// 0.4 dB there, and with what that bound holds back dropped instead of carried to the next
// grains up to 0.42 dB at stretch 0.5 (the bass's partials 1.3 bins apart).
TEST_P(DenseMusicLevel, KeepsItsLevelStretchedAndTransposed) {
  Row const row = GetParam();
  for (double cents : kCents) {
    double const level = levelThrough(sound(), row.stretch, cents, row.transients, row.coupled);
    std::printf("stretch %g, %+g cents, transients %s, coupled %s: %+.2f dB\n", row.stretch, cents,
                row.transients ? "on" : "off", row.coupled ? "on" : "off", level);
    EXPECT_NEAR(level, 0.0, 0.3) << "stretch " << row.stretch << ", " << cents << " cents";
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Stretches, DenseMusicLevel,
                         testing::Values(Row{1.5, true, false}, Row{0.5, false, false}, Row{1.5, true, true}));
#else
// Phase-coupled channels on a few of the rows: the same level is asked of them.
INSTANTIATE_TEST_SUITE_P(Stretches, DenseMusicLevel,
                         testing::Values(Row{1.001, false, false}, Row{1.05, false, false}, Row{1.5, false, false},
                                         Row{2.0, false, false}, Row{0.75, false, false}, Row{0.5, false, false},
                                         Row{1.001, true, false}, Row{1.05, true, false}, Row{1.5, true, false},
                                         Row{2.0, true, false}, Row{0.75, true, false}, Row{0.5, true, false},
                                         Row{1.05, false, true}, Row{2.0, false, true}, Row{0.5, false, true},
                                         Row{1.5, true, true}, Row{0.75, true, true}));
#endif
}  // namespace
