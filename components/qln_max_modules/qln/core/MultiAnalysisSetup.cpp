// Writing the multi-analysis vectors from one slot counter, making their instances and the
// collector that feeds them, and the handle that serves their results.
#include "qln/core/MultiAnalysisSetup.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "libfft/SWindow.h"
#include "qln/core/CrossSetups.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/HandleQueries.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/SetupChecks.h"
#include "qln/foundations/QLNError.h"

// Turns the requested analyses into argument vectors, makes an engine instance from each and wraps
// them in one handle. planMultiAnalyses checks the parameters and writes the vectors, and
// initMultiAnalyses passes them to qlninit in a fixed order. A lone analysis becomes the handle's
// own instance; otherwise a collector instance takes that place and the analyses are attached as
// post-processors. The plan carries the slot indices from the vectors to the handle, whose setters
// write through them.
QLN_BEGIN_NAMESPACE

namespace {

constexpr unsigned kIcpsBufferSize = 512;
constexpr int kSpectrumContent = 4 | 8 | 16;  // amplitudes, phases, frequencies

[[noreturn]] void refuse(char const* text) { throw QLNError(text, eQLNError, -1); }

// "qln" ... "-W<window>" and the way the instance reads its input.
void addPrefix(AnaSyntCommonParams const& c, double oversamp, MultiAnalysisPlan const& plan, bool direct,
               ArgumentVector& a) {
  for (char const* w : {"qln", "-nmt", "-numC"}) a.add(w);
  a.addf("%d", c.mIcps.mNumChannels);
  a.addf("-M%d", plan.window);
  a.addf("-Np%d", c.mNp);
  a.addf("-R%d", plan.rate);
  a.add("-oversamp");
  a.addf("%f", oversamp);
  a.addf("-W%s", SWindow::getWindowName(c.mWindowType));
  // A lone analysis and the collector read their input with -Imem; analyses behind a collector get
  // -memfullfft in its place.
  a.add(direct ? "-Imem" : "-memfullfft");
}

// The envelope options with their slots, in the order the handle takes them.
struct EnvelopeSlots {
  // An index of -1 stands for a control that has no slot; later code tests for >= 0 before setting
  // up a warp.
  int f0Max = -1, lpcOrder = -1, rescale0 = -1, rescale1 = -1, warp = -1, rd = -1;
};

EnvelopeSlots addEnvelope(MA_EnvelopeParams const& ep, MeanEnv_Mode_E mode, bool trueEnvelope, ArgumentVector& a) {
  EnvelopeSlots s;
  addEnvelopeArgs(ep, mode, trueEnvelope, a, s.f0Max, s.lpcOrder, s.rescale0, s.rescale1, s.warp, s.rd);
  return s;
}

void planSpectrum(AnaSyntCommonParams const& c, SpectrumParams const& sp, MultiAnalysisPlan& plan) {
  ArgumentVector& a = plan.spectrum;
  if (c.mSynthesisTransform) a.add("-syntr");
  MA_EnvelopeParams const* const ep = sp.mEnvelope;
  if (ep) {
    a.add("-Afft");
    // Only types 0 and 2 can accompany a spectrum: type 0 carries its own value after "1t,", type
    // 2 the fixed 30. Any other type throws, which initMultiAnalyses turns into a stored message
    // and a null handle.
    if (ep->mEnvType == 0) a.addf("1t,%f", ep->mTEnvValue);
    else if (ep->mEnvType == 2)
      a.add("30");
    else
      refuse("envelope type is not suitable for SpectrumParams");
    EnvelopeSlots const s = addEnvelope(*ep, c.mMeanEnvMode, ep->mEnvType == 0, a);
    plan.f0MaxIdx = s.f0Max;
    plan.lpcOrderIdx = s.lpcOrder;
    plan.rescaleIdx0 = s.rescale0;
    plan.rescaleIdx1 = s.rescale1;
    plan.warpIdx = s.warp;
    plan.rdIdx = s.rd;
    a.add("-output_env");
  } else {
    a.add("-A");
  }
  a.add("-D1");
  addICPSArg(c.mIcps, a, kIcpsBufferSize);
  // Mode 3 writes no transposition options and leaves transMode empty, which planCollector tests
  // later. Modes 0 to 2 are written as they are, and any other, such as 5, becomes -1.
  if (c.mTranspositionMode != 3) {
    for (char const* w : {"-trans", "0"}) a.add(w);
    if (ep)
      for (char const* w : {"-transke", "0"}) a.add(w);
    a.add("-transmo");
    int const m = c.mTranspositionMode;
    plan.transMode = std::to_string(m >= 0 && m <= 2 ? m : -1);
    a.add(plan.transMode.c_str());
  }
  // Any one of the three conditions creates the noise error level slot, and it is created once
  // even when several hold.
  if (c.mShapeInvariance || sp.mVuf || c.mRemixMode != 0) {
    a.add("-vu_errlev");
    plan.vuErrLevIdx = a.addSlot();
    if (c.mShapeInvariance)
      for (char const* w : {"-shape", "1"}) a.add(w);
  }
  if (c.mRemixMode != 0) {
    a.add("-vu_remix");
    // With a synthesis transform the remix factors are the constants 1,1 and take no slot.
    // Otherwise they take two adjacent slots, sinusoids first, so a pair starting at 6 puts the
    // noise factor at 7.
    if (c.mSynthesisTransform) {
      a.add("1,1");
    } else {
      plan.sinRemixIdx = a.addSlotPair();
      plan.noiseRemixIdx = plan.sinRemixIdx + 1;
    }
    if (c.mRemixMode == 2)
      for (char const* w : {"-vu_res", "1"}) a.add(w);
  }
  a.add(sp.mTransients || c.mTransientRemix ? "-P1" : "-P0");
  // Remixing alone also turns on -P1 above, but its slots exist only without a synthesis
  // transform.
  if (c.mTransientRemix && !c.mSynthesisTransform) {
    addTransientRemixSlots(a, plan.tdAmpFacIdx, plan.tdRelaxIdx, plan.tdRelaxToIdx);
  }
  if (sp.mTransients) addTransientArgs(*sp.mTransients, a);
  // A voiced/unvoiced analysis takes precedence over a fixed frequency, and a negative mVufFreq
  // means that neither option is written.
  if (sp.mVuf) {
    a.add("-output_vuf");
    addVufArgs(*sp.mVuf, a);
  } else if (sp.mVufFreq >= 0.0) {
    a.add("-Vuf");
    a.addf("%f", sp.mVufFreq);
  }
  a.add("--data_frame");
}

void planEnvelope(AnaSyntCommonParams const& c, MA_EnvelopeParams const& ep, MultiAnalysisPlan& plan) {
  ArgumentVector& a = plan.envelope;
  static char const* const kTypes[] = {"-Atenv", "-Atenv_inv", "-Alpc", "-Alpc_inv"};
  // The type indexes kTypes directly, so the range test must come first. Types 0 and 1 are the
  // true envelope pair and carry a value of their own, while 2 and 3 are the LPC pair with the
  // fixed 30.
  if (ep.mEnvType < 0 || ep.mEnvType > 3) refuse("envelope type is not suitable for MA_EnvelopeParams");
  a.add(kTypes[ep.mEnvType]);
  if (ep.mEnvType <= 1) a.addf("1,%f", ep.mTEnvValue);
  else
    a.add("30");
  if (c.mSynthesisTransform) a.add("-syntr");
  EnvelopeSlots const s = addEnvelope(ep, c.mMeanEnvMode, ep.mEnvType <= 1, a);
  plan.filterF0MaxIdx = s.f0Max;
  plan.filterLpcOrderIdx = s.lpcOrder;
  plan.filterRescaleIdx0 = s.rescale0;
  plan.filterRescaleIdx1 = s.rescale1;
  plan.filterWarpIdx = s.warp;
  plan.filterRdIdx = s.rd;
  a.add("--data_frame");
}

std::string f0Text(F0Params const& f) {
  char const* const confidence = f.mConfidence ? ",C" : "";
  char text[512];
  // The histogram form leaves out the M, E and cgn values. snprintf cuts an overlong text at 511
  // characters instead of writing past the array.
  if (f.mHistogram != 0)
    std::snprintf(text, sizeof text, "fm%f,fM%f,F%f,sn%f,smooth%d,%s", f.mF0Min, f.mF0Max, f.mUpperFreq, f.mThreshold,
                  f.mSmooth, confidence);
  else
    std::snprintf(text, sizeof text, "fm%f,fM%f,F%f,sn%f,smooth%d,M%f,E%f,cgn%f%s", f.mF0Min, f.mF0Max, f.mUpperFreq,
                  f.mThreshold, f.mSmooth, f.mSpectralMatch, f.mEnvelopeWeight, f.mCentroidNorm, confidence);
  return text;
}

}  // namespace

