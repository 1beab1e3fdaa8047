// The held-partial track on made-up frames: which regions it holds, when the hold ends, and how
// the held region's frequencies are rescaled about the partial's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qln/modules/analyse/fft/held_partial_track.h"

namespace {
using QLN_NAMESPACE::HeldPartialTrack;

constexpr int kBins = 513, kMaster = 5, kPos = 2, kOff = 8;
constexpr double kBinHz = 44100.0 / 1024.0;
constexpr double kStep = 85.0, kSynthesis = 256.0;  // stretch 3 at a hop of 256
constexpr int kWindow = 13;                          // frames of 85 in a window of 1024

// Frames of one region, bins 2 to 8 around a master at bin 5, the other bins' frequencies 20 Hz
// a bin apart about the master's, and a steady partial at bin 20 outside the region.
class Frames {
 public:
  Frames() { track.prepare(kBins, kBinHz); }
  // One frame with bin 5 at `f` Hz and level `a`, the region locked to `master`: the frequencies
  // as the track leaves them.
  std::vector<float> frame(float f, float a, double step = kStep, int master = kMaster) {
    std::vector<float> freq(kBins), amp(2 * kBins, 0.0f);  // the levels interleaved, as in a frame
    for (int k = 0; k < kBins; ++k) freq[k] = static_cast<float>(k * kBinHz);
    for (int k = kPos; k <= kOff; ++k) {
      freq[k] = f + 20.0f * (k - kMaster);
      amp[2 * k] = a / (1.0f + std::abs(k - master));
    }
    amp[40] = 1.0f;
    track.beginFrame(step, kSynthesis, 1024);
    track.follow(freq.data(), amp.data(), 2, kBins, master, kPos, kOff);
    track.follow(freq.data(), amp.data(), 2, kBins, 20, 18, 22);
    return freq;
  }
  // Whether the last frame left the region's frequencies rescaled about `held` Hz by step / 256
  // (within float rounding), for a master at `f`; false when it left them as they were.
  static bool rescaled(std::vector<float> const& freq, float f, float held, double step = kStep) {
    float const r = static_cast<float>(step / kSynthesis);
    bool all = true;
    for (int k = kPos; k <= kOff; ++k) {
      float const in = f + 20.0f * (k - kMaster);
      if (std::fabs(freq[k] - (held + (in - held) * r)) > 1e-3f) all = false;
    }
    return all;
  }
  HeldPartialTrack track;
};

// A partial steady for two windows, then a component joins (the level 3.5 dB up, the master's
// frequency wandering 25 Hz either side with the beat).
float beat(int i) { return 220.0f + 25.0f * static_cast<float>(std::sin(0.9 * i)); }
}  // namespace

// While held, every bin of the region keeps the partial's frequency and a third of its deviation
// from it (the analysis step over the synthesis step), whichever bin the beat makes the master;
// nothing outside the region changes; the hold holds while the beat goes on and ends a window after the region is back at the partial's
// frequency and level, after which the frequencies pass as they are.
TEST(HeldPartialTrack, AComponentJoiningASteadyPartialIsCarriedAlongThePartialsTrack) {
  Frames F;
  for (int i = 0; i < 2 * kWindow; ++i) {
    std::vector<float> const f = F.frame(220.0f, 1.0f);
    EXPECT_FLOAT_EQ(f[kMaster], 220.0f);
    EXPECT_FALSE(F.track.holding(kMaster));
  }
  for (int i = 0; i < 4 * kWindow; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + " of the beat");
    int const master = i % 3 == 2 ? kMaster - 1 : kMaster;
    std::vector<float> const f = F.frame(beat(i), 1.5f, kStep, master);
    EXPECT_TRUE(F.track.holding(master));
    EXPECT_TRUE(Frames::rescaled(f, beat(i), 220.0f));
    EXPECT_FLOAT_EQ(f[kPos - 1], static_cast<float>((kPos - 1) * kBinHz));
    EXPECT_FLOAT_EQ(f[kOff + 1], static_cast<float>((kOff + 1) * kBinHz));
    EXPECT_FLOAT_EQ(f[20], static_cast<float>(20 * kBinHz));
  }
  int held = 0;
  for (int i = 0; i < 3 * kWindow; ++i) {
    F.frame(220.0f, 1.0f);
    held += F.track.holding(kMaster);
  }
  EXPECT_GE(held, kWindow - 1);
  EXPECT_LE(held, kWindow + 1);
  std::vector<float> const after = F.frame(beat(3), 1.0f);
  EXPECT_FALSE(F.track.holding(kMaster));
  EXPECT_FLOAT_EQ(after[kMaster], beat(3));
}

