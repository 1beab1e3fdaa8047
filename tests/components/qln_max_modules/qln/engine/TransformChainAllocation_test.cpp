// From its first block on, the transformation chain allocates nothing inside the processing
// and output calls at fixed settings: silence and a harmonic tone with noise, the phase
// vocoder alone, with the resampler, preserving the attacks of noise bursts and remixing
// sinusoids and noise, three window/oversampling set-ups, stretches from 1/2 (the densest
// grains the synthesis pools are made for without a budget) up; and with envelope preservation
// and warping, by LPC and by the true envelope; at the densest corner of the instance's range,
// stretch 1/2 an octave down, which the synthesis runs at 1/4; down to the player's smallest
// stretch; and when the player raises its envelope order. Nor does it take a transform plan
// from the shared list, whose lock the audio thread must never wait on.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../test_support/CountingAllocator.h"
#include "libfft/fft_plan_cache.h"
#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }
long sharedPlanTakes() {
  return QLN_NAMESPACE::libfft::globalPlanTakes<float>() + QLN_NAMESPACE::libfft::globalPlanTakes<double>();
}

// With `hits`, a decaying noise burst every 0.4 s: attacks for the transient stages.
std::vector<float> sound(int frames, bool silent, bool hits = false) {
  std::vector<float> x(static_cast<size_t>(frames) * kChannels, 0.0f);
  if (silent) return x;
  std::mt19937 gen(11);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < kChannels; ++c) {
      double v = 0.0;
      for (int k = 1; k <= 10; ++k) v += 0.05 / k * std::sin(2.0 * M_PI * 220.0 * (c + 1) * k * i / 44100.0);
      float const n = noise(gen);
      int const since = (i + 8000) % 17640;
      float const hit = hits ? 20.0f * static_cast<float>(std::exp(-since / 300.0)) : 1.0f;
      x[static_cast<size_t>(i) * kChannels + c] = static_cast<float>(v) + hit * n;
    }
  return x;
}

