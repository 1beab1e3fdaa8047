// Writing the transformation's argument vector from its records, and making the handle
// around the instance it describes, with the resampler ahead of it when the rates differ.
#include "qln/core/TransformSetup.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "qln/core/CrossSetups.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/SetupChecks.h"
#include "qln/foundations/QLNError.h"

// Turns transformation settings into an engine argument vector and a ready handle. The overload
// with flat arguments packs them into records through transformRecords and calls the record
// overload, which has planTransform check the records and write the vector. Values that stay
// adjustable get slots in that vector, and takePlanSlots copies their indices to the handle once
// qlninit has made the instance. A resampler is built before the instance when the plan asks for
// one, and is attached last. Exceptions end in setErrorMessage and a null handle.
QLN_BEGIN_NAMESPACE

namespace {

// Counts the terminating zero, so the text may have 511 characters. For the channel list 1, 2, 3
// and so on, that is enough for 153 channels (508 characters); a 154th is refused.
constexpr unsigned kIcpsBufferSize = 512;
// The synthesis skip "-oversamp" accepts.
constexpr double kMinSyntSkip = 3.0;
constexpr double kMaxSyntSkip = 64.0;

constexpr char const* kWho = "init_cf_transform";

// Everything the vector is written from, before anything is made.
void checkRecords(BasicProcessingParams const& bp, OSControlParams const& os, TransposeParams const* tp) {
  using namespace setup_checks;
  checkChannels(kWho, bp.mIcps.mNumChannels);
  checkWindow(kWho, "window length", bp.mWindowSize);
  fftSizeFor(kWho, bp.mWindowSize, bp.mFftOversampling);
  checkRate(kWho, "sample rate", bp.mSoundRate);
  // Zero means "not given" for these two rates, so only negative values are refused.
  if (bp.mProcessingRate < 0) checkRate(kWho, "processing rate", bp.mProcessingRate);
  if (bp.mOutputRate < 0) checkRate(kWho, "output rate", bp.mOutputRate);
  checkOversampling(kWho, os.mOversamp);
  checkOversampling(kWho, os.mOversampStartup);
  checkOversampling(kWho, os.mSyntSkip);
  if (tp) checkFinite(kWho, "largest transposition", tp->mResM);
}

}  // namespace

// Decodes the switch bits into records plus flags telling which of them to pass on. `mode` matters
// only with bit 0x2; without it the transposition mode is 3, which planTransform reads as no
// transposition. Throws on a bad channel count or mode, and leaves the other values to
// checkRecords.
TransformRecords transformRecords(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                  double maxTransposition, OSControlParams const& os, int switches, int mode,
                                  bool rate2IsOutputRate) {
  setup_checks::checkChannels(kWho, channels);  // before a list of them is made
  TransformRecords r;
  BasicProcessingParams& bp = r.bp;
  bp.mWindowSize = windowSize;
  bp.mFftOversampling = fftOversampling;
  bp.mSoundRate = soundRate;
  // rate2 fills one of the two rates and the other stays 0, so this path never sets both.
  bp.mProcessingRate = rate2IsOutputRate ? 0 : rate2;
  bp.mOutputRate = rate2IsOutputRate ? rate2 : 0;
  bp.mIcps.mNumChannels = channels;
  if (switches & 0x1)
    for (int c = 1; c <= channels; ++c) bp.mIcps.mChannels.push_back(c);
  bp.mTransientRemix = (switches & 0x8) != 0;
  // Bit 0x20 counts only together with 0x10: 0x30 gives 2, 0x10 gives 1 and 0x20 alone gives 0.
  bp.mRemixMode = (switches & 0x10) ? ((switches & 0x20) ? 2 : 1) : 0;
  bp.mShapeInvariance = (switches & 0x40) != 0;
  if (switches & 0x2) {
    if (mode < 0 || mode > 2) throw QLNError("init_cf_transform::unknown transposition domain selection", eQLNError, -1);
    bp.mTranspositionMode = mode;
  } else {
    bp.mTranspositionMode = 3;
  }
  r.os = os;
  r.tp.mResM = maxTransposition;
  r.tp.mResS = 50.0;
  r.passTp = (switches & 0x2) != 0;
  r.td.mPhaseMode2 = (switches & 0x1000) != 0;
  r.passTd = (switches & 0xC) != 0;
  r.passVp = (switches & 0x40) != 0;
  // Bit 0x80 needs transposition as well. Switches of 0x82 thus pass an envelope record with
  // neither mEnvPres nor mEnvScale set, which still makes planTransform write "-transke".
  r.passEp = (switches & 0x200) || ((switches & 0x2) && (switches & 0x80));
  if (r.passEp) {
    r.ep.mEnvPres = (switches & 0x400) != 0;
    r.ep.mEnvScale = (switches & 0x200) != 0;
    r.ep.mEnvType = (switches & 0x800) ? 2 : 0;
  }
  r.preroll = (switches & 0x100) != 0;
  return r;
}