// Regions it leaves alone: no steady partial before the rise (a new note), a partial whose
// frequency moves more than a tenth of a bin (a vibrato of 10 Hz, 20 frames a cycle), a steady one
// whose level does not rise by 3 dB, and a held region at equal steps (stretch 1), which keeps
// its frequencies bit for bit.
TEST(HeldPartialTrack, LeavesRegionsWithoutAHeldPartialAndEqualStepsAsTheyAre) {
  struct Row {
    char const* what;
    float (*before)(int);  // the master's frequency before the rise (none: no frames)
    float rise;            // the level after it, from 1
    double step;
    bool holds;
  };
  auto steady = [](int) { return 220.0f; };
  auto vibrato = [](int i) {
    return 220.0f + 10.0f * static_cast<float>(std::sin(2 * M_PI * i / 20.0));
  };
  Row const rows[] = {
      {"no partial before", nullptr, 1.5f, kStep, false},
      {"vibrato", vibrato, 1.5f, kStep, false},
      {"level up 2 dB", steady, 1.26f, kStep, false},
      {"equal steps", steady, 1.5f, kSynthesis, true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.what);
    Frames F;
    if (r.before)
      for (int i = 0; i < 2 * kWindow; ++i) F.frame(r.before(i), 1.0f, r.step);
    for (int i = 0; i < 2 * kWindow; ++i) {
      float const f = beat(i);
      std::vector<float> const out = F.frame(f, r.rise, r.step);
      EXPECT_EQ(F.track.holding(kMaster), r.holds) << "frame " << i;
      for (int k = kPos; k <= kOff; ++k) EXPECT_EQ(out[k], f + 20.0f * (k - kMaster)) << "bin " << k;
    }
  }
}

// The hold ends within a window once the region is steady at another frequency (a new note
// taking over) or at another level (a swell), and a reset forgets the partial.
TEST(HeldPartialTrack, EndsOnceTheRegionSettlesElsewhereAndForgetsOnAReset) {
  struct Row {
    char const* what;
    float f, a;
  };
  Row const rows[] = {{"a new note at 260 Hz", 260.0f, 1.5f}, {"a swell at 220 Hz", 220.0f, 1.5f}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.what);
    Frames F;
    for (int i = 0; i < 2 * kWindow; ++i) F.frame(220.0f, 1.0f);
    F.frame(beat(1), 1.5f);
    ASSERT_TRUE(F.track.holding(kMaster));
    int held = 0;
    for (int i = 0; i < 3 * kWindow; ++i) {
      F.frame(r.f, r.a);
      held += F.track.holding(kMaster);
    }
    EXPECT_LE(held, kWindow + 1);
    EXPECT_FALSE(F.track.holding(kMaster));
  }
  Frames F;
  for (int i = 0; i < 2 * kWindow; ++i) F.frame(220.0f, 1.0f);
  F.track.reset();
  F.frame(beat(1), 1.5f);
  EXPECT_FALSE(F.track.holding(kMaster));
}

// A partial belongs to the region of its nearest bin, halfway between two bins to the upper one:
// steady at a region's edge bin and then rising, it is held only while that bin lies inside the
// region (bins 2 to 8).
TEST(HeldPartialTrack, APartialHalfwayBetweenBinsBelongsToTheUpperOne) {
  struct Row {
    double bins;  // the partial's frequency, in bins
    int master;
    bool holds;
  };
  Row const rows[] = {{8.49, 8, true}, {8.5, 8, false}, {1.5, 2, true}, {1.49, 2, false}};
  for (Row const& r : rows) {
    SCOPED_TRACE("a partial at " + std::to_string(r.bins) + " bins");
    // Frames::frame puts the master at f + 20 Hz per bin from bin 5; 8.5 and 1.5 bins are exact
    // in float at this bin width, so the partial lies exactly halfway.
    float const f = static_cast<float>(r.bins * kBinHz - 20.0 * (r.master - kMaster));
    Frames F;
    for (int i = 0; i < 2 * kWindow; ++i) F.frame(f, 1.0f, kStep, r.master);
    F.frame(f, 1.5f, kStep, r.master);
    EXPECT_EQ(F.track.holding(r.master), r.holds);
  }
}