MultiAnalysisPlan planMultiAnalyses(AnaSyntCommonParams const& c, double oversamp, SpectrumParams const* spectrum,
                                    TransDetectParams const* transients, F0Params const* f0, VufParams const* vuf,
                                    MA_EnvelopeParams const* envelope) {
  char const* const who = "initMultiAnalyses";
  setup_checks::checkChannels(who, c.mIcps.mNumChannels);
  setup_checks::checkWindow(who, "window length", c.mWindowSize);
  setup_checks::fftSizeFor(who, c.mWindowSize, c.mNp);
  setup_checks::checkRate(who, "sample rate", c.mSoundRate);
  // A rate of 0 means no resampling and a positive one is used as given, so only a negative rate
  // goes to the check.
  if (c.mProcessingRate < 0) setup_checks::checkRate(who, "processing rate", c.mProcessingRate);
  setup_checks::checkOversampling(who, oversamp);
  // Computed as double because the int product can overflow: 65536 * 48000 is 3145728000, above
  // INT32_MAX. The test also has to precede the conversions to int further down.
  if (c.mProcessingRate > 0 && static_cast<double>(c.mWindowSize) * c.mProcessingRate / c.mSoundRate > setup_checks::kMaxFftSize)
    setup_checks::checkWindow(who, "resampled window length", INT32_MAX);
  MultiAnalysisPlan plan;
  plan.analyses = (spectrum != nullptr) + (transients != nullptr) + (f0 != nullptr) + (vuf != nullptr) +
                  (envelope != nullptr);
  int const sr = c.mSoundRate, P = c.mProcessingRate;
  if (P != 0 && P != sr) {
    plan.resample = true;
    // Scales the sizes to the processing rate, neither below 10: a window of 2048 at 44100 Hz
    // becomes 1024 at 22050 Hz, and with an oversampling of 8 the resampler's block is 1024 / 8 =
    // 128.
    plan.resampleBlock = std::max(10, static_cast<int>(static_cast<double>(P) * c.mWindowSize / sr / oversamp));
    plan.window = std::max(10, static_cast<int>(static_cast<double>(c.mWindowSize) * P / sr));
    plan.rate = P;
  } else {
    plan.window = c.mWindowSize;
    plan.rate = sr;
  }
  bool const direct = plan.analyses == 1;
  // One slot counter across the vectors, so the collector's array addresses every slot.
  int next = 0;
  // Each vector must be closed with end before the next one starts, or two controls would share a
  // number. If the spectrum uses slots 0 to 3, the next vector's first slot is 4.
  auto start = [&](ArgumentVector& a) {
    addPrefix(c, oversamp, plan, direct, a);
    a.setNextSlot(next);
  };
  auto end = [&](ArgumentVector const& a) { next = a.slotsUsed(); };
  if (spectrum) {
    start(plan.spectrum);
    planSpectrum(c, *spectrum, plan);
    end(plan.spectrum);
  }
  if (transients) {
    ArgumentVector& a = plan.transients;
    start(a);
    a.add("-A");
    a.add(transients->mExtendedOutput ? "-OTE" : "-OT");
    addTransientArgs(*transients, a);
    a.add("--");
    end(a);
  }
  if (f0) {
    ArgumentVector& a = plan.f0;
    start(a);
    a.add("-Af0");
    a.add(f0Text(*f0).c_str());
    a.add("--");
    end(a);
  }
  if (vuf) {
    ArgumentVector& a = plan.vuf;
    start(a);
    for (char const* w : {"-A", "-OV", "-vu_errlev"}) a.add(w);
    plan.vufErrLevIdx = a.addSlot();
    addVufArgs(*vuf, a);
    a.add("--");
    end(a);
  }
  if (envelope) {
    start(plan.envelope);
    planEnvelope(c, *envelope, plan);
    end(plan.envelope);
  }
  // The final count covers the slots of all vectors; initMultiAnalyses sizes the collector's
  // real-time array by it.
  plan.slots = next;
  return plan;
}

