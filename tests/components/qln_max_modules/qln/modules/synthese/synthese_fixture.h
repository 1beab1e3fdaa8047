// Test support: a synthesis module on an engine instance whose parameter set holds one
// hanning window of a given length (none for length 0).
#pragma once

#include "qln/core/Globals.h"
#include "qln/modules/synthese/Module_Synthese.h"

namespace {
struct TestSynth : QLN_NAMESPACE::Module_Synthese {
  explicit TestSynth(QLN_NAMESPACE::Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return QLN_NAMESPACE::ISZERO; }
};

struct SynthFixture {
  explicit SynthFixture(int windowLength) {
    if (windowLength > 0) {
      globals.mSynWindow[0].init("hanning", windowLength, 0.0f);
      globals.mWindowSizes[0].push_back(windowLength);
    }
  }
  QLN_NAMESPACE::Globals globals;
  TestSynth synth{&globals};
};
}  // namespace
