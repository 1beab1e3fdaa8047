// The multi-analysis set-up: up to five analyses of one input (spectrum, transients, f0,
// voiced/unvoiced frequency, envelope), each an instance of its own with one shared slot
// numbering, fed by one collector instance ("-Araw") whose handle serves them all.
#pragma once

#include <cstdint>
#include <string>

#include "libfft/fft_window.h"
#include "qln/core/ArgumentVector.h"
#include "qln/core/TransformSetup.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class QLNConfigInfo;

// Settings shared by every analysis.
struct AnaSyntCommonParams {
  lf_WindowType mWindowType = lf_Hanning;
  int32_t mWindowSize = 0;  // M, samples at the input rate
  int32_t mNp = 0;
  int32_t mSoundRate = 0;       // sr
  int32_t mProcessingRate = 0;  // 0 or sr: no resampling
  ICPSParams mIcps;
  bool mShapeInvariance = false;
  int32_t mTranspositionMode = 3;  // 0, 1, 2 for "-transmo"; 3 no transposition options
  int32_t mRemixMode = 0;          // 0 none, 1 remix, 2 remix with residual
  bool mTransientRemix = false;
  bool mSynthesisTransform = false;  // "-syntr"
  MeanEnv_Mode_E mMeanEnvMode = eMeanPower;
};

struct SpectrumParams {
  TransDetectParams const* mTransients = nullptr;
  VufParams const* mVuf = nullptr;
  double mVufFreq = -1.0;  // "-Vuf" when no VufParams are given and it is >= 0
  MA_EnvelopeParams const* mEnvelope = nullptr;
};

struct F0Params {
  double mF0Min = 50.0, mF0Max = 1000.0, mUpperFreq = 3000.0, mThreshold = -60.0;
  double mSpectralMatch = 0.0, mEnvelopeWeight = 0.0, mCentroidNorm = 0.0;
  int32_t mSmooth = 0;
  int32_t mHistogram = 0;  // nonzero leaves M, E and cgn out
  bool mConfidence = false;
};

// The argument vectors of the analyses (empty when not asked for) and the slots they declare.
struct MultiAnalysisPlan {
  int analyses = 0;  // A
  int window = 0;    // the analyses' window, after resampling
  int rate = 0;      // the analyses' rate
  bool resample = false;
  int resampleBlock = 0;
  ArgumentVector spectrum, transients, f0, vuf, envelope;
  std::string transMode;  // the spectrum's "-transmo" value, empty when it wrote none
  int slots = 0;          // slots declared, numbered across all vectors
  // The spectrum's envelope, remix, noise and transient slots.
  int f0MaxIdx = -1, lpcOrderIdx = -1, rescaleIdx0 = -1, rescaleIdx1 = -1, warpIdx = -1, rdIdx = -1;
  int vuErrLevIdx = -1, sinRemixIdx = -1, noiseRemixIdx = -1;
  int tdAmpFacIdx = -1, tdRelaxIdx = -1, tdRelaxToIdx = -1;
  // The envelope analysis's slots (the handle's filter-envelope indices) and the
  // voiced/unvoiced analysis's noise error level.
  int filterF0MaxIdx = -1, filterLpcOrderIdx = -1, filterRescaleIdx0 = -1, filterRescaleIdx1 = -1;
  int filterWarpIdx = -1, filterRdIdx = -1;
  int vufErrLevIdx = -1;
};

// The analyses' vectors; throws QLNError (type 48, code -1) for a window below 1, a rate or
// an oversampling not above 0, an envelope type the spectrum or the envelope analysis cannot
// take, and an inter-channel text that does not fit.
MultiAnalysisPlan planMultiAnalyses(AnaSyntCommonParams const& c, double oversamp, SpectrumParams const* spectrum,
                                    TransDetectParams const* transients, F0Params const* f0, VufParams const* vuf,
                                    MA_EnvelopeParams const* envelope);
// The collector's vector: the common prefix read directly from memory, "-Araw" with the
// frames' content flags, the spectrum's transposition mode when it has one.
void planCollector(AnaSyntCommonParams const& c, double oversamp, MultiAnalysisPlan const& plan, int frameContent,
                   ArgumentVector& args);

// The handle: of the single analysis's kind when there is one, else a collector (kind 64)
// with the analyses as its post-processors; null with the reason in the error store when an
// instance cannot be made, with nothing left allocated. poolsize > 0 throws QLNError before
// anything is made; conflicting or missing real-time values end the call with null.
QLNConfigInfo* initMultiAnalyses(AnaSyntCommonParams const& c, double oversamp, SpectrumParams const* spectrum,
                                 TransDetectParams const* transients, F0Params const* f0, VufParams const* vuf,
                                 MA_EnvelopeParams const* envelope, double poolsize);

QLN_END_NAMESPACE