void planCollector(AnaSyntCommonParams const& c, double oversamp, MultiAnalysisPlan const& plan, int frameContent,
                   ArgumentVector& a) {
  // Direct input is fixed here whatever plan.analyses says, and the transposition mode repeats the
  // one written for the spectrum, if any.
  addPrefix(c, oversamp, plan, true, a);
  a.add("-Araw");
  a.addf("%d", frameContent);
  if (!plan.transMode.empty()) {
    a.add("-transmo");
    a.add(plan.transMode.c_str());
  }
  a.add("--");
}

namespace {

// Ends an instance through shutdown() instead of delete, so an early return also shuts down the
// instances made so far. Code that hands an instance on must call release(), or it would be ended
// twice.
struct Shutdown {
  void operator()(P_handle* p) const { shutdown(p); }
};
using OwnedInstance = std::unique_ptr<P_handle, Shutdown>;

OwnedInstance makeInstance(ArgumentVector const& a) {
  P_handle* p = nullptr;
  // A nonzero result means failure and gives an empty owner, which the callers test.
  if (qlninit(a.argc(), a.argv(), &p, 0, 0, nullptr)) return nullptr;
  return OwnedInstance(p);
}

void identityWarp(QLNConfigInfo& h, int which, int rate) {
  // Two points mapped onto themselves leave every frequency where it is until a caller sets a
  // warp; at 48000 Hz, 0 goes to 0 and 48000 to 48000. The branch below is needed because the warp
  // is chosen by a template argument.
  double const identity[2] = {0.0, static_cast<double>(rate)};
  int const r = which == 0 ? h.setEnvWarpControlArray<0>(2, identity, identity)
                           : h.setEnvWarpControlArray<1>(2, identity, identity);
  if (r != 0) throw InternalError("initMultiAnalyses::the envelope warp control could not be set\n", -1);
}

// The spectrum's slot indices, which a single spectrum analysis and a collector both take.
void takeSpectrumSlots(QLNConfigInfo& h, MultiAnalysisPlan const& p) {
  h.mF0MaxIdx = p.f0MaxIdx;
  h.mLpcOrderIdx = p.lpcOrderIdx;
  h.mEnvRescaleIdx0 = p.rescaleIdx0;
  h.mEnvRescaleIdx1 = p.rescaleIdx1;
  h.mEnvRdIdx = p.rdIdx;
  h.mSinRemixIdx = p.sinRemixIdx;
  h.mNoiseRemixIdx = p.noiseRemixIdx;
  h.mVuErrLevIdx = p.vuErrLevIdx;
  h.mTdAmpFacIdx = p.tdAmpFacIdx;
  h.mTdRelaxIdx = p.tdRelaxIdx;
  h.mTdRelaxToIdx = p.tdRelaxToIdx;
}

void takeEnvelopeSlots(QLNConfigInfo& h, MultiAnalysisPlan const& p) {
  // The rd slot is left out, since mEnvRdIdx holds the spectrum's when a collector is used;
  // singleAnalysis sets it itself for a lone envelope.
  h.mFilterF0MaxIdx = p.filterF0MaxIdx;
  h.mFilterLpcOrderIdx = p.filterLpcOrderIdx;
  h.mFilterEnvRescaleIdx0 = p.filterRescaleIdx0;
  h.mFilterEnvRescaleIdx1 = p.filterRescaleIdx1;
}

// The handle of the one analysis made.
std::unique_ptr<QLNConfigInfo> singleAnalysis(OwnedInstance made[5], MultiAnalysisPlan const& plan) {
  static int const kKinds[5] = {2, 8, 32, 16, 4};  // spectrum, transients, f0, vuf, envelope
  // The search has no bound and relies on one entry being set. That holds because it runs only for
  // a plan of one analysis, after a failed instance would already have ended the call.
  int k = 0;
  while (!made[k]) ++k;
  std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(made[k].release(), kKinds[k]);
  if (k == 0) {
    takeSpectrumSlots(*h, plan);
    if (plan.warpIdx >= 0) {
      // The control is set up before the identity is written through it; the pair of -1 stands for
      // the envelope's absent warp.
      h->setEnvWarpRTCtrl(plan.warpIdx, 0, -1, -1);
      identityWarp(*h, 0, plan.rate);
    }
  } else if (k == 4) {
    takeEnvelopeSlots(*h, plan);
    h->mEnvRdIdx = plan.filterRdIdx;
    if (plan.filterWarpIdx >= 0) {
      h->setEnvWarpRTCtrl(-1, -1, plan.filterWarpIdx, 0);
      identityWarp(*h, 1, plan.rate);
    }
  } else if (k == 3) {
    h->mVufErrLevIdx = plan.vufErrLevIdx;
  }
  return h;
}

}  // namespace

