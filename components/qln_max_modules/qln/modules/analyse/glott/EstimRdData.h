// The Rd estimator of the envelope processor: the Rd of an LF pulse that best explains the
// phases of a voiced frame's harmonics, over a grid of Rd values, with Viterbi smoothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"
#include "qln/modules/analyse/glott/LFGlottModel.h"

QLN_BEGIN_NAMESPACE

struct fft_list_s;

namespace qln_internal {

class EstimRdData : public LFGlottModel {
 public:
  // The Rd search grid: equally spaced in Rd, or in open quotient.
  struct RDGrid {
    RDGrid(double min, double step, double max, double transStd)
        : mMin(min), mMax(max), mStep(step), mTransStd(transStd) {}
    // mSize, mValues and mDistances from the limits; the model gives the open quotients.
    void finalizeInit(LFGlottModel& model);

    double mMin;
    double mMax;
    double mStep;
    int mSize = 0;
    double mTransStd;  // per millisecond of time step
    bool mlOqGrid = false;
    LorvekVector<float> mDistances;  // from the first point, in the unit of the spacing
    LorvekVector<float> mValues;     // Rd, ascending
  };

  // One frame's record for the smoothing. mLogProbs copies its values, so that recycled
  // queue nodes never share one vector.
  struct LogProbsElemType {
    float mLevel = 0.0f;
    bool mlFewPartials = false;
    bool mlMarked = false;
    LorvekVectorDC<float> mLogProbs;
  };

  enum ResidualMethodE : int { eResidualSlSl = 1, eResidualSlGl = 2, eResidualSlSlRegression = 3, eResidualSlGlRegression = 4 };
  enum OptimMethodE : int { eOptimGrid = 1, eOptimBrent = 2, eOptimArma = 3, eOptimFormant = 4 };

  // A vocal-tract filter of method 4: two poles and a zero (frequency -1: absent) and the
  // time shift (s) that aligned the model with the first partial.
  struct FormantFilter {
    float mPole1Freq = 0.0f, mPole1Q = 0.0f;
    float mPole2Freq = 0.0f, mPole2Q = 0.0f;
    float mZeroFreq = 0.0f, mZeroQ = 0.0f;
    float mTimeShift = 0.0f;
  };

  // Result of an estimation that had nothing to go on.
  static constexpr float kNoEstimate = -1.0f;
  // The error whose confidence 1 - sqrt(e)/pi is 0.
  static constexpr float kWorstError = 9.869604f;

  explicit EstimRdData(int tableHarmonics);
  ~EstimRdData();
  EstimRdData(EstimRdData const&) = delete;
  EstimRdData& operator=(EstimRdData const&) = delete;

  // Reads the "-envrd_par" text (keys and values, separated by ",;/"), checks the partial
  // counts and the grid, builds the tables. Refusals are ParameterErrors.
  void initParams(std::string const& options);
  void setResidualMethod(ResidualMethodE method, int tableHarmonics);
  void setOptimizationMethod(OptimMethodE method);
  // The settings report.
  void print() const;
  // Room for frames of frameSize samples: work vectors, the minimum-phase plans of every
  // harmonic count such a frame can give, and the smoothing's queues.
  void setSize(int frameSize);

  // Closure delay of an Rd, a fraction of the period, interpolated in the delay table.
  float getF0GCIDelay(float rd) const;
  // f0 above 0 and, when voicing follows the voiced/unvoiced frequency, below it.
  bool isVoiced(float f0, float vuf) const { return f0 > 0.0f && (!mlVoicedFromVUF || f0 < vuf); }

  // The Rd of a voiced frame from its amplitude and phase spectra and sinusoid mask: the
  // harmonics extracted, then getRdFromHarmonics. t, tau: the frame time and time step (s);
  // vuf: the voiced/unvoiced frequency (Hz). Too few partials give no estimate.
  float getRdFromSpectrum(VectorSlice<float> const& amp, VectorSlice<float> const& phase,
                          LorvekVectorDC<unsigned char> const& mask, double t, double tau, float sampleRate, float f0,
                          float vuf);
  // The Rd of the frame whose harmonics are in mHarmonics (element 0 DC), with n partials in
  // its valid run; t the frame time and tau its time step, in seconds. kNoEstimate when the
  // frame has too few partials or no grid point was accepted (mLastError then kWorstError).
  float getRdFromHarmonics(double t, double tau, float f0, int numPartials);
  // The error of the model of Rd rd against mHarmonics; gridIndex its grid point or -1.
  float operator()(float rd, int gridIndex);
  // Decodes the queued run: one (Rd, reliability) pair per queued frame, queues emptied.
  std::vector<std::pair<float, float>> const& decodeRdSequence();
  // Frames queued for the smoothing.
  int queuedFrames() const { return mLogProbsQueue.size(); }
  // Drops the queued run undecoded, its nodes kept for the next run.
  void dropRdSequence() {
    mTimeQueue.clear();
    mLogProbsQueue.clear();
  }

  // The model table's spectrum of grid point g (harmonics 0 .. mTableHarmonics).
  cplx<float> const* tableColumn(int g) const { return mModelTable.data() + static_cast<std::ptrdiff_t>(g) * mModelTable.rows(); }
  int tableHarmonicCount() const { return mModelTable.rows(); }

