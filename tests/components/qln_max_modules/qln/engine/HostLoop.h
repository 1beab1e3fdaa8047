// Test support of the end-to-end tests: the host's loop of the Max layer, one 64-frame
// vector out per block after feeding what the engine asks for, zeros after the sound; the
// renderings through a command line or the transformation set-up; the harmonic test tone.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/interface/InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

namespace {
constexpr int kChannels = 2;
constexpr int kVector = 64;

struct HostResult {
  std::vector<float> out;
  std::string error;
};

// Feeds `x` (interleaved stereo) and zeros after it as the Max layer does: what the engine
// asks for before each vector of `vector` frames, then one vector out; `beforeBlock`, when
// given, runs before each block as the Max layer's pushes of changed settings do. With `count`
// (an allocation counter), `counted` receives the allocations made inside the engine's
// processing and output calls from block `countFrom` on.
template <class BeforeBlock>
HostResult hostRun(QLN_handleS* h, std::vector<float> const& x, int blocks, int vector, BeforeBlock&& beforeBlock,
                   long (*count)() = nullptr, long* counted = nullptr, int countFrom = 0) {
  HostResult r;
  int const frames = static_cast<int>(x.size()) / kChannels;
  int fed = 0;
  std::vector<float> in, out(vector * kChannels);
  r.out.reserve(static_cast<size_t>(blocks) * vector * kChannels);
  for (int b = 0; b < blocks; ++b) {
    beforeBlock(b);
    for (int guard = 0; qln_getOBufSize(h) < vector; ++guard) {
      if (guard > 1000) {
        r.error = "the engine never filled a vector";
        return r;
      }
      int n = qln_getRequiredSampleFrames(h, 0);
      if (n == 0) n = vector;
      in.assign(static_cast<size_t>(n) * kChannels, 0.0f);
      for (int i = 0; i < n && fed + i < frames; ++i)
        for (int c = 0; c < kChannels; ++c) in[i * kChannels + c] = x[(fed + i) * kChannels + c];
      fed += n;
      long const before = count ? count() : 0;
      int const level = qln_process_f(h, in.data(), n);
      if (count && b >= countFrom) *counted += count() - before;
      if (level < 0) {
        r.error = qln_test::errorText();
        return r;
      }
    }
    long const before = count ? count() : 0;
    int const got = qln_getOutput_f(h, out.data(), vector);
    if (count && b >= countFrom) *counted += count() - before;
    if (got < 0) {
      r.error = qln_test::errorText();
      return r;
    }
    r.out.insert(r.out.end(), out.begin(), out.end());
  }
  return r;
}

inline HostResult hostRun(QLN_handleS* h, std::vector<float> const& x, int blocks, long (*count)() = nullptr,
                          long* counted = nullptr, int countFrom = 0) {
  return hostRun(h, x, blocks, kVector, [](int) {}, count, counted, countFrom);
}


// `x` through an instance made from the engine command line `args` (ending in "--"), set up
// by `setUp` (the handle) before the first block, for `blocks` vectors; the error text of a
// refused command line in the result.
template <class SetUp>
HostResult hostRunCommandLine(std::vector<char const*> args, std::vector<float> const& x, int blocks, SetUp&& setUp) {
  QLN_NAMESPACE::P_handle* instance = nullptr;
  if (QLN_NAMESPACE::qlninit(static_cast<int>(args.size()), args.data(), &instance, 4 * kVector, 0, nullptr))
    return {{}, qln_test::errorText()};
  QLN_handleS* h = QLN_NAMESPACE::QLNConfigInfo::adopt(instance, 1).release();
  setUp(h);
  HostResult r = hostRun(h, x, blocks, kVector, [](int) {});
  qln_deinit(h);
  return r;
}

struct TransformOutput {
  std::vector<float> out;
  int delay = 0;  // qln_getDelay of the handle
};

// `x` through the transformation set-up's handle (window 2048, oversampling 4) for `switches`,
// transposition `mode` and `maxCents`; `set` pushes settings before the first block.
template <class Set>
TransformOutput renderTransform(int switches, int mode, double maxCents, Set&& set, std::vector<float> const& x,
                                int blocks) {
  TransformOutput r;
  QLN_handleS* h = qln_init_cf_transform_sr(2, 2048, 0, 44100, 44100, maxCents, 4.0, kVector, switches, mode, 1);
  EXPECT_NE(h, nullptr) << qln_test::errorText();
  if (!h) return r;
  set(h);
  HostResult const res = hostRun(h, x, blocks);
  EXPECT_EQ(res.error, "");
  r.out = res.out;
  r.delay = qln_getDelay(h);
  qln_deinit(h);
  return r;
}

// f0 220 Hz with ten partials of equal level (up to 2.2 kHz), the same in both channels.
inline std::vector<float> harmonicTone(int frames) {
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i) {
    double v = 0.0;
    for (int k = 1; k <= 10; ++k) v += 0.05 * std::sin(2.0 * M_PI * 220.0 * k * i / 44100.0 + k);
    x[static_cast<size_t>(i) * kChannels] = x[static_cast<size_t>(i) * kChannels + 1] = static_cast<float>(v);
  }
  return x;
}
}  // namespace
