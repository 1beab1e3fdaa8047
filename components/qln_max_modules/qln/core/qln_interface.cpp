// The C-linkage entry points: each runs under the floating-point guard, treats a null
// handle as nothing, and turns every exception into its failure value with the text stored.
#include "qln/core/qln_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "qln/core/CrossSetups.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/HandleInterface.h"
#include "qln/core/InterfaceGuard.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/TransformSetup.h"

using QLN_NAMESPACE::QLNConfigInfo;
namespace qln = QLN_NAMESPACE;

using qln::interface_guard::guarded;
using qln::interface_guard::guardedVoid;
using qln::interface_guard::info;
using qln::interface_guard::withHandle;

extern "C" {

// Passes a host's C calls on to the namespace functions, mostly through lambdas run by a guard
// that holds the value to return on failure. A set-up call yields the handle that the later calls
// take, until qln_deinit ends its use. Set-ups fail with null and guarded calls with an int result
// fail with -1, while setters return nothing, so a refused value shows only in the text that
// qln_getErrorMessage reads. Little is decided here beyond building the oversampling record,
// checking for missing pointers and checking the cross-synthesis values.
QLN_handleS* qln_init_cf_transform_sr(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                      double maxTransposition, double oversamp, int outBufferFrames, int switches,
                                      int transpositionMode, int rate2IsOutputRate) {
  return guarded<QLN_handleS*>("qln_init_cf_transform_sr", nullptr, [&]() -> QLN_handleS* {
    // The single oversampling fills both the running and the start-up value, and the synthesis
    // skip follows from it: 4.0 gives 4.0, 4.0 and 4.0 / 0.75 = 5.33, the same as the record's
    // defaults.
    qln::OSControlParams const os{oversamp, oversamp, oversamp / 0.75};
    return qln::init_cf_transform(channels, windowSize, fftOversampling, soundRate, rate2, maxTransposition, os,
                                  outBufferFrames, switches, transpositionMode, rate2IsOutputRate != 0);
  });
}

QLN_handleS* qln_init_crossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                             double x0, double x1, double y0, double y1, double q, double crossExp,
                             int outBufferFrames, double phaseSync, int switches) {
  return guarded<QLN_handleS*>("qln_init_crossX", nullptr, [&]() -> QLN_handleS* {
    return qln::init_crossX(channels, window0, window1, fftOversampling, rate, oversamp, x0, x1, y0, y1, q, crossExp,
                            outBufferFrames, phaseSync, switches);
  });
}

QLN_handleS* qln_init_source_filter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                    double oversamp, FilterFeatureSelectorE selector,
                                    SourceRescalingParams const* source, EnvelopeParams const* filter,
                                    RescalingFactors const* factors, int outBufferFrames, int preroll) {
  return guarded<QLN_handleS*>("qln_init_source_filter", nullptr, [&]() -> QLN_handleS* {
    // The filter is dereferenced in the call below, so null has to be refused first, with its own
    // text. Source and factors are handed on as pointers and may stay null.
    if (!filter) {
      qln::setErrorMessage("qln_init_source_filter: no filter envelope was given");
      return nullptr;
    }
    return qln::init_source_filter(channels, sourceWindow, filterWindow, fftOversampling, rate, oversamp, selector,
                                   source, *filter, factors, outBufferFrames, preroll != 0);
  });
}

// A null handle returns before the guard is entered, so releasing nothing costs nothing.
void qln_deinit(QLN_handleS* h) {
  if (!h) return;
  guardedVoid("qln_deinit", [&] { qln::deinit(h); });
}

int qln_getDelay(QLN_handleS* h) { return guarded("qln_getDelay", -1, [&] { return qln::getDelay(h); }); }

int qln_getMaxDelay(QLN_handleS* h, double transposition) {
  return guarded("qln_getMaxDelay", -1, [&] { return qln::getMaxDelay(h, transposition); });
}

// Here the handle is dereferenced directly instead of being passed to a namespace function, so
// null must be answered before the lambda runs. That keeps 0 for null apart from -1 for an
// exception.
int qln_getRequiredSampleFrames(QLN_handleS* h, int input) {
  if (!h) return 0;
  return guarded("qln_getRequiredSampleFrames", -1, [&] { return info(h)->getRequiredFrames(input); });
}

int qln_getWindowSize(QLN_handleS* h, int input) {
  return guarded("qln_getWindowSize", -1, [&] { return qln::getWindowSize(h, input); });
}

int qln_getOBufSize(QLN_handleS* h) { return guarded("qln_getOBufSize", -1, [&] { return qln::getOBufSize(h); }); }

int qln_getOutput_f(QLN_handleS* h, float* out, int frames) {
  return guarded("qln_getOutput_f", -1, [&] { return qln::getOutput(h, out, frames); });
}

// Runs without the guard and returns 1 whatever was copied, so the result does not tell a host
// whether an error is stored.
int qln_getErrorMessage(char* buf, int len) {
  qln::getErrorMessage(buf, len);
  return 1;
}

int qln_process_f(QLN_handleS* h, float const* in, int frames) {
  return guarded("qln_process_f", -1, [&] { return qln::process(h, in, frames); });
}

int qln_finish(QLN_handleS* h, int unused) {
  return guarded("qln_finish", -1, [&] { return qln::finish(h, unused); });
}