  EstimHarmonicsData mHarmonicsEstimator;
  RDGrid mRDGrid{0.3, 0.01, 5.5, 0.03};
  double mLastRd = -1.0;
  double mLastRdTime = 0.0;
  double mReplaceTimeDiff = 0.01;  // s
  float mModelMaxFreq = 8000.0f;   // Hz
  int mModelMaxPart = -1;
  float mLastError = 0.0f;
  float mD2I0 = 0.0f;
  float mWD2I0 = 1.0f;
  float mD2I1 = 0.0f;
  float mWD2I1 = 1.0f;
  float mD2I2 = 0.0f;
  float mWD2I2 = 1.0f;
  int mNumPartUsed = 0;
  int mOptimMinPart = 3;
  int mOptimMaxPart = 7;
  int mOptimMethod = eOptimGrid;
  bool mlPreremoveLipsRadiation = false;
  float mMinRequired_H1H2_att_fac = 0.0f;
  bool mlAddNoise = false;
  float mHarmDynRatio = 0.0f;
  LorvekVector<cplx<float>> mModelSpec;
  LorvekVector<cplx<float>> mHarmonics;
  LorvekVector<cplx<float>> mResidual;
  LorvekVector<cplx<float>> mMinPhaseResidual;
  LorvekVector<cplx<float>> mArmaPartials;
  LorvekVector<float> mArmaPartialAmps;
  LorvekVector<float> mArmaPartialFreqs;
  LorvekVector<float> mArmaErrorWeights;
  LorvekVector<cplx<float>> mArmaModelP1;
  LorvekVector<cplx<float>> mArmaModelP2;
  LorvekVector<cplx<float>> mArmaModelPZ;
  int mArmaPSteps = 20;
  int mArmaQSteps = 10;
  float mArmaP1MaxFreq = 860.0f;
  float mArmaP1MinFreq = 250.0f;
  float mArmaP2MaxFreq = 2800.0f;
  float mArmaP2MinFreq = 850.0f;
  float mArmaQMin = 2.0f;
  float mArmaQMax = 10.0f;
  float mArmaP1P2MinDist = 50.0f;
  LorvekVector<cplx<float>> mMinPhaseLogAmp;  // Spec2MinPhaseSpec3's work
  LorvekVector<float> mMinPhaseCepstrum;
  LorvekVector<cplx<float>> mMinPhaseFolded;
  LorvekVector<float> mResidualPhase;
  int mTableHarmonics;
  LorvekMatrix<cplx<float>> mModelTable;  // column g: the spectrum of grid point g
  LorvekVector<float> mGCIDelayTable;
  int mResidualMethod = eResidualSlGl;
  bool mlViterbi = false;
  bool mlViterbiExt = false;
  float mViterbiExtLevel = 0.0f;
  float mLogH1HoIpf = -0.6931472f;
  QLNQueue<LogProbsElemType> mLogProbsQueue;
  float mRdErrorStd = 0.3f;
  QLNQueue<LorvekVectorDC<int>> mBackPtrQueue;
  QLNQueue<double> mTimeQueue;  // ms
  LorvekVector<float> mViterbiScores;
  LorvekVector<float> mViterbiPrevScores;
  std::vector<std::pair<float, float>> mRdSequence;
  bool mlInitialized = false;
  bool mlVoicedFromVUF = true;
  bool mlOptimMaxPartFromVUF = false;
  // Method 4 reports every grid point's filter and the winner: only when the engine runs
  // verbose, as its lines pass the message lock on the analysis thread.
  bool mlVerbose = false;
  // Method 4: the filter of the grid point chosen by the last frame.
  FormantFilter mFormantFilter;

 private:
  void createTable();
  // The frame's Viterbi record, queued with its time step.
  LogProbsElemType& queueRecord(double tau);
  // The plan cache of a real transform of size n, null when none was made for n.
  fft_list_s* minPhasePlans(int n) const;
  // The length L of a harmonic vector after the cut to a power-of-two residual transform,
  // with `used` partials in the error.
  static int cutHarmonicCount(int L, int used);
  // Method 3: the grid search with a pole, a second pole, a zero and a gain fitted per grid
  // point; error receives the least error times 4 pi^2 (-10 times that when none).
  float getRdFromHarmonicsArma(float& error, float f0, LogProbsElemType* logProbs);
  // One five-partial fit of method 3 added to the running count and sums (none when the
  // system has no usable solution).
  void fitFormantModel(int const (&set)[5], int& count, float& gainSum, float& poleSum, float& poleQSum, float& zeroSum,
                       float& zeroQSum) const;
  // Method 4: both poles scanned on grids, a zero and a gain solved from three partials, per
  // grid point; error as for method 3.
  float optimizeFormantModel(float& error, float f0, LogProbsElemType* logProbs);
  // Shared by methods 3 and 4: the partials of mHarmonics into the work vectors, weighted by
  // 1/sqrt(A) (method 3) or 1/A; returns their count d.
  int prepareFormantFit(float f0, bool inverseAmplitudeWeights);
  // Grid point g's spectrum at partials 1 .. d into mModelSpec with the noise floor; false
  // when the point fails the H1/H2 limit. `top` is the largest of partials 2 .. d.
  bool formantGridPoint(int g, int d, float top);
  // The phase-aligned weighted error against the partials of gain * mArmaModelP2 times a zero
  // (none when zeroFreq <= 0; at the partials' frequencies in Hz or harmonic numbers), the
  // model kept in mArmaModelPZ as far as the sum went: it stops once above `bound`. tau
  // receives the alignment's time shift (s).
  float alignedError(float gain, float f0, float bound, int d, float zeroFreq, float zeroQ, bool zeroInHz, float& tau);
  // Nothing to estimate from: a flat Viterbi record keeps the run aligned; the last Rd when
  // its reuse is allowed, else kNoEstimate with the worst error.
  float noEstimate(double t, double tau);
  // The residual against mModelSpec made minimum-phase free (R / minphase(R)).
  void convolutiveResidual();

  std::vector<std::pair<int, fft_list_s*>> mMinPhasePlans;  // owned, by size
};

}  // namespace qln_internal

using qln_internal::EstimRdData;

QLN_END_NAMESPACE