// Sets every index it is given, using -1 for an argument that was not written, so callers can test
// for a negative index. The true envelope takes an f0 maximum and the other kind an LPC order,
// hence exactly one of f0MaxIdx and lpcOrderIdx is a slot.
void addEnvelopeArgs(MA_EnvelopeParams const& ep, MeanEnv_Mode_E meanMode, bool trueEnvelope, ArgumentVector& args,
                     int& f0MaxIdx, int& lpcOrderIdx, int& rescaleIdx0, int& rescaleIdx1, int& warpIdx, int& rdIdx) {
  if (trueEnvelope) {
    args.add("-envf0max");
    f0MaxIdx = args.addSlot();
    args.add("-envmo");
    args.addf("%d", ep.mEnvMode);
    lpcOrderIdx = -1;
  } else {
    args.add("-lpcorder");
    lpcOrderIdx = args.addSlot();
    f0MaxIdx = -1;
  }
  if (ep.mEnvPres) {
    args.add("-envp");
    args.add("1");
  }
  if (ep.mEnvScale) {
    static char const* const kScaling[] = {"-envscal-pw", "-envscal-en", "-envscal-ml"};
    // The clamp keeps an unexpected mode inside the table of three flags.
    args.add(kScaling[std::clamp(static_cast<int>(meanMode), 0, 2)]);
    rescaleIdx0 = args.addSlotPair();
    rescaleIdx1 = rescaleIdx0 + 1;
    args.add("-envwarp");
    warpIdx = args.addSlot();
  } else {
    rescaleIdx0 = rescaleIdx1 = warpIdx = -1;
  }
  if (ep.mEnvRd) {
    args.add("-envrd");
    rdIdx = args.addSlot();
  } else {
    rdIdx = -1;
  }
  if (ep.mEnvGlMrk) {
    for (char const* w : {"-envglmrk", "1", "-envp", "1"}) args.add(w);
  }
}

// Reserves the three values as slots instead of writing numbers; the indices reach the handle
// through takePlanSlots.
void addTransientRemixSlots(ArgumentVector& args, int& ampFacIdx, int& relaxIdx, int& relaxToIdx) {
  args.add("-td_ampfac");
  ampFacIdx = args.addSlot();
  args.add("-td_relax");
  relaxIdx = args.addSlot();
  args.add("-td_relaxto");
  relaxToIdx = args.addSlot();
}

void addTransientArgs(TransDetectParams const& td, ArgumentVector& args) {
  if (td.mNoSync) args.add("-td_nosync");
  auto number = [&](char const* flag, double v) {
    args.add(flag);
    args.addf("%f", v);
  };
  number("-td_hoff", td.mHOff);
  number("-td_thresh", td.mThresh);
  number("-td_G", td.mG);
  number("-td_minren", td.mMinRen);
  number("-td_minoff", td.mMinOff);
  args.add("-td_band");
  args.addf("%f,%f", td.mBandLow, td.mBandHigh);
  number("-td_nument", td.mNumEnt);
  number("-td_mina", td.mMinA);
  args.add("-td_int");
  args.addf("%d", td.mInt);
  args.add("-td_evstre");
  args.addf("%d", td.mEvStre);
  number("-td_his", td.mHis);
  number("-td_evexp", td.mEvExp);
  number("-td_durfac", td.mDurFac);
  args.add("-td_harmbd");
  args.addf("%d,%f,%f,%f,%f,%f", td.mHarmBdMode, td.mHarmBd[0], td.mHarmBd[1], td.mHarmBd[2], td.mHarmBd[3],
            td.mHarmBd[4]);
}

