// The f0 analysis module as its factory makes it: the shell's names and role, the FFT form it
// asks for, option errors before any connection, and its report of the settings.
#include "qln/modules/analyse/f0/f0_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../test_support/ErrfileCapture.h"
#include "../../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/module/AnalysisMethod.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;

namespace {
class Catalogue : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Catalogue);

std::unique_ptr<Module_Analyseur> make(Globals& g, ParametresAnalyseur& pa, char const* options) {
  pa.mAnaOn = true;
  pa.mAnaType = "f0";
  pa.mF0Options = options;
  pa.mFftSize = 1024;
  return std::unique_ptr<Module_Analyseur>(static_cast<Module_Analyseur*>(new_f0(&pa, &g, 0, 0)));
}
}  // namespace

TEST(F0Factory, ShellOfTheF0Analysis) {
  Globals g;
  ParametresAnalyseur pa;
  pa.mPhaseModeOn = true;
  pa.mTransDetForOutput = true;
  auto m = make(g, pa, "");
  EXPECT_STREQ(m->mName, "f0 analysis module");
  EXPECT_STREQ(m->mRunLabel, "run_f0");
  EXPECT_EQ(m->mSex, Module::hetero);
  EXPECT_EQ(m->mType, eF0);
  EXPECT_NE(m->mMethod, nullptr);
  EXPECT_EQ(pa.mAnaCode, 512);  // amplitude and phase
  EXPECT_FALSE(pa.mPhaseModeOn);
  EXPECT_FALSE(pa.mTransDetForOutput);
}

TEST(F0Factory, ErrorsOfTheOptionsEndTheSetUp) {
  struct Case {
    char const* options;
    char const* text;
    bool parameterError;
  };
  Case const cases[] = {
      {" ,", "analyseurf0::init", true},
      {"wsm=3,sm=3", "cannot set presmoothing twice", true},
      {"dip,ip=0,dif=0", "at least one of the weights for iprimes and freq_diff_stat has to be > 0", true},
      {"fm=1000,fM=900", "must lie above the f0 minimum", false},
      {"fM=0", "must be positive", false},
      {"Cwf=-1", "window factor -1", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    Globals g;
    ParametresAnalyseur pa;
    try {
      make(g, pa, c.options);
      ADD_FAILURE() << "accepted";
    } catch (ParameterError const& e) {
      EXPECT_TRUE(c.parameterError);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    } catch (KernelExitError const& e) {
      EXPECT_FALSE(c.parameterError);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST(F0Factory, ReportOfTheSettings) {
  struct Case {
    char const* options;
    std::vector<char const*> lines;
  };
  Case const cases[] = {
      {"", {"f0 analysis", "f0 minimum", "50.0", "f0 maximum", "1000.0", "harmonic histogram", "on",
            "amplitude threshold", "confidence rating", "off"}},
      {"M0.3,C,Cws=1.5", {"spectral-match weight", "0.3", "envelope weight", "centroid normalisation", "40.0",
                          "confidence window", "4 periods", "1.5", "demodulation"}},
      {"dip", {"prime harmonics and differences", "prime-harmonic weight", "peak salience", "ERB frequency"}},
      {"sn=40,sm=3,n=1", {"amplitude threshold", "40.0", "presmoothing length", "3"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    Globals g;
    ParametresAnalyseur pa;
    auto m = make(g, pa, c.options);
    qln_test::ErrfileCapture capture;
    m->mMethod->fct_print(m.get());
    std::string const text = capture.take();
    for (char const* l : c.lines) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
  }
}
