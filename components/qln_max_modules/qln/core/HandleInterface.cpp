// The namespace functions of the handle interface; the C functions wrap them in the
// floating-point guard and the catch-all.
#include "qln/core/HandleInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/InterfaceGuard.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RangeCovering.h"
#include "qln/core/RecordReaders.h"

// Turns calls on an opaque handle into work on the QLNConfigInfo that info() finds behind it.
// Setters that check a value do so before their first write, through helpers that store an error
// text and return false, so a refused call leaves the handle's values as they were. Transposition
// and stretch go into pending fields with mRtPending raised, and coverPending then grows the pools
// for them until cover_range hands that task to the host. The remaining controls go through
// setSlot or the warp-array call. Output is read from the handle's own instance or from a
// post-processor picked by recordSource.
QLN_BEGIN_NAMESPACE

using interface_guard::info;

namespace {

using PostKind = QLNConfigInfo::PostKind;

// The instance that serves records of a post-processor kind: the post-processor's, none
// (null) when the handle has post-processors but none of that kind, else the handle's own.
P_handle* recordSource(QLNConfigInfo& c, PostKind kind) {
  if (c.mPostProcessors.empty()) return c.mInstance;
  int const i = c.mPostIndex[kind];
  // A negative or too large index means that no post-processor serves this kind. The null returned
  // then makes routedRecords give 0 rather than fall back to the handle's own instance.
  return i < 0 || i >= static_cast<int>(c.mPostProcessors.size()) ? nullptr : c.mPostProcessors[i].mInstance;
}

template <class T>
int ownRecords(QLN_handleS* h, T* out, int n) {
  if (!h || !out || n <= 0) return 0;
  // The four-argument getOutput works on an engine instance; the three-argument overloads further
  // down take the handle and end up here.
  return QLN_NAMESPACE::getOutput(info(h)->mInstance, out, n, nullptr);
}

template <class T>
int routedRecords(QLN_handleS* h, T* out, int n, PostKind kind) {
  if (!h || !out || n <= 0) return 0;
  P_handle* const source = recordSource(*info(h), kind);
  return source ? QLN_NAMESPACE::getOutput(source, out, n, nullptr) : 0;
}

}  // namespace

int getDelay(QLN_handleS* h) { return h ? info(h)->getDelay() : 0; }

int getMaxDelay(QLN_handleS* h, double transposition) { return h ? info(h)->getMaxDelay(transposition) : 0; }

// The ring holds the samples of all channels together, so its size is divided by the channel count
// to give frames: 8192 samples with 2 channels give 4096. The lower bound of 1 avoids a division
// by zero when no channel is set. The result is -1 for a null handle, a handle without an
// instance, an input other than 0 or 1, and an inactive input.
int getWindowSize(QLN_handleS* h, int input) {
  P_handle const* const g = h ? info(h)->mInstance : nullptr;
  if (!g || input < 0 || input > 1 || !g->mInputActive[input]) return -1;
  return static_cast<int>(g->mInputRing[input].size()) / std::max(1, g->mNumChannels);
}

int getOBufSize(QLN_handleS* h) { return h ? info(h)->getOBufLevel() : 0; }

// Destroys the configuration behind the handle; h must not be passed to any function of this
// interface afterwards.
void deinit(QLN_handleS* h) { delete info(h); }

void reset(QLN_handleS* h) {
  if (h) info(h)->reset();
}

