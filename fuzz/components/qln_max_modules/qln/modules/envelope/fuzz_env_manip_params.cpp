// Fuzz target: the envelope warp and dynamic-scaling sets reading a parameter file at times
// going forth and back, and taking real-time vectors cut from the input. Only the readers'
// ParameterFileError and ParameterError (and the number reader's fatal stop) may escape; a
// real-time vector of a bad length is the sets' InternalError.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvManipParams.h"
#include "qln/modules/frames/FrameHeader.h"

using namespace QLN_NAMESPACE;

namespace {

double const kTimes[] = {-1e9, 0, 0.5, 1, 2.5, 10, 3, 1e9, 0, 0.25};

template <class FBPF>
void readFile(char const* path) {
  Globals g;
  EnvManipParamsBase<FBPF> set(&g, 0);
  FrameHeader h(true);
  try {
    set.fct_init(path, true);
    for (double t : kTimes) {
      h.mInTime = t;
      set.fct_interpol(h);
      qln_fuzz::require(set.mCurr.breakpoints() >= 1, "file entries have breakpoints");
    }
  } catch (KernelExitError const& e) {
    qln_fuzz::require(e.getCode() == -42, "fatal stop code");
  } catch (ParameterFileError const&) {
  } catch (ParameterError const&) {
  }
}

// The input's first byte picks the slot value, the rest becomes one real-time vector of floats.
template <class FBPF>
void readVector(uint8_t const* data, size_t size) {
  if (size < 1) return;
  Globals g;
  EnvManipParamsBase<FBPF> set(&g, 0);
  set.fct_init("@1@", true);
  FrameHeader h(true);
  h.mRtParamIndex.resize(2);
  h.mRtParamIndex[1] = static_cast<double>(static_cast<int8_t>(data[0])) / 4.0;
  int const n = static_cast<int>((size - 1) / sizeof(float));
  h.mRtParamVectors.init(0, n);
  for (int i = 0; i < n; ++i) std::memcpy(&h.mRtParamVectors[0][i], data + 1 + i * sizeof(float), sizeof(float));
  try {
    set.fct_interpol(h);
  } catch (InternalError const&) {  // bad length, or no vector for a scaling
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  qln_fuzz::InputFile file("env_manip", data, size);
  readFile<FBpf_Distortion>(file.path());
  readFile<FBpf_DynScale>(file.path());
  readVector<FBpf_Distortion>(data, size);
  readVector<FBpf_DynScale>(data, size);
  return 0;
}
