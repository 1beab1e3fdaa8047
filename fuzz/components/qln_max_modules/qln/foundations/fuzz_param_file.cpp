// Fuzz target: parameter and breakpoint files as the engine reads them (breakpoint
// functions, multi-channel tables, parameter handlers), and parameter texts themselves.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "qln/foundations/BPF.h"
#include "qln/foundations/MBPF.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {

double const kTimes[] = {-1e9, -1, 0, 0.5, 1, 2.5, 10, 1e9, 3, 0};

template <class F>
void stopsCleanly(F const& f) {
  try {
    f();
  } catch (KernelExitError const& e) {
    qln_fuzz::require(e.getCode() == -42, "fatal stop code");
  } catch (ParameterFileError const&) {
  } catch (ParameterError const&) {
  }
}

template <bool Z>
void handler(std::string const& text, RtParamVector& rt) {
  ParameterHandler<Z> h;
  h.mText = text;
  stopsCleanly([&] {
    h.init_from_local(rt, 0, 0.5f);
    for (double t : kTimes) {
      volatile float v = h(t, rt);
      (void)v;
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  RtParamVector rt;
  // A short input made only of number and slot characters is also tried as a parameter
  // text; any other text would name a file, which the file half covers.
  if (size <= 64) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (text.find_first_not_of("@ 0123456789.eE+-") == std::string::npos) {
      handler<false>(text, rt);
      handler<true>(text, rt);
      qln_fuzz::require(rt.size() <= ParameterHandler<false>::kMaxSlot + 1, "slot bound");
    }
  }

  qln_fuzz::InputFile file("param_file", data, size);
  std::string const name = file.path();

  BPF f;
  stopsCleanly([&] {
    f.init(name);
    for (double t : kTimes) {
      volatile double v = f(t, true) + f(t, false);
      (void)v;
    }
    f.removeUpTo(1);
    if (!f.empty()) {
      volatile double v = f(2, true);
      (void)v;
    }
  });

  MBPF m(true, true);
  stopsCleanly([&] {
    m.initFromFileOrConst(name);
    m.addChannelToMap(0);
    for (double t : kTimes) {
      volatile double v = m.getVal(0, t);
      (void)v;
    }
  });

  handler<false>(name, rt);
  handler<true>(name, rt);
  return 0;
}