void addVufArgs(VufParams const& vp, ArgumentVector& args) {
  if (vp.mVuf < 0.0) {
    args.add("-Vuf");
    args.addf("%f", vp.mVuf);
  }
  args.add("-vu_nument");
  args.addf("%f", vp.mNumEnt);
  args.add("-vu_rth");
  args.addf("%f", vp.mRth);
  args.add("-vu_fr");
  args.addf("%f,%f", vp.mFrLow, vp.mFrHigh);
  args.add("-vu_fac");
  args.addf("%f", vp.mFac);
}

// Refuses a text that would not fit bufferSize with its terminator. Channels 1 and 2 give
// "1500,1,2", 8 characters, which needs a size of 9.
std::string icpsText(std::vector<int32_t> const& channels, unsigned bufferSize, char const* overflowText) {
  std::string text;
  auto append = [&](std::string const& piece) {
    if (bufferSize < text.size() + piece.size() + 1) throw QLNError(overflowText, eQLNError, -1);
    text += piece;
  };
  append("1500");
  for (int c : channels) append("," + std::to_string(c));
  return text;
}

// Writes nothing for a single channel or an empty list, so the flag never appears without a real
// channel relation.
void addICPSArg(ICPSParams const& icps, ArgumentVector& args, unsigned bufferSize) {
  if (icps.mChannels.empty() || icps.mNumChannels <= 1) return;
  std::string const text = icpsText(icps.mChannels, bufferSize, "addICPSArg::interchannel string storage exhausted\n");
  args.add("-icps");
  args.add(text.c_str());
}