namespace {

// The result is false in every case, so a check can store the text and hand back its verdict in
// one return statement.
bool refused(char const* who, char const* what, double value, char const* range) {
  char text[200];
  std::snprintf(text, sizeof text, "%s: %s %g is outside %s; the handle keeps its value", who, what, value, range);
  setErrorMessage(text);
  return false;
}

// A handle made without this kind of transposition gets false for any value, but 0 cents passes
// without a message because it asks for nothing. Otherwise both limits are included, and a NaN is
// refused too, since its comparison with the maximum is false.
bool acceptedTransposition(bool made, char const* who, char const* kind, double cents) {
  if (!made) {
    if (cents == 0.0) return false;  // what such a handle does anyway
    char text[200];
    std::snprintf(text, sizeof text, "%s: the handle was made without %s; %g cents are ignored", who, kind, cents);
    setErrorMessage(text);
    return false;
  }
  return std::fabs(cents) <= QLN_TRANSPOSE_MAX_CENTS || refused(who, "transposition", cents, "-4800 .. 4800 cents");
}

// A non-finite value would reach every frame analysed after it: all values or none.
bool allFinite(char const* who, std::initializer_list<double> values) {
  for (double v : values) {
    if (std::isfinite(v)) continue;
    char text[200];
    std::snprintf(text, sizeof text, "%s: the value %g is not finite; the handle keeps its values", who, v);
    setErrorMessage(text);
    return false;
  }
  return true;
}

// Both bounds belong to the range. The first value outside it ends the loop and is the one named
// in the message; a NaN counts as outside because both comparisons fail.
bool allWithin(char const* who, char const* what, double lo, double hi, std::initializer_list<double> values) {
  for (double v : values) {
    if (v >= lo && v <= hi) continue;
    char range[64];
    std::snprintf(range, sizeof range, "%g .. %g", lo, hi);
    return refused(who, what, v, range);
  }
  return true;
}

// A source-filter handle's source and filter factors share a range of their own; an analysis
// handle's scale an envelope that is only output as data.
bool acceptedEnvelopeFactors(QLNConfigInfo const& c, char const* who, double a, double b) {
  if (!allFinite(who, {a, b})) return false;
  // Tested first, so a source-filter handle gets its own range whatever its filter slot index is.
  // Of the other handles, those with a filter envelope slot take any finite factor and the rest
  // are held to the general range.
  if (c.mSourceFilter)
    return allWithin(who, "envelope factor", QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX, {a, b});
  return c.mFilterEnvRescaleIdx0 >= 0 ||
         allWithin(who, "envelope factor", QLN_ENVSCALE_MIN, QLN_ENVSCALE_MAX, {a, b});
}

// Up to a quarter of the instance's rate; lower values, down to 0 and below, are served by
// the analysis's lowest f0.
bool acceptedF0Max(QLNConfigInfo const& c, char const* who, double f0) {
  if (!allFinite(who, {f0})) return false;
  double const rate = c.mInstance ? c.mInstance->mSampleRateIn : 0.0;
  // Without a known positive rate there is no limit to compare with, so any finite value passes.
  // At 48000 Hz the limit is 12000: 12000 is accepted and 12001 refused.
  if (!(rate > 0.0) || f0 <= QLN_F0MAX_RATE_SHARE * rate) return true;
  char text[200];
  std::snprintf(text, sizeof text, "%s: f0 maximum %g is above %g (a quarter of the rate); the handle keeps its value",
                who, f0, QLN_F0MAX_RATE_SHARE * rate);
  setErrorMessage(text);
  return false;
}

bool acceptedLevels(char const* who, std::initializer_list<double> levels) {
  return allFinite(who, levels) && allWithin(who, "level", -QLN_REMIX_LEVEL_MAX, QLN_REMIX_LEVEL_MAX, levels);
}

// The pools grow, in the setter's thread, for the pair of stretch and transposition that the
// pending values make, when no earlier cover made them for it; not once the host covers its
// range itself, since a pair it sets one value at a time passes through pairs it never plays.
void coverPending(QLNConfigInfo& c) {
  if (c.mHostCovers.load(std::memory_order_relaxed)) return;
  // The two transpositions add up: 1200 cents plain and -200 envelope-keeping are covered as 1000.
  // Lower and upper ends are equal because only this one pair is needed.
  double const cents = c.mPendingTranspose + c.mPendingKeepEnvTranspose;
  coverRange(c, CoveredRange{c.mPendingStretch, c.mPendingStretch, cents, cents});
}

}  // namespace

