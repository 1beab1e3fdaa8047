// Test support: a synthesis module on an engine instance whose parameter set holds one
// window of a given length (none for length 0), with the shipped catalogue loaded.
#pragma once

#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/synthese/Module_Synthese.h"

namespace {
struct TestSynth : QLN_NAMESPACE::Module_Synthese {
  explicit TestSynth(QLN_NAMESPACE::Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return QLN_NAMESPACE::ISZERO; }
};

struct SynthFixture {
  explicit SynthFixture(int windowLength, char const* windowName = "hanning") {
    static bool const loaded = (QLN_NAMESPACE::initLibrary(false), qln_test::loadShippedCatalogue(), true);
    (void)loaded;
    if (windowLength > 0) {
      globals.mWindows[0].resize(1);
      globals.mWindows[0][0].init(windowName, windowLength, 0.0f);
      globals.mWindowSizes[0].push_back(windowLength);
      globals.mMaxWindowSize[0] = globals.mMinWindowSize[0] = windowLength;
      globals.mPeakShapes[0].resize(1);
      globals.mWindowsReady[0] = true;
    }
  }
  QLN_NAMESPACE::Globals globals;
  TestSynth synth{&globals};
};
}  // namespace
