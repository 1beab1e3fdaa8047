// The analysis-data input channels: the shared base, and the memory variant that cuts one
// spectrum per channel out of the input ring at each step.
#include "qln/modules/icanal/Module_Canal_Data.h"

#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Module_Horloge.h"

QLN_BEGIN_NAMESPACE

namespace {
// An input whose rate nobody gave; the sound input channel falls back to the same.
constexpr double kDefaultRate = 44100.0;
constexpr int kDataMemType = 4;
}  // namespace

ModuleID const Module_Canal_Data::mCanalDataID;

Module_Canal_Data::Module_Canal_Data(Globals* g, int channel, int canal, ModuleTypesE type) {
  setHead(g, type, channel, canal);
  mName = "module canal data";
}

Module_Canal_Data::~Module_Canal_Data() {
  delete_horloge(mClock);
  // Nobody may read the start of a channel that is gone.
  if (mGlobals->mStartSample == &mStartSample) mGlobals->mStartSample = nullptr;
}

Module* Module_Canal_Data::matchesType(ModuleID const& id) {
  return &id == &mCanalDataID || &id == &mCanalBaseID ? this : nullptr;
}

Module_Canal_Data_Mem::Module_Canal_Data_Mem(Globals* g, ParametresCanal* p, ParametresAnalyseur* a, int channel,
                                             int canal)
    : Module_Canal_Data(g, channel, canal, static_cast<ModuleTypesE>(kDataMemType)) {
  if (canal != p->mInputIndex) MessageDie("bug in new_canal_data_mem :: track number does not match\n");
  mFirstStep = true;
  mDataFileName = "-";
  mSampleRate = p->mSampleRate > 0.0 ? p->mSampleRate : kDefaultRate;
  mWindowLength = p->mWinSamples;
  mFftSize = a->mFftSize;
  // The ring carries N + 2 floats per channel and step: without an FFT size there is no frame.
  if (mFftSize < 2) throw ParameterError("new_canal_data_mem", LookupMessage("ica-datamem:nofftsize"), -1);
  mDuration = kUnknownSample;
  mStartTime = 0.0;
  mStartSample = 0;
  mEndTime = kUnknownTime;
  mEndSample = kUnknownSample;

  g->mBreakPoints.initBP(canal == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1, mWindowLength / mSampleRate);
  g->initWindows(canal, mSampleRate);
  // The analyses behind the channel receive complex spectra.
  a->mAnaCode = eComplex;

  mOutput = new_connexion(mFftSize + 2, eComplex, true);
  mOutput->fhead.mSampleRate = mSampleRate;
  mOutput->mModuleType = kDataMemType;
  mOutput->mWriter = this;
  reset();
  // Published last, so that a construction that fails leaves nothing behind.
  if (mTrack == 0) {
    g->mBreakPoints.mRangeStart = 0.0;
    g->mBreakPoints.mRangeEnd = kUnknownTime;
    if (canal == 0) g->mStartSample = &mStartSample;
  }
}

void Module_Canal_Data_Mem::reset() {
  Globals& g = *mGlobals;
  ParametresCanal& q = g.mCanal[mCanal];
  int const M = mWindowLength;
  mFirstStep = true;
  double const c = std::rint(M * 0.125);
  mFramePos = static_cast<int64_t>(q.mCentreOnStart ? -(std::rint((M - 1) * 0.5) + c) : -c);
  if (q.mStepDefault) q.mStepSamples = c;
  mStep = static_cast<int32_t>(std::lrint(q.mStepSamples));
  // One whole spectrum per channel and step: N + 2 frames of interleaved channels, so that
  // each step fills the ring exactly once and no step mixes two spectra.
  int const frames = mFftSize + 2;
  if (mTrack == 0) {
    g.mInputRing[mCanal].assign(static_cast<size_t>(frames) * std::max(1, g.mNumChannels), 0.0f);
    g.mRingWritePos[mCanal] = 0;
  }
  g.mRequiredFrames[mCanal] = frames;
  g.mInputActive[mCanal] = true;
  // The first frame after a reset ends at 0 again, as the first one after construction.
  if (mOutput) mOutput->fhead.origTimes.resize(0);
}

int32_t Module_Canal_Data_Mem::run(bool) {
  Globals& g = *mGlobals;
  DataFrame& f = *mOutput;
  FrameHeader& h = f.fhead;
  double const rate = mSampleRate;
  int const M = mWindowLength;

  h.mEndOfInput = g.mEndOfInput;
  mFramePos += mStep;
  h.mInTime = (static_cast<double>(mFramePos) + (M - 1) * 0.5) / rate;
  h.mFrameStep = h.mInFrameStep = mStep;
  FrameHeaderExt& ext = f.getHeaderExt("Module_Canal_Data_Mem::run");
  h.mWinLength = M;
  ext.mWindowSize = M;

  // Segment point times: the distance between consecutive frame centres.
  LorvekVectorDC<double>& t = h.origTimes;
  if (mFirstStep || t.size() < 2) {
    int const kept = std::min(2, t.size());
    t.resize(2);
    for (int i = kept; i < 2; ++i) t[i] = 0.0;
    h.mOriTime = t[1];
  } else {
    double const e = M % 2 == 0 ? 1.0 : 0.0;
    t[0] = t[1];
    t[1] = (h.mInTime * rate - 0.5 * e) / rate;
    h.mOriTime += std::fabs(t[1] - t[0]);
  }
  h.mSampleRate = rate;

  // Channel c of K reads every K-th value of the ring from c.
  std::vector<float> const& ring = g.mInputRing[mCanal];
  int const K = std::max(1, g.mNumChannels);
  int const n = std::min(f.size(), static_cast<int>(ring.size() / K));
  float* const out = f.mBD.data();
  for (int j = 0; j < n; ++j) out[j] = ring[static_cast<size_t>(j) * K + mTrack];

  g.mRequiredFrames[mCanal] = mFftSize + 2;
  mFirstStep = false;
  return ISZERO;
}

void Module_Canal_Data_Mem::print() {
  ComplexMessage("\n%s\n", LookupMessage("ica-datamem:moduletype"));
  ComplexParamMess(LookupMessage("ica:datafilename"), mDataFileName.c_str());
  ComplexParamMess(LookupMessage("ica:M"), mWindowLength);
  ComplexParamMess(LookupMessage("ica-data:nchans"), mFftSize / 2 + 1);
}

QLN_END_NAMESPACE