// Twelve regions of seven bins, each with a steady partial at its middle bin that then rises by
// 3.5 dB: every one is held whatever order a frame walks its regions in, and after a frame that
// keeps the even regions (as through an attack) and leaves out the odd ones, only the kept ones
// go on held.
TEST(HeldPartialTrack, EveryRegionFindsItsPartialInAnyOrderAndAKeptOneGoesOn) {
  constexpr int kRegions = 12, kWidth = 7, kFirst = 10;
  auto pos = [](int r) { return kFirst + kWidth * r; };
  auto master = [&](int r) { return pos(r) + kWidth / 2; };
  std::vector<int> ascending, descending, interleaved;
  for (int r = 0; r < kRegions; ++r) {
    ascending.push_back(r);
    descending.push_back(kRegions - 1 - r);
  }
  for (int r = 0; r < kRegions; r += 2) interleaved.push_back(r);
  for (int r = kRegions - 1; r > 0; r -= 2) interleaved.push_back(r);
  struct Row {
    char const* what;
    std::vector<int> const& order;
  };
  Row const rows[] = {{"ascending", ascending}, {"descending", descending}, {"evens up, odds down", interleaved}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    HeldPartialTrack track;
    track.prepare(kBins, kBinHz);
    std::vector<float> freq(kBins), amp(kBins, 0.0f);
    auto frame = [&](float level, bool reverse) {
      for (int k = 0; k < kBins; ++k) freq[k] = static_cast<float>(k * kBinHz);
      for (int r = 0; r < kRegions; ++r) {
        freq[master(r)] += 3.0f;
        for (int k = pos(r); k < pos(r) + kWidth; ++k) amp[k] = level / (1.0f + std::abs(k - master(r)));
      }
      track.beginFrame(kStep, kSynthesis, 1024);
      for (int i = 0; i < kRegions; ++i) {
        int const r = row.order[reverse ? kRegions - 1 - i : i];
        track.follow(freq.data(), amp.data(), 1, kBins, master(r), pos(r), pos(r) + kWidth - 1);
      }
    };
    // Every other frame walks the regions the other way round.
    for (int i = 0; i < 2 * kWindow; ++i) frame(1.0f, i % 2 == 1);
    frame(1.5f, false);
    for (int r = 0; r < kRegions; ++r) EXPECT_TRUE(track.holding(master(r))) << "region " << r;
    track.beginFrame(kStep, kSynthesis, 1024);
    for (int r : row.order)
      if (r % 2 == 0) track.keep(pos(r), pos(r) + kWidth - 1, master(r));
    frame(1.5f, false);
    for (int r = 0; r < kRegions; ++r) EXPECT_EQ(track.holding(master(r)), r % 2 == 0) << "region " << r;
  }
}

// Wherever a region lies its partial is found: at the spectrum's first and last bins, across the
// bins 63 and 64 and 127 and 128 (the master moving over them from frame to frame), in a region
// of 150 bins, and when the partial's master was two bins outside the region; a track whose
// master was three bins outside is not the region's.
TEST(HeldPartialTrack, FindsTheRegionsPartialAnywhereInTheSpectrum) {
  struct Row {
    char const* what;
    int pos, off;   // the region of the frame that rises and of the frames after it
    int master;     // the master of the steady frames before, in a region of its own
    int moved;      // the master of the frame that rises
    bool holds;
  };
  int const last = kBins - 1;
  Row const rows[] = {
      {"first bins", 0, 3, 0, 1, true},
      {"last bins", last - 4, last, last, last - 1, true},
      {"across 63 and 64", 60, 67, 63, 64, true},
      {"across 127 and 128", 126, 129, 128, 127, true},
      {"150 bins wide", 100, 249, 190, 191, true},
      {"a master two bins below the region", 66, 70, 64, 66, true},
      {"a master three bins below the region", 20, 24, 17, 20, false},
      {"a master three bins above the region", 60, 63, 66, 63, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.what);
    HeldPartialTrack track;
    track.prepare(kBins, kBinHz);
    std::vector<float> freq(kBins), amp(kBins, 0.0f);
    // The partial 3 Hz above the region's bin nearest the first master; the steady frames' region
    // spans both.
    int const bin = std::max(r.pos, std::min(r.master, r.off));
    float const partial = static_cast<float>(bin * kBinHz + 3.0);
    auto frame = [&](float level, int master, int pos, int off) {
      for (int k = 0; k < kBins; ++k) freq[k] = static_cast<float>(k * kBinHz);
      freq[master] = partial;
      for (int k = pos; k <= off; ++k) amp[k] = level / (1.0f + std::abs(k - master));
      track.beginFrame(kStep, kSynthesis, 1024);
      track.follow(freq.data(), amp.data(), 1, kBins, master, pos, off);
    };
    int const lo = std::max(std::min(r.master, bin) - 1, 0), hi = std::min(std::max(r.master, bin) + 1, last);
    for (int i = 0; i < 2 * kWindow; ++i) frame(1.0f, r.master, lo, hi);
    frame(1.5f, r.moved, r.pos, r.off);
    EXPECT_EQ(track.holding(r.moved), r.holds);
    if (!r.holds) continue;
    // The hold goes on with the master moving back and forth by a bin inside the region.
    int const other = r.master >= r.pos && r.master <= r.off ? r.master : r.moved + 1;
    for (int i = 0; i < 4; ++i) {
      int const m = i % 2 == 0 ? other : r.moved;
      frame(1.5f, m, r.pos, r.off);
      EXPECT_TRUE(track.holding(m)) << "frame " << i;
    }
  }
}
