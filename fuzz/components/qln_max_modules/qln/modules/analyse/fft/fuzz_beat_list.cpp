// Fuzz target: the beat list reader on arbitrary text; an accepted list ascends strictly
// through finite times not below 0, and a refused one says why.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "qln/modules/analyse/fft/beat_list.h"

using namespace QLN_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
  LorvekVector<double> times;
  std::string const why = readBeatList(in, times);
  if (!why.empty()) return 0;
  qln_fuzz::require(times.size() > 0, "an accepted list holds a beat");
  for (int i = 0; i < times.size(); ++i) {
    qln_fuzz::require(std::isfinite(times[i]) && times[i] >= 0, "finite times not below 0");
    qln_fuzz::require(i == 0 || times[i] > times[i - 1], "ascending");
  }
  return 0;
}
