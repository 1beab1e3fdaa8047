// Writing the phase-synchronised transformation's vector step by step, and making its handle.
#include "qln/core/CfTransformSetup.h"

#include <exception>
#include <memory>
#include <string>

#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/SetupChecks.h"
#include "qln/foundations/QLNError.h"

// Translates feature flags and numeric settings into engine words and makes a transformation
// handle from them. planCfTransform() checks the values, writes the words and notes in the plan
// which slot number each real-time control received. init_cf_transform() gives the words to
// qlninit() and lets takePlanSlots() pass the plan to the adopted handle. Slot numbers follow the
// order of writing, so moving a block that adds a slot renumbers the ones after it.
QLN_BEGIN_NAMESPACE

namespace {

constexpr unsigned kIcpsBufferSize = 512;
constexpr char const* kWho = "init_cf_transform";

}  // namespace

TransformPlan planCfTransform(ICPSParams const& icps, int M, int fftOver, int sr, int procSr, double resM,
                              OSControlParams const& os, int flags, Transposition_Mode_E mode) {
  setup_checks::checkChannels(kWho, icps.mNumChannels);
  setup_checks::checkWindow(kWho, "window length", M);
  int const N = setup_checks::fftSizeFor(kWho, M, fftOver);
  setup_checks::checkRate(kWho, "sample rate", sr);
  setup_checks::checkOversampling(kWho, os.mOversamp);
  // resM is written only with a transposition, so without that flag a non-finite value does no
  // harm and is not refused.
  if (flags & eCfTransposition) setup_checks::checkFinite(kWho, "largest transposition", resM);

  TransformPlan plan;
  plan.window = M;
  plan.rate = sr;
  ArgumentVector& a = plan.args;
  // eCfKeepEnvelope counts only together with eCfTransposition: alone it still gives the plain
  // "-A", while eCfEnvScaling asks for "-Afft" by itself.
  bool const envelope = (flags & eCfEnvScaling) || ((flags & eCfKeepEnvelope) && (flags & eCfTransposition));
  a.add("qln");
  if (envelope) {
    a.add("-Afft");
    if (flags & eCfLpcEnvelope) {
      for (char const* w : {"20", "-lpcorder"}) a.add(w);
      plan.lpcOrderIdx = a.addSlot();
    } else {
      for (char const* w : {"1t", "-envf0max"}) a.add(w);
      plan.f0MaxIdx = a.addSlot();
    }
    if (flags & eCfEnvPreserve)
      for (char const* w : {"-envp", "1"}) a.add(w);
  } else {
    a.add("-A");
  }
  for (char const* w : {"-resS", "50", "-Z", "-Imem", "-nmt", "-quiet", "-numC"}) a.add(w);
  a.addf("%d", icps.mNumChannels);
  a.add("-oversamp");
  a.addf("%f/%f,,%f", os.mOversamp, os.mOversampStartup, os.mSyntSkip);
  for (char const* w : {"-synsub", "4"}) a.add(w);
  a.addf("-M%d", M);
  a.addf("-N%d", N);
  a.addf("-P%1d", (flags & (eCfPhaseMode1 | eCfTransients)) ? 1 : 0);
  a.add("-D1");
  // With a single channel the flag is dropped and no error is raised.
  if ((flags & eCfIcps) && icps.mNumChannels >= 2) {
    a.add("-icps");
    a.add(icpsText(icps.mChannels, kIcpsBufferSize, "qln_cf_transform::interchannel string storage exhausted\n").c_str());
  }
  a.addf("-R%d", sr);
  // With sr 44100, a procSr of 0 or 44100 writes nothing, and 48000 writes "-H48000".
  if (procSr > 0 && procSr != sr) a.addf("-H%d", procSr);
  if (flags & eCfTransposition) {
    a.add("-resM");
    a.addf("%f", resM);
    for (char const* w : {"-trans", "0"}) a.add(w);
    if (flags & eCfKeepEnvelope)
      for (char const* w : {"-transke", "0", "-envmo", "513"}) a.add(w);
    a.add("-transmo");
    a.addf("%d", static_cast<int>(mode));
  }
  if (flags & eCfShape)
    for (char const* w : {"-shape", "1", "-Vuf", "-4", "-tr_filt", "50", "-sh_ovmod", "1"}) a.add(w);
  if (flags & eCfRemix) {
    a.add("-vu_remix");
    // One word carries both slots. If the envelope analysis took slot 0, this writes "@1@,@2@":
    // the sinusoid index is 1, the noise index 2, and the error level below gets 3.
    plan.sinRemixIdx = a.addSlotPair();
    plan.noiseRemixIdx = plan.sinRemixIdx + 1;
    if (flags & eCfRemixResidual)
      for (char const* w : {"-vu_res", "1"}) a.add(w);
  }
  if (flags & (eCfRemix | eCfShape)) {
    a.add("-vu_errlev");
    plan.vuErrLevIdx = a.addSlot();
  }
  if (flags & eCfTransients) {
    addTransientRemixSlots(a, plan.tdAmpFacIdx, plan.tdRelaxIdx, plan.tdRelaxToIdx);
  }
  if (flags & eCfEnvScaling) {
    a.add("-envscal-pw");
    plan.rescaleIdx0 = a.addSlotPair();
    plan.rescaleIdx1 = plan.rescaleIdx0 + 1;
    a.add("-envwarp");
    plan.warpIdx = a.addSlot();
  }
  a.add("--");
  return plan;
}

QLNConfigInfo* init_cf_transform(ICPSParams const& icps, int M, int fftOver, int sr, int procSr, double resM,
                                 OSControlParams const& os, int obufFrames, int flags, Transposition_Mode_E mode) {
  try {
    TransformPlan const plan = planCfTransform(icps, M, fftOver, sr, procSr, resM, os, flags, mode);
    P_handle* instance = nullptr;
    // A non-zero result means failure and gives null; no message is set at this level.
    if (qlninit(plan.args.argc(), plan.args.argv(), &instance, obufFrames, (flags & eCfPreroll) ? 10 : 0, nullptr))
      return nullptr;
    // The unique_ptr owns the handle until release(), so a throw from takePlanSlots() destroys it
    // before null is returned.
    std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
    h->mHasTransposition = (flags & eCfTransposition) != 0;
    h->mHasKeepEnvelope = h->mHasTransposition && (flags & eCfKeepEnvelope);
    takePlanSlots(*h, plan);
    return h.release();
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
  } catch (...) {
    setErrorMessage("init_cf_transform: unknown failure");
  }
  return nullptr;
}

QLN_END_NAMESPACE
