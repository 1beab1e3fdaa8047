// The argument vectors of cross-synthesis, source-filter processing and pure resampling,
// and the handles made from them.
#include "qln/core/CrossSetups.h"

#include <algorithm>
#include <memory>

#include "qln/core/EngineInterface.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/SetupChecks.h"
#include "qln/core/qln_ranges.h"

// Turns the parameters of three kinds of set-up into a command line for qlninit and wraps the
// resulting instance in a handle. Each plan function writes the vector; the matching init function
// passes it to makeInstance, lets a QLNConfigInfo adopt the instance and returns the handle to the
// caller. Values written as @n@ are real-time slots: the text names a slot number and the value
// follows through setSlot. The numbers in the vector and those stored in the handle must therefore
// agree, and slots are filled after the instance exists.
QLN_BEGIN_NAMESPACE

namespace {

// Both windows go through one FFT, so the longer one decides its size. The cross-synthesis and
// source-filter plans call this before they write any argument.
void checkCommon(char const* who, int channels, int window0, int window1, int fftOversampling, int rate,
                 double oversamp) {
  using namespace setup_checks;
  checkChannels(who, channels);
  checkWindow(who, "first window length", window0);
  checkWindow(who, "second window length", window1);
  // The size is dropped here, the call standing for its check; planCrossX computes it again for
  // its -N argument, while planSourceFilter passes the oversampling itself as -Np.
  fftSizeFor(who, std::max(window0, window1), fftOversampling);
  checkRate(who, "sample rate", rate);
  checkOversampling(who, oversamp);
}

// As the setters take it: a true envelope's f0 maximum up to a quarter of the rate.
void checkF0Max(char const* who, char const* what, double f0, bool trueEnvelope, int rate) {
  setup_checks::checkFinite(who, what, f0);
  // The upper limit depends on the rate and holds for a true envelope alone; otherwise f0 has to
  // be finite and nothing more.
  if (trueEnvelope) setup_checks::checkAtMost(who, what, f0, QLN_F0MAX_RATE_SHARE * rate, "a quarter of the rate");
}

// "@a@::@b@" for two slots, "@a@" for the first only, "::@b@" for the second only.
void addPairOfSlots(ArgumentVector& args, char const* flag, int first, int second) {
  // An index of -1 means no slot was taken. With neither slot the flag is left out too, so it
  // never stands without a value.
  if (first < 0 && second < 0) return;
  args.add(flag);
  if (first >= 0 && second >= 0)
    args.addf("@%d@::@%d@", first, second);
  else if (first >= 0)
    args.addf("@%d@", first);
  else
    args.addf("::@%d@", second);
}

// qlninit returns true on failure, having stored the reason, and that becomes null here. The delay
// it reports is not passed on.
P_handle* makeInstance(ArgumentVector const& args, int outBufferFrames, int prerollFrames) {
  P_handle* instance = nullptr;
  int delay = 0;
  if (qlninit(args.argc(), args.argv(), &instance, outBufferFrames, prerollFrames, &delay)) return nullptr;
  return instance;
}

}  // namespace

ArgumentVector planCrossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                          double x0, double x1, double y0, double y1, double q, double phaseSync, int switches) {
  char const* const who = "init_crossX";
  checkCommon(who, channels, window0, window1, fftOversampling, rate, oversamp);
  // The two arrays run in parallel, so a refusal names the weight that is out of range.
  double const values[] = {x0, x1, y0, y1, q};
  char const* const names[] = {"x0", "x1", "y0", "y1", "q"};
  for (int k = 0; k < 5; ++k)
    setup_checks::checkWithin(who, names[k], values[k], -QLN_CROSS_WEIGHT_MAX, QLN_CROSS_WEIGHT_MAX);
  setup_checks::checkFinite(who, "phase synchronisation", phaseSync);
  ArgumentVector a;
  // The five weights take slots 0 to 4 as fixed text; the exponent gets slot 5 further down.
  // init_crossX counts on exactly this numbering.
  for (char const* w : {"qln", "-quiet", "-A", "-a", "-Z", "-nmt", "-Imem", "-imem", "-Gcross", "@0,1,2,3,4@", "-numC"})
    a.add(w);
  a.addf("%d", channels);
  a.add("-oversamp");
  a.addf("%f", oversamp);
  a.addf("-M%d", window0);
  a.addf("-m%d", window1);
  a.addf("-N%d", setup_checks::fftSizeFor(who, std::max(window0, window1), fftOversampling));
  // Bits 0 and 1 each turn this pair of arguments on, and bit 1 picks the mode: switches 1 gives
  // -P0, 2 and 3 give -P1. With both clear, phaseSync is checked but unused.
  if (switches & 3) {
    a.addf("-P%d", (switches & 2) / 2);
    a.add("-cross_ps");
    // Out-of-range values are clamped rather than refused, 0.8 becoming 0.5. The finite check
    // above has to come first, since clamp would let a NaN through.
    a.addf("%f", std::clamp(phaseSync, 0.0, 0.5));
  }
  a.addf("-R%d", rate);
  a.addf("-X%f", x0);
  a.addf("-x%f", x1);
  a.addf("-Y%f", y0);
  a.addf("-y%f", y1);
  a.addf("-q%f", q);
  a.add("-cross_exp");
  a.add("@5@");
  a.add("--");
  return a;
}

