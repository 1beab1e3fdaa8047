// The factories of module kinds this build lacks: each refuses with its exact text, the
// analyses, filters and amplitude modules with InternalError, the file channels and the
// two other input modes by stopping the engine (KernelExit -42).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qln/core/APTransfer.h"
#include "qln/core/AbsentModules.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {
// One expected refusal. The call is type-erased to a function without arguments, so factories with
// different parameter lists fit in one table.
struct Case {
  std::function<void()> call;
  std::string text;  // what() of the refusal
};

// Runs the cases in order and checks text, type and code of each exception. A factory that returns
// normally is recorded as a failure without leaving the loop, so one run reports every factory
// that does not refuse. Only QLNError is caught: an unrelated exception leaves the function and
// the remaining cases do not run.
void expectRefusals(std::vector<Case> const& cases, int type, int code) {
  for (Case const& c : cases) {
    // The checks below are the same lines for all cases, so the trace is what tells which factory
    // failed.
    SCOPED_TRACE(c.text);
    try {
      c.call();
      ADD_FAILURE() << "no refusal";
    } catch (QLNError const& e) {
      // The whole text is compared, including leading spaces and the final newline.
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.getType(), type);
      EXPECT_EQ(e.getCode(), code);
    }
  }
}

// Builds the full text around a subject. With is = false the verb is dropped, as the amplitude
// modules' messages need: internal("iir filter", false) gives "Quillon::InternalError::iir filter
// not available in this version of Quillon!" and a newline.
std::string internal(char const* subject, bool is = true) {
  return std::string("Quillon::InternalError::") + subject +
         (is ? " is not available in this version of Quillon!\n" : " not available in this version of Quillon!\n");
}
}  // namespace

// Each adapter below takes one factory signature and returns a callable for the table. The
// arguments are mostly null or zero, so the cases count on a factory refusing before it uses them.
TEST(AbsentModules, AnalysesFiltersAndAmplitudeModulesRefuseWithAnInternalError) {
  // The transfer factories take these two by non-const reference, so they must be real variables
  // that live until the table has run.
  std::vector<APTransfer> transfers;
  bool flag = false;
  auto transfer = [&](Module* (*f)(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool,
                                   Globals*, int, int)) {
    // f is a parameter of the outer lambda and is gone when the table runs, so it is copied. The
    // flag and the vector are captured by reference, because copies would be const inside the
    // lambda and could not bind to the factory's parameters.
    return [=, &flag, &transfers] { f(nullptr, transfers, flag, true, eCombineMul, false, nullptr, 0, 0); };
  };
  auto analysis = [](Module* (*f)(ParametresAnalyseur*, Globals*, int, int)) {
    return [=] { f(nullptr, nullptr, 0, 0); };
  };
  auto amplitude = [](Module* (*f)(char const*, Globals*, Parametres*, int)) {
    return [=] { f("", nullptr, nullptr, 0); };
  };
  auto filter = [](Module* (*f)(ParametresFiltre*, bool, Globals*, int, int)) {
    return [=] { f(nullptr, false, nullptr, 0, 0); };
  };
  // A factory handed to the wrong adapter does not compile, since the function pointer types must
  // match.
  expectRefusals(
      {
          {amplitude(new_iir), internal("iir filter", false)},
          {amplitude(new_tremolo), internal("tremolo effect", false)},
          {amplitude(new_envfollow), internal("env follower", false)},
          {amplitude(new_gainfollow), internal("gain follower", false)},
          {analysis(new_reass_fft), internal("reassigned fft analysis")},
          {analysis(new_freeze), internal("freeze analysis")},
          {analysis(new_newfreeze), internal("newfreeze analysis")},
          {analysis(new_pic), internal("pic analysis")},
          {analysis(new_mask), internal("mask analysis")},
          {analysis(new_f0p), internal("percussive f0 analysis")},
          {analysis(new_ced), internal("ced analysis")},
          {analysis(new_formant), internal("formant analysis")},
          {analysis(new_formant_ced), internal("formant_ced analysis")},
          {analysis(new_formant_tenv), internal("formant_tenv analysis")},
          {transfer(new_ar), internal("ar filter")},
          {transfer(new_bande), internal("band filter")},
          {transfer(new_breakpt), internal("breakpt filter")},
          {transfer(new_envscal), internal("envscal filter")},
          {transfer(new_harmony), internal("harmony filter")},
          {transfer(new_gabarit), internal("gabarit filter")},
          {transfer(new_comgab), internal("comgab filter")},
          {transfer(new_surface), internal("surface filter")},
          {transfer(new_fifof), internal("fifof filter")},
          {transfer(new_fof), internal("fof filter")},
          {transfer(new_vconv), internal("Voice conversion filter")},
          {filter(new_fshift), internal("fshift filter")},
          {filter(new_subtract), internal("subtract filter")},
          {filter(new_clipping), internal("clipping filter")},
          {filter(new_denoise), internal("denoise filter")},
      },
      eInternalError, -1);
}

TEST(AbsentModules, FileChannelsAndOtherInputModesStopTheEngine) {
  auto output = [](Module* (*f)(Globals*, int)) { return [=] { f(nullptr, 0); }; };
  // These texts follow no common pattern, so they are spelled out in full. The first three
  // factories have longer parameter lists and get their own lambdas.
  expectRefusals(
      {
          {[] { new_canal_num_num(nullptr, nullptr, 0, 0); }, " ica-num-num  module not available! \n"},
          {[] { new_canal_num_pos(nullptr, nullptr, 0, 0); }, " ica-num-pos  module not available! \n"},
          {[] { new_canal_data(nullptr, nullptr, nullptr, nullptr, 0, 0); }, " icadata  module not available! \n"},
          {output(new_ocanal_son), "ocanal/outfile/ocanal-son not available"},
          {output(new_oca_data_transient), "ocanal/outfile/oca-data-transients not available"},
          {output(new_oca_data_vuf), "ocanal/outfile/oca-data-vuf not available"},
          {output(new_oca_data_ampfreq), "ocanal/outfile/oca-data-ampfreq not available"},
          {output(new_oca_data_ampphase), "ocanal/outfile/oca-data-ampphase not available"},
          {output(new_oca_data_complex), "ocanal/outfile/oca-data-cxx not available"},
          {output(new_oca_data_f0), "ocanal/outfile/oca-data-f0 not available"},
          {output(new_oca_data_formant), "ocanal/outfile/oca-data-formant not available"},
          {output(new_oca_data_mask), "ocanal/outfile/oca-data-mask not available"},
          {output(new_oca_data_glottis), "ocanal/outfile/oca-data-glottis not available"},
      },
      eKernelExit, -42);
}
