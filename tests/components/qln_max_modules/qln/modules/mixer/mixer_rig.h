// Test rig of the mixer: an instance, two input frames of one spectrum size and a mixer of
// a chosen model wired to them as joining two patches wires it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/mixer/mixer_factories.h"

namespace qln_test {

using namespace QLN_NAMESPACE;

constexpr int kN = 16;            // transform size
constexpr int kBins = kN / 2 + 1;

struct MixerRig {
  using Factory = Module* (*)(Globals*, char const*, Parametres*, int);

  MixerRig(int type, Factory make, char const* arg = nullptr, int code1 = eComplex, int code2 = eComplex) {
    loadShippedCatalogue();
    g.mParams.mMixerType = type;
    in1.reset(new_connexion(kN + 2, code1, true));
    in2.reset(new_connexion(kN + 2, code2, true));
    mixer.reset(static_cast<Module_Mixer*>(make(&g, arg, &g.mParams, 0)));
    mixer->mInput = in1.get();
    mixer->mIn2 = in2.get();
    mixer->mOutput = new_connexion(kN + 2, 0, true);
  }

  DataFrame& out() { return *mixer->mOutput; }
  int32_t step(double time = 0.0) {
    in1->fhead.mInTime = in2->fhead.mInTime = time;
    return mixer->run(true);
  }
  // Fills a frame's data vector with distinct values, pair k = (a + k, b + 0.1 k).
  static void fill(DataFrame& f, float a, float b) {
    for (int k = 0; k < kBins; ++k) {
      f.mBD[2 * k] = a + k;
      f.mBD[2 * k + 1] = b + 0.1f * k;
    }
  }

  Globals g;
  std::unique_ptr<DataFrame> in1, in2;
  std::unique_ptr<Module_Mixer> mixer;
};

// The text of the engine's stop raised by `f`, or "" when it returns.
template <class F>
std::string stopText(F&& f) {
  try {
    f();
  } catch (std::exception const& e) {
    return e.what();
  }
  return "";
}

inline std::string tempFile(char const* name, char const* content) {
  std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(content, f);
  std::fclose(f);
  return path;
}

}  // namespace qln_test
