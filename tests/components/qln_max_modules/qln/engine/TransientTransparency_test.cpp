// Transient preservation on dense music through the C interface, fed as the player feeds it
// (transposition and transients switched on): at stretch 1 and 0 cents the sound comes out as
// it went in, and stretched or transposed its held notes keep their level through the hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "StereoSounds.h"
#include "dense_music.h"
#include "window_compare.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;
constexpr int kTransposition = 0x2, kTransients = 0x4;

// The dense sound, two channels, through the player's set-up.
qlntest::Sound render(qlntest::Sound const& in, int switches, double stretch, double cents) {
  return renderPlayerSetUp(in, switches, stretch, 8192, [cents](QLN_handleS* h) { qln_set_transpose(h, cents); });
}

qlntest::DenseMusic music(double seconds) {
  qlntest::DenseMusicSettings set;
  set.channels = kChannels;
  set.seconds = seconds;
  return qlntest::dense_music(set);
}
}  // namespace

// At stretch 1 and 0 cents a phase reset is an identity and nothing ahead of an attack can
// sound early, so the transient frames must pass the sound on: SNR of 50 dB or more over the
// whole and every 10 ms window within 0.3 dB of the input's level (without the transients
// the engine gives 76 dB here; with the transient regions of the frames ahead of each attack
// rebuilt it gave 35 dB and windows 1.4 dB off). Windows more than 40 dB below the sound's RMS (the fade-in) are not judged.
TEST(TransientTransparency, StretchOneAndNoTranspositionPassTheDenseSoundOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const seconds = 2.5;
#else
  double const seconds = 10.0;
#endif
  qlntest::DenseMusic const m = music(seconds);
  qlntest::Sound const out = render(m.sound, kTransposition | kTransients, 1.0, 0.0);
  ASSERT_GE(out.frames(), m.sound.frames());
  for (int c = 0; c < kChannels; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    long const lag = qlntest::find_lag(out, m.sound, c, 4096);
    EXPECT_EQ(lag, 0);
    qlntest::WindowComparison const w = qlntest::compare_windows(out, m.sound, c, lag);
    std::printf("channel %d: SNR %.1f dB, worst window %.3f dB at %.2f s, least window SNR %.1f dB\n", c,
                w.snr_total, w.worst_level, w.from(w.worst_level_window) / kRate, w.worst_snr);
    EXPECT_GE(w.snr_total, 50.0);
    EXPECT_LE(w.worst_level, 0.3) << "at " << w.from(w.worst_level_window) / kRate << " s";
  }
}

// Stretched and transposed, the held notes' level (their partials' band energy, against the
// input's over the same span) over each hit, from 50 ms before it to 150 ms after, stays within
// 0.5 dB of the mean of the same level over the quiet spans 0.25 to 0.45 s before and after it,
// which follows the slow drift of the level itself. The hits add under 0.05 dB to those bands in
// the input (DenseMusic.HitsLeaveTheHeldNotesBandsAlone); spans of 0.2 s (0.15 s at stretch
// 0.75) keep the Hann window's main lobes of the partials, at least 35 Hz apart once
// transposed, apart. Measured worst: 0.39, 0.14 and 0.35 dB for the three rows. Under a
// sanitizer, stretch 1.5 over 3 s.
TEST(TransientTransparency, HeldNotesKeepTheirLevelThroughTheHits) {
  struct Case {
    double stretch, cents;
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  Case const cases[] = {{1.5, 300.0}};
  double const seconds = 3.0;
#else
  Case const cases[] = {{2.0, 0.0}, {1.5, 300.0}, {0.75, -500.0}};
  double const seconds = 6.0;
#endif
  qlntest::DenseMusic const m = music(seconds);
  for (Case const& c : cases) {
    SCOPED_TRACE("stretch " + std::to_string(c.stretch) + ", " + std::to_string(c.cents) + " cents");
    qlntest::Sound const out = render(m.sound, kTransposition | kTransients, c.stretch, c.cents);
    double const factor = std::exp2(c.cents / 1200.0);
    std::vector<qlntest::HeldPartial> moved;
    for (qlntest::HeldPartial const& p : m.partials) moved.push_back({p.hz * factor, p.deviation * factor});
    // dB of the output's held notes against the input's over [a, b) s of the input
    auto level = [&](double a, double b) {
      double const span = b - a, outSpan = span * c.stretch;
      double const e = qlntest::band_energy(out, 0, std::lround(a * c.stretch * kRate), std::lround(outSpan * kRate),
                                            qlntest::partial_bands(moved, 3.0 / outSpan));
      double const ref = qlntest::band_energy(m.sound, 0, std::lround(a * kRate), std::lround(span * kRate),
                                              qlntest::partial_bands(m.partials, 3.0 / span));
      return 10 * std::log10(e / ref);
    };
    int checked = 0;
    double worst = 0;
    for (double t : m.hits) {
      if (t - 0.45 < m.held_from + 0.2 || t + 0.45 > m.held_to) continue;
      ++checked;
      double const through = level(t - 0.05, t + 0.15) - 0.5 * (level(t - 0.45, t - 0.25) + level(t + 0.25, t + 0.45));
      worst = std::max(worst, std::fabs(through));
      EXPECT_NEAR(through, 0.0, 0.5) << "hit at " << t << " s";
    }
    std::printf("stretch %g, %+g cents: held notes through the hits within %.2f dB\n", c.stretch, c.cents, worst);
    EXPECT_GE(checked, seconds > 5 ? 8 : 3);
  }
}