QLNConfigInfo* init_crossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                           double x0, double x1, double y0, double y1, double q, double crossExp, int outBufferFrames,
                           double phaseSync, int switches) {
  // Checked here because planCrossX never receives the exponent: its vector holds just the slot
  // @5@.
  setup_checks::checkWithin("init_crossX", "cross exponent", crossExp, -QLN_CROSS_WEIGHT_MAX, QLN_CROSS_EXP_MAX);
  ArgumentVector const args =
      planCrossX(channels, window0, window1, fftOversampling, rate, oversamp, x0, x1, y0, y1, q, phaseSync, switches);
  // Bit 2 of switches asks for a pre-roll, in which qlninit runs the chain on silence until 10
  // output frames are ready or the chain stalls. Reaching the end of input there yields null.
  P_handle* const instance = makeInstance(args, outBufferFrames, (switches & 4) ? 10 : 0);
  if (!instance) return nullptr;
  // The unique_ptr keeps the handle until release, so an exception while the slots are set
  // destroys it.
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
  h->mHasTransposition = h->mHasKeepEnvelope = false;
  // The order is the slot numbering of planCrossX; reordering one without the other would swap
  // parameters silently.
  double const initial[6] = {x0, x1, y0, y1, q, crossExp};
  for (int k = 0; k < 6; ++k) {
    h->mCrossIdx[k] = k;
    h->setSlot(k, initial[k]);
  }
  return h.release();
}

// Slots are taken as needed, so their numbers depend on the options. With a true-envelope source
// and an LPC filter, the source f0 maximum gets 0, the filter's LPC order 1, the filter's rescale
// factors 2 and 3 and the source's 4 and 5. A null source leaves its four indices at -1.
SourceFilterPlan planSourceFilter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                  double oversamp, FilterFeatureSelectorE selector, SourceRescalingParams const* source,
                                  EnvelopeParams const& filter) {
  char const* const who = "init_source_filter";
  checkCommon(who, channels, sourceWindow, filterWindow, fftOversampling, rate, oversamp);
  if (source) {
    checkF0Max(who, "source f0 maximum", source->mF0Max, source->mTrueEnvelope != 0, rate);
    setup_checks::checkFinite(who, "source true-envelope value", source->mTEnvValue);
  }
  checkF0Max(who, "filter f0 maximum", filter.mF0Max, filter.mTrueEnvelope != 0, rate);
  setup_checks::checkFinite(who, "filter true-envelope value", filter.mTEnvValue);
  SourceFilterPlan plan;
  ArgumentVector& a = plan.args;
  for (char const* w : {"qln", "-quiet", "-Z", "-nmt", "-Imem", "-imem", "-Pn", "-pn", "-numC"}) a.add(w);
  a.addf("%d", channels);
  a.addf("-M%d", sourceWindow);
  a.addf("-m%d", filterWindow);
  a.addf("-Np%d", fftOversampling);
  a.addf("-R%d", rate);
  a.add("-oversamp");
  a.addf("%f", oversamp);
  a.add("-Afft");
  if (source) {
    if (source->mTrueEnvelope) {
      a.addf("1t,%f", source->mTEnvValue);
      plan.f0MaxIdx = a.takeSlot();
    } else {
      plan.lpcOrderIdx = a.takeSlot();
    }
  }
  if (filter.mTrueEnvelope) {
    a.add("-atenv");
    a.addf("1,%f", filter.mTEnvValue);
    plan.filterF0MaxIdx = a.takeSlot();
  } else {
    a.add("-alpc");
    plan.filterLpcOrderIdx = a.takeSlot();
  }
  // Each envelope took either an f0 or an order slot, so a flag may carry one side, both or be
  // absent.
  addPairOfSlots(a, "-envf0max", plan.f0MaxIdx, plan.filterF0MaxIdx);
  addPairOfSlots(a, "-lpcorder", plan.lpcOrderIdx, plan.filterLpcOrderIdx);
  // Any selector other than 0 and 1 gives -Gmul.
  a.add(selector == 0 ? "-Gamul" : selector == 1 ? "-Gpmul" : "-Gmul");
  a.add("-envscal");
  // Read before the four takeSlot calls, as the text below assumes they return c, c + 1 and so on.
  // The filter's factors take the first two with or without a source, yet the source's are written
  // first: with c = 2 the value is @4@,@5@::@2@,@3@.
  int const c = a.slotsUsed();
  plan.filterRescaleIdx0 = a.takeSlot();
  plan.filterRescaleIdx1 = a.takeSlot();
  if (source) {
    plan.rescaleIdx0 = a.takeSlot();
    plan.rescaleIdx1 = a.takeSlot();
    a.addf("@%d@,@%d@::@%d@,@%d@", c + 2, c + 3, c, c + 1);
  } else {
    a.addf("::@%d@,@%d@", c, c + 1);
  }
  a.add("--");
  return plan;
}