// Gives 0 when coverRange reports the whole range covered, 1 when it does not, and -1 for a null
// handle or a refused value. The ends may come in either order, as they are sorted before use.
int cover_range(QLN_handleS* h, double stretchMin, double stretchMax, double centsMin, double centsMax) {
  if (!h) return -1;
  char const* who = "qln_cover_range";
  if (!allFinite(who, {stretchMin, stretchMax, centsMin, centsMax})) return -1;
  for (double s : {stretchMin, stretchMax})
    if (!(s >= QLN_STRETCH_MIN && s <= QLN_STRETCH_MAX)) return refused(who, "stretch", s, "0.01 .. 100") - 1;
  for (double c : {centsMin, centsMax})
    if (!(std::fabs(c) <= QLN_TRANSPOSE_MAX_CENTS)) return refused(who, "transposition", c, "-4800 .. 4800 cents") - 1;
  // Set only after all four values have passed, so a refused call leaves the setters covering
  // their own pairs. It stays set even when the result is 1.
  info(h)->mHostCovers.store(true, std::memory_order_relaxed);
  bool const whole = coverRange(*info(h), CoveredRange{std::min(stretchMin, stretchMax), std::max(stretchMin, stretchMax),
                                                       std::min(centsMin, centsMax), std::max(centsMin, centsMax)});
  return whole ? 0 : 1;
}

void set_transpose(QLN_handleS* h, double cents) {
  if (!h || !acceptedTransposition(info(h)->mHasTransposition, "qln_set_transpose", "transposition", cents)) return;
  info(h)->mPendingTranspose = cents;
  info(h)->mRtPending = true;
  // Has to follow the store above, because coverPending reads the pending fields and would
  // otherwise cover the previous value.
  coverPending(*info(h));
}

void set_transpose_keepenv(QLN_handleS* h, double cents) {
  // Without its envelope part the engine would take it as a plain transposition it does not
  // compensate.
  if (!h || !acceptedTransposition(info(h)->mHasKeepEnvelope, "qln_set_transpose_keepenv",
                                   "envelope-keeping transposition", cents))
    return;
  info(h)->mPendingKeepEnvTranspose = cents;
  info(h)->mRtPending = true;
  coverPending(*info(h));
}

void set_stretch(QLN_handleS* h, double factor) {
  if (!h) return;
  // Written as a negated test so that a NaN, for which both comparisons are false, is refused as
  // well.
  if (!(factor >= QLN_STRETCH_MIN && factor <= QLN_STRETCH_MAX)) {
    refused("qln_set_stretch", "stretch", factor, "0.01 .. 100");
    return;
  }
  info(h)->mPendingStretch = factor;
  info(h)->mRtPending = true;
  coverPending(*info(h));
}

int set_env_warp_array(QLN_handleS* h, int n, double const* from, double const* to) {
  return h ? info(h)->setEnvWarpControlArray<0>(n, from, to) : -1;
}

void set_env_rescale(QLN_handleS* h, double a, double b) {
  // Both factors are checked before either slot is written, so one bad factor keeps the old pair
  // whole.
  if (!h || !acceptedEnvelopeFactors(*info(h), "qln_set_env_rescale", a, b)) return;
  info(h)->setSlot(info(h)->mEnvRescaleIdx0, a);
  info(h)->setSlot(info(h)->mEnvRescaleIdx1, b);
}

void set_filter_env_rescale(QLN_handleS* h, double a, double b) {
  if (!h || !acceptedEnvelopeFactors(*info(h), "qln_set_filter_env_rescale", a, b)) return;
  info(h)->setSlot(info(h)->mFilterEnvRescaleIdx0, a);
  info(h)->setSlot(info(h)->mFilterEnvRescaleIdx1, b);
}

void set_f0max(QLN_handleS* h, double f0) {
  if (h && acceptedF0Max(*info(h), "qln_set_f0max", f0)) info(h)->setSlot(info(h)->mF0MaxIdx, f0);
}

void set_tenv_filter_f0max(QLN_handleS* h, double f0) {
  if (h && acceptedF0Max(*info(h), "qln_set_tenv_filter_f0max", f0)) info(h)->setSlot(info(h)->mFilterF0MaxIdx, f0);
}