// Makes no engine object, so a refusal here leaves nothing to undo. A null record means its
// feature is absent and its arguments are left out, apart from the defaults chosen for "-A" and
// "-P".
TransformPlan planTransform(BasicProcessingParams const& bp, OSControlParams const& os, TransposeParams const* tp,
                            TransDetectParams const* td, VufParams const* vp, MA_EnvelopeParams const* ep) {
  if (ep && ep->mEnvType != 0 && ep->mEnvType != 2)
    throw QLNError("envelope type is not suitable for SpectrumParams", eQLNError, -1);
  checkRecords(bp, os, tp);
  TransformPlan plan;
  ArgumentVector& a = plan.args;
  int const S = bp.mSoundRate, P = bp.mProcessingRate;
  int W = bp.mWindowSize;
  if (P != 0 && P != S && S > 0) {
    plan.resample = true;
    double const resampled = static_cast<double>(W) * P / S;
    // Passing INT32_MAX forces the refusal, as the real length may not fit an int; the text
    // therefore shows that number. It must come before the conversion to int below.
    if (resampled > setup_checks::kMaxFftSize) setup_checks::checkWindow(kWho, "resampled window length", INT32_MAX);
    // The block is one hop at the processing rate: a window of 4096 going from 44100 to 22050 with
    // oversampling 8 gives 2048 / 8 = 256 samples.
    plan.resampleBlock = std::max(10, static_cast<int>(static_cast<double>(P) * W / S / os.mOversamp));
    // From here on W is in samples of the processing rate. The floor of 10 matters for short
    // windows: 3 samples from 48000 to 8000 would otherwise become 0.
    W = std::max(10, static_cast<int>(resampled));
    plan.rate = P;
  } else {
    plan.rate = S;
  }
  plan.window = W;
  int const R = plan.rate;
  // An explicit output rate wins, then the processing rate unless output is wanted at the sound
  // rate. With S 44100, P 22050 and mOutputAtSoundRate set, R is 22050 and H 44100, so "-H44100"
  // is written below.
  int const H = bp.mOutputRate != 0 ? bp.mOutputRate : (P != 0 && !bp.mOutputAtSoundRate ? P : S);

  a.add("qln");
  a.add("-quiet");
  a.addf("-M%d", W);
  // Computed again for the resampled window: upsampling can push a size that passed checkRecords
  // over the limit.
  a.addf("-N%d", setup_checks::fftSizeFor(kWho, W, bp.mFftOversampling));
  if (ep) {
    a.add("-Afft");
    if (ep->mEnvType == 0)
      a.addf("1t,%f", ep->mTEnvValue);
    else
      a.add("30");
    addEnvelopeArgs(*ep, eMeanPower, ep->mEnvType == 0, a, plan.f0MaxIdx, plan.lpcOrderIdx, plan.rescaleIdx0,
                    plan.rescaleIdx1, plan.warpIdx, plan.rdIdx);
  } else {
    a.add("-A");
  }
  for (char const* w : {"-D1", "-Z", "-Imem", "-nmt", "-numC"}) a.add(w);
  a.addf("%d", bp.mIcps.mNumChannels);
  a.add("-oversamp");
  // checkRecords only asks for a positive finite skip, so the clamp settles the range: 0.5 becomes
  // 3 and 100 becomes 64.
  a.addf("%f/%f,,%f", os.mOversamp, os.mOversampStartup, std::clamp(os.mSyntSkip, kMinSyntSkip, kMaxSyntSkip));
  a.add("-synsub");
  a.add("4");
  // The transient record decides the phase mode when present; mTransientRemix has a say only
  // without it.
  if (td)
    a.add(td->mPhaseMode2 ? "-P2" : "-P1");
  else
    a.add(bp.mTransientRemix ? "-P1" : "-P0");
  a.add("-D1");
  addICPSArg(bp.mIcps, a, kIcpsBufferSize);
  a.addf("-R%d", R);
  if (H != R) a.addf("-H%d", H);
  if (tp) {
    a.add("-resS");
    a.addf("%f", tp->mResS);
    a.add("-resM");
    a.addf("%f", tp->mResM);
  }
  bool const trans = bp.mTranspositionMode != 3;
  if (trans) {
    a.add("-trans");
    a.add("0");
    if (ep) {
      a.add("-transke");
      a.add("0");
    }
    a.add("-transmo");
    a.addf("%d", bp.mTranspositionMode);
    if (bp.mShapeInvariance) {
      a.add("-tr_filt");
      a.add("50");
    }
  }
  // Any one of the three features needs the error level slot, but "-shape" is tied to shape
  // invariance alone.
  if (bp.mShapeInvariance || vp || bp.mRemixMode != 0) {
    a.add("-vu_errlev");
    plan.vuErrLevIdx = a.addSlot();
    if (bp.mShapeInvariance)
      for (char const* w : {"-shape", "1", "-sh_ovmod", "1"}) a.add(w);
  }
  if (bp.mRemixMode != 0) {
    a.add("-vu_remix");
    plan.sinRemixIdx = a.addSlotPair();
    plan.noiseRemixIdx = plan.sinRemixIdx + 1;
    if (bp.mRemixMode == 2) {
      a.add("-vu_res");
      a.add("1");
    }
  }
  if (bp.mTransientRemix) {
    addTransientRemixSlots(a, plan.tdAmpFacIdx, plan.tdRelaxIdx, plan.tdRelaxToIdx);
  }
  if (td) addTransientArgs(*td, a);
  if (vp) addVufArgs(*vp, a);
  a.add("--");
  return plan;
}

