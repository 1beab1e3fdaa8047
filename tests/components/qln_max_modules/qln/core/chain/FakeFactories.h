// Stand-in modules for the chain tests: each factory of the modules the chain builder places
// (input and output channels, analyses, synthesis, mixers) is defined here and takes the
// place of the library's at link time; the modules only carry their names and pass frames.
// The raw FFT front module and the resampler are the library's own. Include in one test
// file per executable.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../test_support/ShippedCatalogue.h"
#include "libfft/fft_plan_cache.h"
#include "lorvek/lorvek_error.h"
#include "qln/core/QLNLibrary.h"

#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/modules/analyse/f0/f0_factory.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/lpc/lpc_factory.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/icanal_factories.h"
#include "qln/modules/mixer/mixer_factories.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"
#include "qln/modules/ocanal/ocanal_factories.h"
#include "qln/modules/synthese/synthetiseur_factory.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/icanal/Module_Canal_Base.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/VoidModule.h"

namespace qln_test {

using namespace QLN_NAMESPACE;

// The library set of callbacks, the shipped catalogue, estimated plans (plans are not under
// test here), once per test program.
class ChainEnvironment : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    loadShippedCatalogue();
    lf_set_plan_rigor(lf_PlanEstimate);
  }
};
inline testing::Environment* const gChainEnvironment = testing::AddGlobalTestEnvironment(new ChainEnvironment);

// What the stand-in heads report, per engine input.
struct FakeInputs {
  double rate[2] = {44100.0, 44100.0};
  bool forward = true;
  bool canalBase = true;  // false: the head is not an input channel module
  int frameSize = 1024;
  int frames = -1;        // frames a head gives before its end of data; -1: no end
  int synthesisThrowsAt = 0;  // the synthesis stand-in throws at this run (1 = first)
  int fftFails = 0;       // new_fft throws: 1 a std::exception, 2 a lorvek::error, 3 an int
};
inline FakeInputs gFake;

class FakeHead : public Module_Canal_Base {
 public:
  FakeHead(char const* name, Globals* g, int channel, int input) {
    mName = name;
    mGlobals = g;
    mTrack = channel;
    mCanal = input;
    mSex = male;
    mConnected = 1;
    mOutput = new_connexion(gFake.frameSize, 4096, false);
    mOutput->mWriter = this;
    mOutput->fhead.mSampleRate = gFake.rate[input];
  }
  // As the input channels do: a window length given in samples becomes the input's window
  // function, and the window ladder is built before the modules after the head connect.
  // Its frames are one window long.
  FakeHead(char const* name, Globals* g, ParametresCanal* p, int channel, int input) : FakeHead(name, g, channel, input) {
    if (!p) return;
    if (p->mWinSamples >= 1) {
      g->mBreakPoints.initBP(input == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1, p->mWinSamples / gFake.rate[input]);
      mOutput->resize(p->mWinSamples, true);
    }
    g->initWindows(input, gFake.rate[input]);
  }
  int32_t run(bool) override {
    bool const end = gFake.frames >= 0 && ++mRuns > gFake.frames;
    mOutput->fhead.mEndOfInput = end;
    mOutput->fhead.mWindowSize = mOutput->fhead.mWinLength = mOutput->size();
    return end ? ISEOF : ISZERO;
  }
  bool is_forward() const override { return gFake.forward; }

 private:
  int mRuns = 0;
};

class FakeModule : public VoidModule {
 public:
  int32_t run(bool newInput) override {
    if (mThrowAt > 0 && ++mRuns == mThrowAt) throw QLNError("stand-in module failed", "\n", eInternalError, 7);
    return VoidModule::run(newInput);
  }
  int mThrowAt = 0;
  int mRuns = 0;

  FakeModule(char const* name, Globals* g, int32_t sex, int channel, int input, int type)
      : VoidModule(g, sex, input, gFake.frameSize) {
    mName = name;
    mTrack = channel;
    mType = static_cast<ModuleTypesE>(type);
    if (sex == male) {
      connect(nullptr);
      mOutput->fhead.mSampleRate = gFake.rate[input];
    }
  }
};

