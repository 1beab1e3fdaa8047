// Shape invariance end to end: a pulse train stretched through the transformation set-up's
// C interface with shape invariance (switch 0x40) keeps its wave form better than without.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../test_support/WaveFormMatch.h"
#include "HostLoop.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/TransformSetup.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// A band-limited pulse every 400 samples: 20 cosine partials of 110.25 Hz in phase, each
// with bins of its own in a 1024-sample window.
constexpr int kPeriod = 400;
double pulse(long n) {
  double v = 0.0;
  for (int k = 1; k <= 20; ++k) v += 0.04 * std::cos(2.0 * M_PI * k * n / kPeriod);
  return v;
}

long sharedPlanTakes() {
  return QLN_NAMESPACE::libfft::globalPlanTakes<float>() + QLN_NAMESPACE::libfft::globalPlanTakes<double>();
}

// The transformation set-up's handle for `switches` (window 1024, oversampling 4); a
// non-zero `overlapMethod` replaces the set-up's shape delay search (1, the centred pulse).
QLN_handleS* transformHandle(int switches, int overlapMethod) {
  if (overlapMethod == 0) return qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
  using namespace QLN_NAMESPACE;
  OSControlParams const os{4.0, 4.0, 4.0 / 0.75};
  TransformRecords const r = transformRecords(2, 1024, 0, 44100, 44100, 1200.0, os, switches, eTransTime, true);
  TransformPlan const plan = planTransform(r.bp, r.os, r.passTp ? &r.tp : nullptr, r.passTd ? &r.td : nullptr,
                                           r.passVp ? &r.vp : nullptr, r.passEp ? &r.ep : nullptr);
  ArgumentVector args;
  for (int i = 0; i + 1 < plan.args.argc(); ++i) args.add(plan.args.argv()[i]);  // all but the closing "--"
  args.add("-sh_ovmod");
  args.addf("%d", overlapMethod);
  args.add("--");
  P_handle* instance = nullptr;
  if (qlninit(args.argc(), args.argv(), &instance, kVector, 0, nullptr)) return nullptr;
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
  takePlanSlots(*h, plan);
  return h.release();
}

// Channel 0 of `seconds` of the pulse train (both channels) stretched by `stretch`; `takes`
// receives the transform plans the processing took from the shared list.
std::vector<float> stretchedPulses(int switches, double stretch, double seconds, long& takes, int overlapMethod = 0) {
  int const frames = static_cast<int>(seconds * 44100);
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i) x[2 * i] = x[2 * i + 1] = static_cast<float>(pulse(i));
  QLN_handleS* h = transformHandle(switches, overlapMethod);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return {};
  qln_set_stretch(h, stretch);
  int const blocks = static_cast<int>((stretch * frames + 4096) / kVector);
  long const before = sharedPlanTakes();
  HostResult const r = hostRun(h, x, blocks);
  takes = sharedPlanTakes() - before;
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  std::vector<float> y(r.out.size() / kChannels);
  for (size_t i = 0; i < y.size(); ++i) y[i] = r.out[kChannels * i];
  return y;
}

// The module-level test measures a mismatch (1 - match) of about 0.022 plain and 0.016 with
// shape invariance at stretch 2; through the whole engine (its own analysis and cut-off)
// measured 0.030 plain and 0.008 with 0x40. The same gate holds: the shape-invariant mismatch
// at most 0.8 of the plain one, over the steady middle of the output (the first and last
// window and the set-up latency left out).
TEST(ShapeInvariance, StretchedPulseTrainKeepsItsWaveFormThroughTheInterface) {
  std::vector<double> ref(kPeriod);
  for (int i = 0; i < kPeriod; ++i) ref[i] = pulse(i);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const seconds = 0.75;  // 19 periods in the measured half: enough to see the form
#else
  double const seconds = 1.5;
#endif
  double const stretch = 2.0;
  long takes = 0;
  std::vector<float> const plain = stretchedPulses(0, stretch, seconds, takes);
  std::vector<float> const shaped = stretchedPulses(0x40, stretch, seconds, takes);
  // The delay search's transforms are planned at connection, as the grains' are.
  EXPECT_EQ(takes, 0);
  long const end = static_cast<long>(stretch * seconds * 44100);
  ASSERT_GT(static_cast<long>(std::min(plain.size(), shaped.size())), end);
  long const from = end / 4, to = 3 * end / 4;
  double const p = qln_test::waveFormMatch(plain, from, to, ref);
  double const q = qln_test::waveFormMatch(shaped, from, to, ref);
  std::printf("pulse train at stretch %.1f: wave form match %.4f plain, %.4f with 0x40\n", stretch, p, q);
  EXPECT_GT(p, 0.5) << "the plain output is no pulse train";
  EXPECT_LT(1.0 - q, 0.8 * (1.0 - p));
}

// The cross-correlation search ("-sh_ovmod 2") inverse-transforms the cross spectrum of each
// grain at twice the grain's size: the synthesis plans both sizes at connection, so the
// processing takes nothing from the shared plan list, and its output is still a pulse train.
TEST(ShapeInvariance, CrossCorrelationSearchTakesNoSharedPlan) {
  long takes = -1;
  std::vector<float> const y = stretchedPulses(0x40, 2.0, 0.5, takes, 2);
  EXPECT_EQ(takes, 0);
  long const end = static_cast<long>(2.0 * 0.5 * 44100);
  ASSERT_GT(static_cast<long>(y.size()), end);
  std::vector<double> ref(kPeriod);
  for (int i = 0; i < kPeriod; ++i) ref[i] = pulse(i);
  double const m = qln_test::waveFormMatch(y, end / 4, 3 * end / 4, ref);
  std::printf("cross-correlation search: wave form match %.4f\n", m);
  EXPECT_GT(m, 0.5);
}
}  // namespace

