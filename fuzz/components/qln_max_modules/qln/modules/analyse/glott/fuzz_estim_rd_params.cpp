// Fuzz target: the Rd estimator's option text. Any text either configures the estimator with
// a usable grid and normalised weights or is refused with a ParameterError.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const text(reinterpret_cast<char const*>(data), size);
  set_quiet();
  EstimRdData e(8);  // a narrow table: the grid and its solves are what the text changes
  try {
    e.initParams(text);
  } catch (ParameterError const&) {
    return 0;
  }
  qln_fuzz::require(e.mlInitialized, "accepted text initialises");
  qln_fuzz::require(e.mRDGrid.mSize >= 1 && e.mRDGrid.mSize <= 32767, "grid size");
  qln_fuzz::require(e.mGCIDelayTable.size() == e.mRDGrid.mSize, "one delay per grid point");
  qln_fuzz::require(std::fabs(e.mWD2I0 + e.mWD2I1 + e.mWD2I2 - 1.0f) < 1e-5f, "weights sum to 1");
  qln_fuzz::require(e.mRdErrorStd > 0 && e.mRDGrid.mTransStd > 0, "positive deviations");
  (void)e.getF0GCIDelay(1.0f);
  return 0;
}