// Must run after the instance exists, because the warp control is set through the handle and not
// just recorded. Throws when that fails.
void takePlanSlots(QLNConfigInfo& h, TransformPlan const& plan) {
  h.mF0MaxIdx = plan.f0MaxIdx;
  h.mLpcOrderIdx = plan.lpcOrderIdx;
  h.mEnvRescaleIdx0 = plan.rescaleIdx0;
  h.mEnvRescaleIdx1 = plan.rescaleIdx1;
  h.mEnvRdIdx = plan.rdIdx;
  h.mVuErrLevIdx = plan.vuErrLevIdx;
  h.mSinRemixIdx = plan.sinRemixIdx;
  h.mNoiseRemixIdx = plan.noiseRemixIdx;
  h.mTdAmpFacIdx = plan.tdAmpFacIdx;
  h.mTdRelaxIdx = plan.tdRelaxIdx;
  h.mTdRelaxToIdx = plan.tdRelaxToIdx;
  if (plan.warpIdx >= 0) {
    // The identity: source frequencies 0 and the rate onto target frequencies 0 and the rate.
    h.setEnvWarpRTCtrl(plan.warpIdx, 0, -1, -1);
    // Uses the rate the engine runs at, which after resampling is the processing rate and not the
    // sound rate.
    double const identity[2] = {0.0, static_cast<double>(plan.rate)};
    if (h.setEnvWarpControlArray<0>(2, identity, identity) != 0)
      throw InternalError("init_cf_transform::the envelope warp control could not be set\n", -1);
  }
}

// Returns a handle the caller owns, or null. Until the end the resampler and the handle sit in
// unique_ptrs, so an early return or an exception releases them.
QLNConfigInfo* init_cf_transform(BasicProcessingParams const& bp, OSControlParams const& os, TransposeParams const* tp,
                                 TransDetectParams const* td, VufParams const* vp, MA_EnvelopeParams const* ep,
                                 int outBufferFrames, bool preroll) {
  try {
    TransformPlan plan = planTransform(bp, os, tp, td, vp, ep);
    std::unique_ptr<QLNConfigInfo> resampler;
    if (plan.resample) {
      resampler.reset(initResample(bp.mIcps.mNumChannels, plan.resampleBlock, bp.mSoundRate, bp.mProcessingRate, 50));
      if (!resampler) return nullptr;
    }
    // Defaults to half the window the engine really uses, after any resampling: 1024 frames when
    // 4096 was reduced to 2048.
    if (outBufferFrames < 1) outBufferFrames = plan.window / 2;
    P_handle* instance = nullptr;
    if (qlninit(plan.args.argc(), plan.args.argv(), &instance, outBufferFrames, preroll ? 10 : 0, nullptr))
      return nullptr;
    std::unique_ptr<QLNConfigInfo> h = QLNConfigInfo::adopt(instance, 1);
    h->mHasTransposition = bp.mTranspositionMode != 3;
    h->mHasKeepEnvelope = h->mHasTransposition && ep;  // "-transke" is written with both
    takePlanSlots(*h, plan);
    // Released only after takePlanSlots, which may throw while the unique_ptr still has to free
    // the resampler.
    h->mPreProcessor = resampler.release();
    return h.release();
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
  } catch (...) {
    setErrorMessage("init_cf_transform: unknown failure");
  }
  return nullptr;
}

// Needs its own handlers because transformRecords can throw before the other overload is entered.
// The pointers passed on refer to the local r, which outlives the call; a null one marks a record
// the switches did not ask for.
QLNConfigInfo* init_cf_transform(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                 double maxTransposition, OSControlParams const& os, int outBufferFrames, int switches,
                                 int mode, bool rate2IsOutputRate) {
  try {
    TransformRecords const r =
        transformRecords(channels, windowSize, fftOversampling, soundRate, rate2, maxTransposition, os, switches, mode,
                         rate2IsOutputRate);
    return init_cf_transform(r.bp, r.os, r.passTp ? &r.tp : nullptr, r.passTd ? &r.td : nullptr,
                             r.passVp ? &r.vp : nullptr, r.passEp ? &r.ep : nullptr, outBufferFrames, r.preroll);
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
  } catch (...) {
    setErrorMessage("init_cf_transform: unknown failure");
  }
  return nullptr;
}

QLN_END_NAMESPACE