QLNConfigInfo* initMultiAnalyses(AnaSyntCommonParams const& c, double oversamp, SpectrumParams const* spectrum,
                                 TransDetectParams const* transients, F0Params const* f0, VufParams const* vuf,
                                 MA_EnvelopeParams const* envelope, double poolsize) {
  // This refusal throws to the caller, unlike a refused plan, which gives null.
  if (poolsize > 0) throw QLNError("initMultiAnalyses::fixed pool_allocator not available", eQLNError, -1);
  MultiAnalysisPlan plan;
  try {
    // Planning comes before anything is made, so a refused parameter leaves no instance or
    // resampler behind.
    plan = planMultiAnalyses(c, oversamp, spectrum, transients, f0, vuf, envelope);
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
    return nullptr;
  }
  // The mute covers the whole process, and this function does not lift it again.
  setquiet(1);
  std::unique_ptr<QLNConfigInfo> resampler;
  if (plan.resample) {
    resampler.reset(initResample(c.mIcps.mNumChannels, plan.resampleBlock, c.mSoundRate, c.mProcessingRate, 50));
    if (!resampler) return nullptr;
  }
  // Made in this order; a failure shuts down what was made and releases the resampler.
  OwnedInstance made[5];
  // The kinds in singleAnalysis follow this order, but setPostProcessors below takes the envelope
  // third and f0 last, so a change here must be carried through to both.
  ArgumentVector const* const vectors[5] = {&plan.spectrum, &plan.transients, &plan.f0, &plan.vuf, &plan.envelope};
  for (int k = 0; k < 5; ++k) {
    // An empty vector means the analysis was not requested, since each requested one holds at
    // least the common prefix.
    if (vectors[k]->argc() == 0) continue;
    made[k] = makeInstance(*vectors[k]);
    if (!made[k]) return nullptr;
  }

  std::unique_ptr<QLNConfigInfo> h;
  if (plan.analyses == 1) {
    h = singleAnalysis(made, plan);
  } else {
    int content = 0;
    // The collector has to deliver the union of what the analyses read, so the bits come from the
    // finished instances and the collector is planned after them. A spectrum adds 4 | 8 | 16 = 28:
    // with a raw mode of 1 the content is 29.
    for (int k = 0; k < 5; ++k)
      if (made[k]) content |= static_cast<Globals*>(made[k].get())->mRawFftMode[0] | (k == 0 ? kSpectrumContent : 0);
    ArgumentVector collector;
    planCollector(c, oversamp, plan, content, collector);
    OwnedInstance own = makeInstance(collector);
    if (!own) return nullptr;
    // The added slots start as NaN, which keeps a slot that no setter has written distinct from
    // any real value, 0 included.
    own->mRtParams.resize(plan.slots, std::numeric_limits<double>::quiet_NaN());
    h = QLNConfigInfo::adopt(own.release(), 64);
    bool const warp = plan.warpIdx >= 0, filterWarp = plan.filterWarpIdx >= 0;
    if (warp || filterWarp) {
      // The positions count only the warps present: both together get 0 and 1, an envelope warp
      // alone gets 0, and a missing one gets -1.
      h->setEnvWarpRTCtrl(plan.warpIdx, warp ? 0 : -1, plan.filterWarpIdx, filterWarp ? (warp ? 1 : 0) : -1);
      if (warp) identityWarp(*h, 0, plan.rate);
      if (filterWarp) identityWarp(*h, 1, plan.rate);
    }
    // The post-processors belong to the handle from here on, whatever the merge finds.
    h->setPostProcessors(made[0].release(), made[1].release(), made[4].release(), made[3].release(),
                         made[2].release());
    takeSpectrumSlots(*h, plan);
    takeEnvelopeSlots(*h, plan);
    h->mVufErrLevIdx = plan.vufErrLevIdx;
  }
  // Handed over last, so that until here the local owner releases the resampler on an early
  // return.
  if (resampler) h->mPreProcessor = resampler.release();
  return h.release();
}

QLN_END_NAMESPACE