QLNConfigInfo* init_source_filter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                  double oversamp, FilterFeatureSelectorE selector, SourceRescalingParams const* source,
                                  EnvelopeParams const& filter, RescalingFactors const* factors, int outBufferFrames,
                                  bool preroll) {
  // The setters' range: the two envelopes' factors add up.
  auto checkFactor = [](char const* what, double v) {
    setup_checks::checkWithin("init_source_filter", what, v, QLN_SF_ENVSCALE_MIN, QLN_SF_ENVSCALE_MAX);
  };
  if (source) {
    checkFactor("source rescale factor", source->mRescale0);
    checkFactor("source rescale factor", source->mRescale1);
  }
  if (factors) {
    checkFactor("filter rescale factor", factors->mRescale0);
    checkFactor("filter rescale factor", factors->mRescale1);
  }
  SourceFilterPlan const plan =
      planSourceFilter(channels, sourceWindow, filterWindow, fftOversampling, rate, oversamp, selector, source, filter);
  P_handle* const instance = makeInstance(plan.args, outBufferFrames, preroll ? 10 : 0);
  if (!instance) return nullptr;
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
  h->mHasTransposition = h->mHasKeepEnvelope = false;
  h->mSourceFilter = true;
  h->mF0MaxIdx = plan.f0MaxIdx;
  h->mFilterF0MaxIdx = plan.filterF0MaxIdx;
  h->mLpcOrderIdx = plan.lpcOrderIdx;
  h->mFilterLpcOrderIdx = plan.filterLpcOrderIdx;
  h->mEnvRescaleIdx0 = plan.rescaleIdx0;
  h->mEnvRescaleIdx1 = plan.rescaleIdx1;
  h->mFilterEnvRescaleIdx0 = plan.filterRescaleIdx0;
  h->mFilterEnvRescaleIdx1 = plan.filterRescaleIdx1;
  if (source) {
    // The plan took one of these two slots, so setSlot gets -1 for the other; the filter's pair
    // below works the same way.
    h->setSlot(plan.f0MaxIdx, source->mF0Max);
    h->setSlot(plan.lpcOrderIdx, source->mLpcOrder);
    h->setSlot(plan.rescaleIdx0, source->mRescale0);
    h->setSlot(plan.rescaleIdx1, source->mRescale1);
  }
  h->setSlot(plan.filterF0MaxIdx, filter.mF0Max);
  h->setSlot(plan.filterLpcOrderIdx, filter.mLpcOrder);
  // Without factors the filter's rescaling starts at 1.0, and its slots exist all the same.
  h->setSlot(plan.filterRescaleIdx0, factors ? factors->mRescale0 : 1.0);
  h->setSlot(plan.filterRescaleIdx1, factors ? factors->mRescale1 : 1.0);
  return h.release();
}

ArgumentVector planResample(int channels, int blockFrames, int inRate, int outRate, int resS) {
  ArgumentVector a;
  a.add("qln");
  a.addf("-M%d", blockFrames);
  a.add("-nmt");
  a.addf("-H%d", outRate);
  a.add("-resS");
  a.addf("%d", resS);
  a.add("-Imem");
  a.add("-numC");
  a.addf("%d", channels);
  a.add("-quiet");
  a.addf("-R%d", inRate);
  a.add("--");
  return a;
}

// blockFrames is both the -M length and the output block size. There are no real-time slots to
// fill and no pre-roll. When qlninit makes the output buffer it refuses fewer than 1 frame or more
// than 4194304 samples, which is 2097152 frames for two channels.
QLNConfigInfo* initResample(int channels, int blockFrames, int inRate, int outRate, int resS) {
  P_handle* const instance = makeInstance(planResample(channels, blockFrames, inRate, outRate, resS), blockFrames, 0);
  if (!instance) return nullptr;
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
  h->mHasTransposition = h->mHasKeepEnvelope = false;
  return h.release();
}

QLN_END_NAMESPACE