// Runs `x` through `h` for `blocks` vectors from the first on, `beforeBlock` pushing settings
// as the Max layer does, expecting neither an allocation nor a take from the shared plan list,
// then releases `h`.
template <class BeforeBlock>
void expectNoAllocation(QLN_handleS* h, std::vector<float> const& x, int blocks, BeforeBlock&& beforeBlock) {
  long counted = 0;
  long const takes = sharedPlanTakes();
  HostResult const r = hostRun(h, x, blocks, kVector, beforeBlock, allocations, &counted, 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(sharedPlanTakes() - takes, 0);
  qln_deinit(h);
}

void expectNoAllocation(QLN_handleS* h, std::vector<float> const& x, int blocks) {
  expectNoAllocation(h, x, blocks, [](int) {});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The pools grow with the oversampling and the grains with the window: the default set-up,
// and denser and longer ones. Each set-up and row is a test of its own, so that the table
// runs in parallel.
struct ChainSetUp {
  int window;
  double oversampling;
  bool isDefault;
};
void PrintTo(ChainSetUp const& u, std::ostream* os) { *os << u.window << "/" << u.oversampling; }
ChainSetUp const kChainSetUps[] = {{1024, 4.0, true}, {2048, 8.0, false}, {1024, 16.0, false}};
// Plain, transposition, shape invariance, transients, stereo, remix per bin and with the
// residual, transient remix, and transposition by peak shifting ("freq", 0x2 | 0x10000).
int const kChainRows[] = {0, 0x2, 0x40, 0x4, 0x1, 0x10, 0x30, 0x8, 0x10002};

class FirstBlock : public testing::TestWithParam<std::tuple<ChainSetUp, int>> {};

TEST_P(FirstBlock, AllocatesNothing) {
  int const second = 44100 / kVector;
  ChainSetUp const u = std::get<0>(GetParam());
  int const row = std::get<1>(GetParam());
  int const switches = row & 0xffff, mode = row >> 15;
  for (bool silent : {true, false}) {
    for (double stretch : {0.5, 1.0, 1.5}) {
      // Under a sanitizer transient preservation runs its densest corner only, where the
      // transient history takes the most columns, and the denser and longer set-ups their
      // densest grains (stretch 1/2): the sanitizer looks for memory faults, which the
      // default set-up's whole table and those corners reach.
      if (kSanitized && switches == 0x4 && !(u.oversampling == 16.0 && stretch == 1.5)) continue;
      if (kSanitized && switches != 0x4 && !u.isDefault && stretch != 0.5) continue;
      SCOPED_TRACE(testing::Message() << (silent ? "silence " : "sound ") << stretch);
      QLN_handleS* h =
          qln_init_cf_transform_sr(2, u.window, 0, 44100, 44100, 1200.0, u.oversampling, kVector, switches, mode, 1);
      ASSERT_NE(h, nullptr) << qln_test::errorText();
      qln_set_stretch(h, stretch);
      qln_set_transpose(h, 300.0);
      expectNoAllocation(h, sound(3 * 44100, silent, switches == 0x4), 3 * second);
    }
  }
}

std::string chainName(testing::TestParamInfo<std::tuple<ChainSetUp, int>> const& info) {
  ChainSetUp const& u = std::get<0>(info.param);
  int const row = std::get<1>(info.param);
  return "Window" + std::to_string(u.window) + "Over" + std::to_string(static_cast<int>(u.oversampling)) + "Row" +
         std::to_string(row);
}

INSTANTIATE_TEST_SUITE_P(TransformChainAllocation, FirstBlock,
                         testing::Combine(testing::ValuesIn(kChainSetUps), testing::ValuesIn(kChainRows)), chainName);

TEST(TransformChainAllocation, NoneWithEnvelopePreservation) {
  int const second = 44100 / kVector;
  // Preservation with the envelope kept against the pitch, up and down (analysis shift and
  // resampling after synthesis), by LPC and by the true envelope (the player's largest f0),
  // each also warped as the player's envelope scaling set-up does, and with shape invariance,
  // whose voicing analysis holds frames ahead of the stage with their spectra copied. Down,
  // the synthesis runs the stretch times the factor: 3/4 keeps its grains within the densest
  // the pools are made for (stretch 1/2), and at 1/2 itself, 0.42 at -300 cents.
  for (int switches :
       {0x2 | 0x80 | 0x800, 0x2 | 0x80, 0x2 | 0x80 | 0x200 | 0x800, 0x2 | 0x80 | 0x200, 0x2 | 0x80 | 0x40})
    for (double cents : {300.0, -300.0})
      for (double stretch : {0.5, 0.75, 1.5}) {
        if (kSanitized && (stretch != 0.5 || (switches & 0x200))) continue;
        SCOPED_TRACE(testing::Message() << switches << " " << stretch << " " << cents);
        QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
        ASSERT_NE(h, nullptr) << qln_test::errorText();
        qln_set_lpcorder(h, 30);
        qln_set_f0max(h, 500.0);
        qln_set_env_rescale(h, 1.0, 1.0);
        qln_set_stretch(h, stretch);
        qln_set_transpose(h, 0.0);
        qln_set_transpose_keepenv(h, cents);
        if (switches & 0x200) {
          double const from[] = {0.0, 700.0, 3000.0, 22050.0}, to[] = {0.0, 1050.0, 3000.0, 22050.0};
          ASSERT_EQ(qln_set_env_warp_array(h, 4, from, to), 0);
        }
        expectNoAllocation(h, sound(3 * 44100, false), 3 * second);
      }
}

TEST(TransformChainAllocation, NoneAtTheDensestCorner) {
  int const second = 44100 / kVector;
  // Stretch 1/2 with the instance's whole downward transposition (1200 cents), by resampling
  // alone and with the envelope kept (LPC), at the default set-up and the densest grains.
  struct SetUp {
    int window;
    double oversampling;
  } const setUps[] = {{1024, 4.0}, {1024, 16.0}};
  for (SetUp const& u : setUps)
    for (bool keepEnv : {false, true}) {
      if (kSanitized && (&u != &setUps[0] || !keepEnv)) continue;
      SCOPED_TRACE(testing::Message() << u.window << "/" << u.oversampling << (keepEnv ? " keeping the envelope" : ""));
      int const switches = keepEnv ? 0x2 | 0x80 | 0x800 : 0x2;
      QLN_handleS* h =
          qln_init_cf_transform_sr(2, u.window, 0, 44100, 44100, 1200.0, u.oversampling, kVector, switches, 0, 1);
      ASSERT_NE(h, nullptr) << qln_test::errorText();
      if (keepEnv) {
        qln_set_lpcorder(h, 30);
        qln_set_transpose(h, 0.0);
        qln_set_transpose_keepenv(h, -1200.0);
      } else {
        qln_set_transpose(h, -1200.0);
      }
      qln_set_stretch(h, 0.5);
      expectNoAllocation(h, sound(3 * 44100, false), 3 * second);
    }
}

TEST(TransformChainAllocation, NoneWhenTheEnvelopeOrderRisesWithinThePlayersRange) {
  int const second = 44100 / kVector;
  // The player pushes its LPC order (0 .. 1024) or its largest f0 (10 Hz and up) at any block:
  // from the set-up's value to the far end of that range after a second, with the envelope
  // preserved against a transposition, by LPC and by the true envelope.
  struct Row {
    int switches;
    double from, to;  // LPC order, or true-envelope f0 maximum
  } const rows[] = {{0x2 | 0x80 | 0x800, 30.0, 1024.0}, {0x2 | 0x80 | 0x800, 30.0, 300.0}, {0x2 | 0x80, 500.0, 10.0}};
  for (Row const& row : rows) {
    bool const lpc = row.switches & 0x800;
    if (kSanitized && &row != &rows[0]) continue;
    SCOPED_TRACE(testing::Message() << (lpc ? "LPC order " : "f0 maximum ") << row.from << " to " << row.to);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, row.switches, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    auto set = [&](double v) {
      if (lpc)
        qln_set_lpcorder(h, static_cast<int>(v));
      else
        qln_set_f0max(h, v);
    };
    set(row.from);
    qln_set_transpose(h, 0.0);
    qln_set_transpose_keepenv(h, -300.0);
    expectNoAllocation(h, sound(3 * 44100, false), 3 * second, [&](int b) {
      if (b == second) set(row.to);
    });
  }
}

TEST(TransformChainAllocation, NoneAtThePlayersSmallestStretch) {
  int const second = 44100 / kVector;
  // The player's stretch goes down to 1/100: at its default set-up; with the downward
  // transposition the instance covers (resampled after the synthesis) down to what the pools'
  // budget holds there, 1/64 (the synthesis runs at 1/128); between 1/2 and there, where the
  // frames are cut into fewer records ("-synsub" 4: one below stretch 1/4, two up to 1/2); a
  // longer and denser set-up within its budget, which holds stretch 1/32.
  struct Row {
    int window;
    double oversampling, stretch, cents;
  } const rows[] = {{1024, 4.0, 0.01, 0.0}, {1024, 4.0, 0.016, -1200.0}, {1024, 4.0, 0.3, -1200.0},
                    {1024, 4.0, 0.2, 0.0},  {1024, 4.0, 0.1, -1200.0},   {2048, 8.0, 0.04, 0.0}};
  for (Row const& row : rows) {
    if (kSanitized && &row != &rows[1]) continue;
    SCOPED_TRACE(testing::Message() << row.window << "/" << row.oversampling << " " << row.stretch << " " << row.cents);
    QLN_handleS* h =
        qln_init_cf_transform_sr(2, row.window, 0, 44100, 44100, 1200.0, row.oversampling, kVector, 0x2, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_transpose(h, row.cents);
    qln_set_stretch(h, row.stretch);
    // Sound all through the half second out.
    expectNoAllocation(h, sound(static_cast<int>(0.5 * 44100 / row.stretch) + row.window, false), second / 2);
  }
}
}  // namespace