// The FFT analysis's factory makes analysis shells: a shell that passes frames on.
class FakeAnalysis : public Module_Analyseur {
 public:
  FakeAnalysis(Globals* g, int channel, int input) {
    mName = "fft";
    mGlobals = g;
    mTrack = channel;
    mCanal = input;
    mSex = bi;
    mType = eFft;
  }
  DataFrame* connect(DataFrame* in) override {
    mOutput = new_connexion(in->size(), 4096, in->fhead.mHasExt);
    mOutput->mWriter = this;
    return Module::connect(in);
  }
  int32_t run(bool newInput) override {
    if (newInput) mOutput->fhead.assignBase(mInput->fhead);
    return mInput->fhead.mEndOfInput ? ISEOF : ISZERO;
  }
  void print() override { Module::print(); }  // no method to report
};

inline Module* fakeHead(char const* name, Globals* g, int channel, int input, ParametresCanal* p = nullptr) {
  if (!gFake.canalBase) return new FakeModule(name, g, Module::male, channel, input, eUnknownModuleType);
  return new FakeHead(name, g, p, channel, input);
}

inline Module* fakeMixer(char const* name, Globals* g, ModuleTypesE type, int channel) {
  auto* m = new Module_Mixer(g, type, channel);
  m->mName = name;
  return m;
}

// The names of a patch's modules in chain order; a connector is "|".
inline std::vector<std::string> names(Module_Patch const* patch) {
  std::vector<std::string> out;
  for (auto const& m : patch->mModules) out.push_back(m->mType == eThreadConnect ? "|" : m->mName);
  return out;
}

}  // namespace qln_test

QLN_BEGIN_NAMESPACE

Module* new_canal_num_mem(Globals* g, ParametresCanal* p, int channel, int input) {
  return qln_test::fakeHead("canal_num_mem", g, channel, input, p);
}
Module* new_canal_specdata(Globals* g, int channel, int input, ParametresCanal*) {
  return qln_test::fakeHead("canal_specdata", g, channel, input);
}
Module* new_canal_analysisdata(Globals* g, int channel, int input, ParametresCanal*) {
  return qln_test::fakeHead("canal_analysisdata", g, channel, input);
}
Module* new_canal_data_mem(Globals* g, ParametresCanal*, ParametresAnalyseur*, int channel, int input) {
  return qln_test::fakeHead("canal_data_mem", g, channel, input);
}
Module_Analyseur* new_fft(ParametresAnalyseur*, Globals* g, int channel, int input) {
  switch (qln_test::gFake.fftFails) {
    case 1: throw std::runtime_error("stand-in fft failed");
    case 2: throw lorvek::error("stand-in fft failed");
    case 3: throw 3;
    default: return new qln_test::FakeAnalysis(g, channel, input);
  }
}
Module* new_tenv(ParametresAnalyseur*, Globals* g, int channel, int input) {
  return new qln_test::FakeModule("tenv", g, Module::bi, channel, input, eTEnv);
}
Module* new_lpc(ParametresAnalyseur*, Globals* g, int channel, int input) {
  return new qln_test::FakeModule("lpc", g, Module::bi, channel, input, eLpc);
}
Module* new_f0(ParametresAnalyseur*, Globals* g, int channel, int input) {
  return new qln_test::FakeModule("f0", g, Module::bi, channel, input, eF0);
}
Module* new_synthetiseur(Globals* g, int channel) {
  auto* m = new qln_test::FakeModule("synthetiseur", g, Module::hetero, channel, 0, 0x400);
  m->mThrowAt = qln_test::gFake.synthesisThrowsAt;
  return m;
}
Module* new_cross(Globals* g, char const*, Parametres*, int channel) {
  return qln_test::fakeMixer("cross", g, eCross, channel);
}
Module* new_spadd(Globals* g, char const*, Parametres*, int channel) {
  return qln_test::fakeMixer("spadd", g, eAdd, channel);
}
Module* new_spmul(Globals* g, char const*, Parametres*, int channel) {
  return qln_test::fakeMixer("spmul", g, eMul, channel);
}
Module* new_ocanal_mem(Globals* g, int channel) {
  return new qln_test::FakeModule("ocanal_mem", g, Module::female, channel, 0, 0xB00);
}
Module* new_ocanal_data_mem(Globals* g, int channel) {
  return new qln_test::FakeModule("ocanal_data_mem", g, Module::female, channel, 0, 0xB00);
}

QLN_END_NAMESPACE
