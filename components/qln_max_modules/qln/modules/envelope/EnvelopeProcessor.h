// The envelope processor of an analysis or synthesis: transforms spectral envelopes and
// applies them. Here: its settings as the FFT analysis reads them, sizing, report, and least
// forms of its frame operations.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class Globals;
class ParametresAnalyseur;
class PeakProcessor;

class EnvelopeProcessor {
 public:
  EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& params, bool shapeInvariant, int channel, int track);
  EnvelopeProcessor(EnvelopeProcessor const&) = delete;
  EnvelopeProcessor& operator=(EnvelopeProcessor const&) = delete;

  // An envelope scaling, warping, dynamic scaling or glottal-source change is configured.
  bool transformsEnvelope() const {
    return mEnvScaling || mEnvWarping || mDynamicScaling || mGlottalModification;
  }
  void setSize(int fftSize, double sampleRate);
  void print() const;
  // Back to the start of a stream: the work vectors emptied.
  void resetStream();

  // Frame operations of the synthesis-side transformation. Least forms until the envelope
  // transformation is built: each does what it must do without transforming and refuses
  // the rest as not available.
  // Nothing while the frame's envelope transposition factor is 1.
  void prepEnvWeights(DataFrameAna* ana);
  void transformEnvelope(DataFrameAna* ana, PeakProcessor& peaks, bool, bool);
  void applyEnv(DataFrameAna* ana, DataFrameAna const* source, float sinLevel, float noiseLevel);

  Globals* mGlobals;
  int mInputIndex;            // engine input 0 or 1
  bool mShapeInvariant;       // "-shape" not 0
  bool mUseTrueEnv;           // works with the true envelope
  bool mEnvPreservation;      // keeps envelope phases ("-envp")
  bool mNeedSinPeakModels;    // the sinusoidal peaks are rebuilt from the envelope
  bool mClassSinusoids;       // asks for sinusoid classification
  bool mGlottalAnalysis;      // source Rd or open quotient given, true envelope on
  bool mGciEstimation;        // "-envglmrk"
  bool mEnvScaling;           // "-envscal..."
  bool mEnvWarping;           // "-envwarp"
  bool mDynamicScaling;       // scaling from a file or a real-time slot
  bool mGlottalModification;  // a new Rd or glottal parameter
  float mVoiRescaleFac = 0.0f;
  float mVoiRescaleThresh = 0.0f;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  LorvekVector<float> mWorkA;
  LorvekVector<float> mWorkB;
};

QLN_END_NAMESPACE