// C linkage allows no overloads, so the short and float forms need separate names; inside, the
// type of `in` picks the process_frame overload.
int qln_process_frame(QLN_handleS* h, short const* in, int frames, double time) {
  return guarded("qln_process_frame", -1, [&] { return qln::process_frame(h, in, frames, time); });
}

int qln_process_frame_f(QLN_handleS* h, float const* in, int frames, double time) {
  return guarded("qln_process_frame_f", -1, [&] { return qln::process_frame(h, in, frames, time); });
}

void qln_reset(QLN_handleS* h) { guardedVoid("qln_reset", [&] { qln::reset(h); }); }

void qln_set_transpose(QLN_handleS* h, double cents) {
  guardedVoid("qln_set_transpose", [&] { qln::set_transpose(h, cents); });
}

void qln_set_transpose_keepenv(QLN_handleS* h, double cents) {
  guardedVoid("qln_set_transpose_keepenv", [&] { qln::set_transpose_keepenv(h, cents); });
}

void qln_set_stretch(QLN_handleS* h, double factor) {
  guardedVoid("qln_set_stretch", [&] { qln::set_stretch(h, factor); });
}

// Unlike the setters around it, this one reports back: the result of cover_range is passed
// through, and an exception becomes -1.
int qln_cover_range(QLN_handleS* h, double stretchMin, double stretchMax, double centsMin, double centsMax) {
  return guarded("qln_cover_range", -1, [&] { return qln::cover_range(h, stretchMin, stretchMax, centsMin, centsMax); });
}

void qln_set_env_rescale(QLN_handleS* h, double a, double b) {
  guardedVoid("qln_set_env_rescale", [&] { qln::set_env_rescale(h, a, b); });
}

void qln_set_filter_env_rescale(QLN_handleS* h, double a, double b) {
  guardedVoid("qln_set_filter_env_rescale", [&] { qln::set_filter_env_rescale(h, a, b); });
}

void qln_set_f0max(QLN_handleS* h, double f0) { guardedVoid("qln_set_f0max", [&] { qln::set_f0max(h, f0); }); }

void qln_set_tenv_filter_f0max(QLN_handleS* h, double f0) {
  guardedVoid("qln_set_tenv_filter_f0max", [&] { qln::set_tenv_filter_f0max(h, f0); });
}

void qln_set_lpcorder(QLN_handleS* h, int order) {
  guardedVoid("qln_set_lpcorder", [&] { qln::set_lpcorder(h, order); });
}

void qln_set_lpc_filter_order(QLN_handleS* h, int order) {
  guardedVoid("qln_set_lpc_filter_order", [&] { qln::set_lpc_filter_order(h, order); });
}

void qln_setSNReMixVal(QLN_handleS* h, double sinLevel, double noiseLevel, double errLevel) {
  guardedVoid("qln_setSNReMixVal", [&] { qln::setSNReMixVal(h, sinLevel, noiseLevel, errLevel); });
}

void qln_setTrReMixVal(QLN_handleS* h, double level, double relax, double relaxTo) {
  guardedVoid("qln_setTrReMixVal", [&] { qln::setTrReMixVal(h, level, relax, relaxTo); });
}

// Works in two passes over the six values, checking all of them before the first slot is written.
// If p0 to p4 are in range and p5 is not, the first pass returns at k = 5 and none of the six
// slots has changed.
void qln_set_crossx_params(QLN_handleS* h, double p0, double p1, double p2, double p3, double p4, double p5) {
  withHandle(h, "qln_set_crossx_params", [&](QLNConfigInfo& c) {
    double const p[6] = {p0, p1, p2, p3, p4, p5};
    // All six or none: a refused value leaves the handle as it was.
    for (int k = 0; k < 6; ++k) {
      // Only the upper limit depends on the position: the first five values are weights, the sixth
      // is the exponent. The lower limit is the negated weight maximum for all six.
      double const top = k < 5 ? QLN_CROSS_WEIGHT_MAX : QLN_CROSS_EXP_MAX;
      // Written as a test for being inside the range because every comparison with NaN is false: a
      // NaN fails it and goes on to the refusal, where a test for being outside would let it
      // through. Infinities fail it as well.
      if (p[k] >= -QLN_CROSS_WEIGHT_MAX && p[k] <= top) continue;
      char text[200];
      char const* const what = k < 5 ? "weight" : "exponent";
      // Both refusals name the value, but a range is only printed for a finite one. The text is
      // built in a fixed local array, and snprintf cuts it to that size.
      if (std::isfinite(p[k]))
        std::snprintf(text, sizeof text, "qln_set_crossx_params: %s %g is outside %g .. %g; the handle keeps its values",
                      what, p[k], -QLN_CROSS_WEIGHT_MAX, top);
      else
        std::snprintf(text, sizeof text, "qln_set_crossx_params: %s %g is not finite; the handle keeps its values", what,
                      p[k]);
      qln::setErrorMessage(text);
      return;
    }
    // Reached only when all six values passed. The position in p selects the slot index in
    // mCrossIdx, so the argument order has to match the order in which the set-up filled that
    // array.
    for (int k = 0; k < 6; ++k) c.setSlot(c.mCrossIdx[k], p[k]);
  });
}

// The result tells a host whether the points were taken, which the void setters cannot do; an
// exception gives the same -1 as a refusal.
int qln_set_env_warp_array(QLN_handleS* h, int n, double const* from, double const* to) {
  return guarded("qln_set_env_warp_array", -1, [&] { return qln::set_env_warp_array(h, n, from, to); });
}

}  // extern "C"