void set_lpcorder(QLN_handleS* h, int order) {
  if (h) info(h)->setSlot(info(h)->mLpcOrderIdx, order);
}

void set_lpc_filter_order(QLN_handleS* h, int order) {
  if (h) info(h)->setSlot(info(h)->mFilterLpcOrderIdx, order);
}

void setSNReMixVal(QLN_handleS* h, double sinLevel, double noiseLevel, double errLevel) {
  if (!h) return;
  // The error level needs its own finite test because the clamp below would pass a NaN through and
  // turn an infinity into 0 or 1 unnoticed.
  if (!allFinite("qln_setSNReMixVal", {errLevel}) || !acceptedLevels("qln_setSNReMixVal", {sinLevel, noiseLevel}))
    return;
  QLNConfigInfo& c = *info(h);
  c.setSlot(c.mSinRemixIdx, sinLevel);
  c.setSlot(c.mNoiseRemixIdx, noiseLevel);
  // Unlike the two levels, which are refused when out of range, the error level is pulled into 0
  // to 1: 1.3 is stored as 1.
  c.setSlot(c.mVuErrLevIdx, std::clamp(errLevel, 0.0, 1.0));
}

void setTrReMixVal(QLN_handleS* h, double level, double relax, double relaxTo) {
  if (!h) return;
  // The relax value only has to be finite; the two levels must also lie within the remix range,
  // which is symmetric about 0 and so admits negative levels.
  if (!allFinite("qln_setTrReMixVal", {relax}) || !acceptedLevels("qln_setTrReMixVal", {level, relaxTo})) return;
  QLNConfigInfo& c = *info(h);
  c.setSlot(c.mTdAmpFacIdx, level);
  c.setSlot(c.mTdRelaxIdx, relax);
  c.setSlot(c.mTdRelaxToIdx, relaxTo);
}

int process(QLN_handleS* h, float const* in, int frames) { return h ? info(h)->process(in, frames) : -1; }

int finish(QLN_handleS* h, int unused) { return h ? info(h)->processToEof(unused) : -1; }

namespace {
template <class IN>
int processFrameOf(QLN_handleS* h, IN const* in, int frames, double time) {
  if (!h) return -1;
  try {
    return info(h)->processFrame(in, frames, time);
  } catch (...) {
    return -1;
  }
}
}  // namespace

int process_frame(QLN_handleS* h, float const* in, int frames, double time) {
  return processFrameOf(h, in, frames, time);
}

int process_frame(QLN_handleS* h, short const* in, int frames, double time) {
  return processFrameOf(h, in, frames, time);
}

int getOutput(QLN_handleS* h, float* out, int n) {
  if (!h || !out) return 0;
  return QLN_NAMESPACE::getOutput<float>(info(h)->mInstance, out, n, nullptr);
}

int getOutput(QLN_handleS* h, short* out, int n) {
  if (!h || !out) return 0;
  return QLN_NAMESPACE::getOutput<short>(info(h)->mInstance, out, n, nullptr);
}

int getOutput(QLN_handleS* h, ComplexSpecInfo* out, int n) { return ownRecords(h, out, n); }
int getOutput(QLN_handleS* h, AmPhFrSpecInfo* out, int n) { return ownRecords(h, out, n); }
int getOutput(QLN_handleS* h, FormantInfo* out, int n) { return ownRecords(h, out, n); }
int getOutput(QLN_handleS* h, TransientInfo* out, int n) { return routedRecords(h, out, n, QLNConfigInfo::ePostTransients); }
// Both transient record types are routed by the same kind, so they come from the same
// post-processor.
int getOutput(QLN_handleS* h, ExtendedTransientInfo* out, int n) {
  return routedRecords(h, out, n, QLNConfigInfo::ePostTransients);
}
int getOutput(QLN_handleS* h, F0Info* out, int n) { return routedRecords(h, out, n, QLNConfigInfo::ePostF0); }
int getOutput(QLN_handleS* h, VufInfo* out, int n) { return routedRecords(h, out, n, QLNConfigInfo::ePostVuf); }

QLN_END_NAMESPACE
