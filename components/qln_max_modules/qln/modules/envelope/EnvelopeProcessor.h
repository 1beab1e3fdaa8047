// The envelope processor of an analysis or synthesis: holds the settings and parameter sets
// of envelope transposition, warping, scaling and glottal-source change, and works on the
// spectral envelopes of one module's frames.
#pragma once

#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/analyse/glott/EstimGCIData.h"
#include "qln/modules/analyse/glott/EstimRdData.h"
#include "qln/modules/analyse/glott/LFGlottModel.h"
#include "qln/modules/envelope/BarkBands.h"
#include "qln/modules/envelope/EnvComponent.h"
#include "qln/modules/envelope/EnvManipParams.h"
#include "qln/modules/envelope/EnvScalingBase.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class FrameHeader;
class Globals;
class ParametresAnalyseur;
class PeakProcessor;

class EnvelopeProcessor {
 public:
  // Configured from the analysis parameters, unsized. `channel` selects the column of
  // breakpoint files; `inputIndex` is the owner's engine input. Refuses inconsistent glottal
  // settings (ParameterError) and a dynamic scaling without source (ParameterFileError).
  EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& params, bool shapeInvariant, int channel,
                    int inputIndex);
  EnvelopeProcessor(EnvelopeProcessor const&) = delete;
  EnvelopeProcessor& operator=(EnvelopeProcessor const&) = delete;

  // An envelope scaling, a parameter set with a source or a glottal target: work to do
  // without transposition.
  bool transformsEnvelope() const {
    return mEnvScaling.isInitialised() || mWarpParams.hasSource() || mDynScaleParams.hasSource() || mGlottalTransform;
  }
  // Once, at connection: work vectors, bands, shared weights, estimators and the radiation
  // component for frames of fftSize. A second call fails on the radiation already present.
  void setSize(int fftSize, double sampleRate);
  // The settings report.
  void print();
  // Back to the start of a stream: the work vectors emptied.
  void resetStream();

  // Reference energies of a frame before transposition: the low band below the
  // voiced/unvoiced cut-off, and with Bark bands the loudness and weighted energy.
  void prepEnvWeights(DataFrameAna* ana);
  // Moves the envelope along the frequency axis by the warp set or the frame's envelope
  // transposition factor; outAmp/outPha receive the result.
  void warpEnvelope(FrameHeader const& header, float f0, EnvComponent<float, false> const& inAmp,
                    EnvComponent<float, true> const& inPha, EnvComponent<float, false>& outAmp,
                    EnvComponent<float, true>& outPha);
  // A neutral source model for a frame without signal or glottal model.
  void createSourceSpecForZeroFrames(DataFrameAna* ana);
  // The largest change the level scaling may make to a bin of this processor's envelopes.
  float scalingChangeLimit() const;
  // The frame's envelope transformed: with envelopeOutput the transformed envelope becomes
  // the frame's spectrum, otherwise mEnv/mEnvPha become its log ratio to the original.
  void transformEnvelope(DataFrameAna* ana, PeakProcessor& peaks, bool envelopeOutput, bool useNormAmp);
  // The ratio left by transformEnvelope applied to the spectrum, the energies measured by
  // prepEnvWeights restored. prev: the frame before (null for none).
  void applyEnv(DataFrameAna* ana, DataFrameAna const* prev, float sinLevel, float noiseLevel);
  // The complete envelope of a frame (mScratchA linear, mScratchB phase) for the peaks.
  void replacePeaksFromEnvelope(DataFrameAna* ana, PeakProcessor& peaks);
  void replaceFramePeaks(DataFrameAna* ana, PeakProcessor& peaks);
  // The source kept, scaled or replaced by the target pulse, between warping and scaling.
  void glottalSourceStep(DataFrameAna* ana, bool envelopeOutput);
  // The source amplitude made linear in log amplitude between the harmonics of f0; false
  // (source unchanged) without a spacing of at least one bin below Nyquist.
  bool smoothSourceHarmonics(EnvComponent<float, false>& source, double f0, float binHz,
                             LorvekVector<float>& work) const;
  // The LF pulse envelope of the frame (linear amplitude, optional phase), levelled to
  // floor above the voiced cut-off; floor <= 0 is computed and returned.
  void createGlottalFormantEnvelope(float f0, float alpha, float am, float te, float ta, float epsTa,
                                    float maxVoicedFreq, float& floor, LorvekVectorDC<float>& amp,
                                    LorvekVectorDC<float>* phase);

  Globals* mGlobals;
  int mInputIndex;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mSamplePeriod = 0.0;
  float mBinFreq = 0.0f;
  float mEnergyCorrection = 1.0f;
  int mTranspositionMode = 0;  // 0 resampling, 1 automatic, 2 spectral domain
  bool mShapeInvariant;
  // The processor runs the AVX2 forms of the per-bin loops (taken with the vector switch on).
  bool mAvx2Kernels = false;
  bool mTrueEnvelope = false;
  // An LPC or discrete all-pole envelope: its scaling is held to kAllPoleScalingChange.
  bool mAllPoleEnvelope = false;
  bool mEnvPreservation = false;  // "-envp"
  EnvComponent<float, false> mRadiationAmp;     // [1, 1, 2, ..., N/2], part 4
  EnvComponent<float, false> mRadiationLogAmp;  // its logarithm
  float mRadiationPha = 0.0f;
  bool mEnvTransInHz = false;
  float mEnvTrans = 0.0f;  // "-envtr": Hz, or a multiple of f0; 0 off
  bool mUseBarkBands = false;  // "-envpl"
  BarkBands<float> mBarkBands;
  float mTransLowCut = 0.0f;  // "-tr_filt"
  EnvManipParamsBase<FBpf_Distortion> mWarpParams;
  EnvManipParamsBase<FBpf_DynScale> mDynScaleParams;
  double mDynScaleSmoothFreq = 700.0;
  EnvComponent<float, false> mvEnvAmpTransformed;
  EnvComponent<float, true> mvEnvPhaTransformed;
  ParameterHandler<false> mEnvScaling;
  ParameterHandler<false> mEnvLevelScaling;
  EnvScalingBase* mEnvScalingBase;  // the instance's, not owned; null without an instance
  bool mGlottalAnalysis = false;    // source Rd or open quotient given, true envelope on
  bool mGlottalTransform = false;   // a glottal target parameter is active
  EstimRdData mRdEstimator{1024};
  LFGlottModel mLFModel;
  EstimGCIData mGCIEstimator;
  ParameterHandler<true> mGlottRd;
  ParameterHandler<true> mGlottOq;
  ParameterHandler<false> mGlottAm;
  ParameterHandler<false> mGlottTa;
  ParameterHandler<true> mGlottRdTarget;
  ParameterHandler<true> mGlottOqTarget;
  ParameterHandler<false> mGlottAmTarget;
  ParameterHandler<false> mGlottTaTarget;
  bool mVufPrewarp = true;
  bool mNeedSinPeakModels = false;  // "-vu_rep", "-vu_repset"
  bool mGlottalScaling = false;
  bool mGciEstimation = false;      // "-envglmrk"
  float mVoiRescaleFac = 0.0f;
  float mVoiRescaleThresh = 0.0f;
  LorvekVector<float> mScratchA;
  LorvekVector<float> mScratchB;
  LorvekVector<float> mPhaEnvState;  // the slew-limited phase correction, frame to frame
  LorvekVector<cplx<float>> mGlottSpec;
  LorvekVectorDC<unsigned char> mGlottMask;  // a frame's sinusoid mask for the glottal estimators
  LorvekVector<double> mScratchD;
  std::string mMessage;
};

// Resamples `in` along the frequency axis into `out` (resized to in's length): the segment
// between target bins targ[s] and targ[s+1] takes the values of `in` between original bins
// orig[s] and orig[s+1], linearly interpolated. targ must rise and cover bins 0 to
// in.size() - 1. avx2 (where envelope_kernels::avx2Available()) gives the same values faster.
void freqDistort(LorvekVector<float> const& targ, LorvekVector<float> const& orig, LorvekVectorDC<float> const& in,
                 LorvekVectorDC<float>& out, bool avx2 = false);

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c) from the middle
// sample, on logarithms when all three are positive; 0 for flat samples.
float getMaxLoc(float a, float b, float c);

QLN_END_NAMESPACE
