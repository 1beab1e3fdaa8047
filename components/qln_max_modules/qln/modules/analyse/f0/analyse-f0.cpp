// The f0 analysis "-Af0": after each FFT analysis step the frame's f0 candidates are estimated
// by BelvoF0, optionally smoothed and confidence-rated, and leave as four floats per candidate
// (f0, score, amplitude, fourth value) in the output frame's extended header, kind 6.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "belvof0/F0.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/analyse/f0/ConfidenceRater.h"
#include "qln/modules/analyse/f0/F0Options.h"
#include "qln/modules/analyse/f0/F0Smoothing.h"
#include "qln/modules/analyse/f0/f0_factory.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/RunStatus.h"

// Runs an f0 estimator on the spectrum of each FFT step and passes the result through a chain of
// optional stages. The base class fills an internal frame, the estimator turns a copy of its
// spectrum into three candidate rows, and the chosen rows are written to the output header. From
// there a smoothing delay line, the confidence rater and a second delay line may each hold results
// back, so each stage hands its own status to the next and a result can leave steps after its
// frame came in. Options are set in init, but the estimator is completed only in fct_connect, once
// sample rate and FFT size are known.
QLN_BEGIN_NAMESPACE

namespace {

constexpr int kF0Kind = 6;
// chooseRows and the initial order in run_analysis name the rows 0, 1 and 2 outright, so they must
// change along with this.
constexpr int kRows = 3;

// The statuses under which a step carries a value. A delay line being drained at the end of the
// input answers ISLOOP, so its late results count as well.
bool reports(int status) { return status == ISZERO || status == ISACTIV || status == ISLOOP; }

class analyseurf0 : public Fft {
 public:
  analyseurf0(Module_Analyseur* shell, int channel) : Fft(shell, channel), mEstimator(new BelvoF0::F0) {}
  ~analyseurf0() override;

  void init(ParametresAnalyseur* pa) override;
  int32_t run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Analyseur* shell, DataFrame* in) override;
  void fct_print(Module_Analyseur* shell) override;
  void reset() override;

  // Kept when a later init has no "sub" token, unlike the options that start again from a fresh
  // F0Options. The same holds for the confidence filter below.
  double mSubdivision = 4.0;
  // At 0 only a negative confidence blanks the f0.
  double mConfidenceFilter = 0.0;

 private:
  // The n reported rows, clamped to the table's three.
  int rows() const { return std::clamp(mCount, 1, kRows); }
  // Rows in report order for this step.
  void chooseRows(int* order) const;
  float amplitudeGain() const;

  // Created by the base class as the shell's output and taken over in fct_connect, which gives the
  // shell a frame without samples in its place.
  std::unique_ptr<AnaFrame> mInternal;  // the frame the FFT analysis fills
  // A copy, because the estimator is given a writable pointer and the FFT frame should stay as it
  // is.
  LorvekVector<float> mSpectrum;        // amplitude/phase pairs handed to the estimator
  F0DelayLine mPre;
  // Runs only behind a rater; the option that sets its length switches the rater on.
  F0DelayLine mPost;
  bool mPreWeighted = false;
  // As asked for and not limited: 5 still reports three rows, 0 still reports one.
  int mCount = 1;
  std::unique_ptr<BelvoF0::F0> mEstimator;
  // Only element 0 of a row is read here. The rows keep the last estimate until the next one or a
  // zero frame overwrites them.
  BelvoF0::struct_resultats mResI[kRows][5] = {};
  BelvoF0::struct_resultats mResP[kRows][5] = {};
  // Null unless an option asks for confidence.
  std::unique_ptr<ConfidenceRater> mRater;
  F0Options mOptions;
};

analyseurf0::~analyseurf0() = default;

// May run again on the same object: the estimator is kept and reset first, while options are
// parsed afresh. ParameterError from the parser or the DIP settings passes to the caller.
void analyseurf0::init(ParametresAnalyseur* pa) {
  // Moved out so that the rater survives only if the new options want it; otherwise, or if parsing
  // throws, it is freed on leaving and mRater stays empty.
  std::unique_ptr<ConfidenceRater> previous = std::move(mRater);
  if (previous) previous->resetSettings();
  mCount = 1;
  BelvoF0::F0& est = *mEstimator;
  est.resetParams();
  // The value in force when no "sn" token gives one.
  est.setAmpThreshParam(50);
  est.setUseHistoFlag(true);

  F0Options o;
  parseF0Options(pa->mF0Options, o);
  mOptions = o;
  mCount = o.count;
  mPreWeighted = o.preWeighted;
  if (o.subdivision) mSubdivision = *o.subdivision;
  if (o.confidenceFilter) mConfidenceFilter = *o.confidenceFilter;
  if (o.ampThreshDB) est.setAmpThreshParam(*o.ampThreshDB);
  est.setUseHistoFlag(o.histogram);
  if (o.rater) {
    mRater = previous ? std::move(previous) : std::make_unique<ConfidenceRater>(this);
    mRater->mSettings = o.raterSettings;
  }

  // These overwrite what the caller put into pa and must come before Fft::init, which receives it.
  pa->mAnaCode = 512;
  pa->mPhaseModeOn = false;
  pa->mTransDetForOutput = false;
  Fft::init(pa);

  if (o.f0min <= 0 || o.f0max <= 0 || o.fmax <= 0)
    MessageDie(LookupMessage("analyse-f0:f0paramerror"), o.f0max, o.f0min, o.fmax);
  // fl counts only when positive, as its default of -1 means none. An f0max above fmax is let
  // through here and lowered in fct_connect.
  if ((o.fl > 0 && o.fl >= o.fmax) || o.f0min >= o.fmax) MessageDie(LookupMessage("analyse-f0:fmaxtoosmall"), o.fmax);
  if (o.f0min >= o.f0max) MessageDie(LookupMessage("analyse-f0:f0maxtoosmall"), o.f0max);

  est.setHarmThreshParam(0.3);
  est.setDelta_f0Param(0.4f);
  est.setSubDivParam(mSubdivision);
  est.setFreqParams(o.fmax, o.f0min, o.f0max, o.fl);
  // A negative count would wrap to a huge unsigned number.
  unsigned long const n = static_cast<unsigned long>(std::max(mCount, 0));
  if (!o.histogram) {
    // With both "vi" and "dip" given, Viterbi wins; with neither, the score weights apply.
    if (o.viterbi)
      est.setViterbiparams(o.dfStd, o.maxAbsFreqDif, 0.0, o.primesWeightExp, n);
    else if (o.dip) {
      // Neither weight positive: the estimator refuses, and so do the options.
      try {
        est.setDIPParams(o.iprimesWeight, o.diffStatWeight, o.preProcessExp, o.antiWeight, o.primesWeightExp,
                         o.erbFreq, n);
      } catch (std::runtime_error const& e) {
        throw ParameterError("analyseurf0::init\n", e.what(), -1);
      }
    }
    else
      est.setScoreParams(o.specMatchWeight, o.envWeight, o.centroidNorm, n, o.preProcessGiven ? o.preProcessExp : 0.5);
  }
  // An explicit "ps" wins, even "ps=0". Otherwise salience follows the "dip" option, also when
  // Viterbi was chosen over it.
  est.setUsePeakSalience(o.salienceGiven ? o.salience : o.dip);

  int preLength = o.preLength;
  if (mCount > 1) {
    // The delay line holds one candidate per frame, so it cannot smooth several at once.
    if (preLength > 1) {
      ComplexWarning(LookupMessage("analyse-f0:smoothdisabled"), mCount, preLength);
      preLength = 1;
    }
    if (mRater && !o.histogram) ComplexWarning(LookupMessage("analyse-f0:confdisabled"), mCount);
  }
  // Configuring also empties the line, so no entry of an earlier run remains.
  mPre.configure(preLength);
  mPost.configure(o.postLength);

  // The limits are read back from the estimator, so this has to follow setFreqParams.
  if (mRater) mRater->prepare(static_cast<float>(est.getF0Min()), static_cast<float>(est.getF0Max()), pa->mWindowName);
}

// The base call must come first, as it provides the frame taken over below. The estimator then
// gets rate and sizes, and the rater is connected last.
void analyseurf0::fct_connect(Module_Analyseur* shell, DataFrame* in) {
  Fft::fct_connect(shell, in);
  try {
    mInternal.reset(static_cast<AnaFrame*>(shell->mOutput));
    // Cleared at once so that the frame never has two owners.
    shell->mOutput = nullptr;
    // Room for the copy made in each step, so that the resize in run_analysis need not allocate.
    mSpectrum.reserve(mInternal->mBD.size());
    // Held by a unique_ptr until it is complete, so a failing reserve frees it.
    std::unique_ptr<DataFrame> out(new_connexion(0, 0, true));
    out->fhead.mSampleRate = mInternal->fhead.mSampleRate;
    out->mWriter = shell;
    out->mModuleType = shell->mType;
    if (in) out->fhead.reserveLike(in->fhead);
    out->mReaders.reserve(4);
    // The candidates travel in the extended header, so neither frame can do without one.
    if (!out->fhead.mHasExt || !mInternal->fhead.mHasExt)
      out->fhead.throwError("analyseurf0::fct_connect", "cannot retrieve extended header info\n");
    out->fhead.mTransDetState = kF0Kind;
    out->fhead.mSpecInfo.reserve(4 * kRows);
    mInternal->fhead.mSpecInfo.reserve(4 * kRows);
    shell->mOutput = out.release();
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "analyseurf0::fct_connect", e.what());
  }

  BelvoF0::F0& est = *mEstimator;
  double const sr = shell->mRate;
  double const f0min = est.getF0Min(), f0max = est.getF0Max();
  // Limits at half the sample rate are refused too: at 2000 Hz an f0max of 1000 already fails.
  if (f0min >= sr / 2 || f0max >= sr / 2 || f0min >= f0max)
    MessageDie(LookupMessage("analyse-f0:badf0limits"), f0min, f0max);
  // The analysis limit is lowered, not refused: at 6000 Hz the default 3500 becomes 3000.
  if (est.getF0AnaMax() >= sr / 2) est.setFreqParams(sr / 2, f0min, f0max, -1);
  // Follows the line above because it compares with the limit as lowered there. An f0max of 4000
  // with an fmax of 3500 becomes 3500.
  if (est.getF0Max() > est.getF0AnaMax()) est.setFreqParams(est.getF0AnaMax(), f0min, est.getF0AnaMax(), -1);
  est.setSRateParam(sr);
  // A real signal's FFT has half its size plus one distinct bins, 2049 for 4096.
  est.setFFTSizeParam(mFftSize, mFftSize / 2 + 1);
  try {
    // Only after rate, sizes and final limits are set.
    est.completeInitialisations();
    est.adjustArrays();
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "analyseurf0::fct_connect", e.what());
  }
  // The rater holds the frames waiting for the presmoothing's estimates; demodulating, also
  // those of a window on either side (8 hops each at the default step).
  if (mRater) mRater->connect(shell, in, mPre.length() + 4 + (mRater->mSettings.demodulate ? 20 : 0));
}

// Fills `order` with row numbers, best first for the histogram and unchanged for the other
// methods. Scores 0.2, 0.5, 0.5 give 1, 2, 0.
void analyseurf0::chooseRows(int* order) const {
  bool const histo = mEstimator->getUseHistoFlag();
  int const n = rows();
  // For a single row a scan is enough, and only order[0] is written. The strict comparison gives
  // ties to the lower row.
  if (n == 1 && histo) {
    int r = 0;
    if (mResI[1][0].score > mResI[r][0].score) r = 1;
    if (mResI[2][0].score > mResI[r][0].score) r = 2;
    order[0] = r;
    return;
  }
  for (int r = 0; r < kRows; ++r) order[r] = r;
  if (!histo) return;
  // By decreasing score, equal scores in row order (an insertion sort: no buffer).
  for (int i = 1; i < kRows; ++i)
    for (int j = i; j > 0 && mResI[order[j]][0].score > mResI[order[j - 1]][0].score; --j)
      std::swap(order[j], order[j - 1]);
}

// The normalisation factor sits in the internal frame's header, so run_analysis asks for the gain
// after the FFT step.
float analyseurf0::amplitudeGain() const {
  return analyseurFlagsOn() ? 2.0f : 2.0f * mInternal->fhead.mWinNormFact;
}

// One step: FFT, estimate, row choice, then the optional stages, each reading what the one before
// left in `out`. The delay lines are called even when no value arrived, since they empty
// themselves at the end of the input.
int32_t analyseurf0::run_analysis(DataFrame* in, DataFrame* out) {
  AnaFrame& frame = *mInternal;
  // The FFT step writes into the internal frame instead of `out`, so that frame takes over the
  // header of `out` first.
  frame.fhead.assignBase(out->fhead);
  if (frame.fhead.mHasExt) frame.fhead.assignExt(out->fhead);
  FrameHeaderExt& ext = out->getHeaderExt("analyseurf0::run_analysis");
  // Without this a step that reports nothing would pass on the candidates of an earlier frame.
  ext.mSpecInfo.clear();
  ext.mTransDetState = kF0Kind;
  if (in) {
    // The FFT analysis sees the frame untransposed.
    in->fhead.mTransposition.fill(1.0);
    in->fhead.mEnvTransFactor = 1.0;
  }
  int status = Fft::run_analysis(in, &frame);
  int const n = rows();
  if (status == ISZERO) {
    // Every row: the row choice reads all three, and the last estimate is still in the rows
    // not reported.
    for (int r = 0; r < kRows; ++r) mResI[r][0] = {0, 0, 0, 0};
  } else if (status == ISACTIV || status == ISLOOP) {
    // Stays within the room reserved at connection as long as the frame does not outgrow its
    // connected size.
    mSpectrum.resize(frame.mBD.size());
    std::copy(frame.mBD.begin(), frame.mBD.end(), mSpectrum.begin());
    mSpectrum.set_column(frame.mBD.is_column());
    mSpectrum.set_text(frame.mBD.is_text());
    // The cast relies on struct_fft having the layout of the amplitude/phase pairs in the
    // spectrum.
    mEstimator->f0_sur_un_spectre(0.0, reinterpret_cast<BelvoF0::struct_fft*>(mSpectrum.data()), mResI, mResP);
  }
  int order[kRows] = {0, 1, 2};
  if (reports(status)) chooseRows(order);
  float const gain = amplitudeGain();
  auto candidate = [&](int r) {
    BelvoF0::struct_resultats const& c = mResI[r][0];
    // Turns a power into an amplitude: 0.04 with gain 2 gives 0.4. The lower bound of 0 keeps a
    // slightly negative power from becoming NaN.
    return struct_resultats_op{{c.f0, c.score, std::sqrt(std::max(c.ampl_reelle, 0.0f)) * gain, c.coeff_bon_pitch}};
  };

  if (!mPre.on()) {
    if (reports(status)) {
      // The FFT step set the times on the internal frame, so they are carried over here.
      out->fhead.mInTime = frame.fhead.mInTime;
      out->fhead.mOriTime = frame.fhead.mOriTime;
      // Candidate k takes entries 4k to 4k + 3.
      ext.mSpecInfo.resize(4 * n);
      for (int k = 0; k < n; ++k) {
        struct_resultats_op const v = candidate(order[k]);
        std::copy(v.v, v.v + 4, &ext.mSpecInfo[4 * k]);
      }
    }
  } else {
    // The zero value is a mere filler: the line queues a value only for the statuses that report
    // one.
    struct_resultats_op const v = reports(status) ? candidate(order[0]) : struct_resultats_op{{0, 0, 0, 0}};
    float values[4];
    double time = 0;
    int const s = mPre.run(F0DelayLine::ePre, status, v, frame.fhead.mInTime, mPreWeighted, 0, values, &time);
    if (reports(s) || (status == ISEOF && s != ISEOF)) {
      ext.mSpecInfo.resize(4);
      std::copy(values, values + 4, &ext.mSpecInfo[0]);
      // The smoothed value belongs to an earlier centre frame, so the frame takes that frame's
      // time.
      out->fhead.mInTime = time;
    }
    // From here on the line's status counts: ISSKIP while it fills, ISLOOP while it drains.
    status = s;
  }

  if (mRater) {
    // Must follow the presmoothing, as the rater works on the output already formed in `out`.
    status = mRater->run(status, in, out);
    if (!mPost.on()) {
      // Blanks the f0 alone and leaves the other three values: with a filter of 0.5 a confidence
      // of 0.3 gives f0 0. Applies to a single candidate only.
      if (reports(status) && ext.mSpecInfo.size() == 4 && mConfidenceFilter > ext.mSpecInfo[3]) ext.mSpecInfo[0] = 0;
    } else {
      struct_resultats_op v{{0, 0, 0, 0}};
      if (reports(status) && ext.mSpecInfo.size() >= 4) std::copy(&ext.mSpecInfo[0], &ext.mSpecInfo[0] + 4, v.v);
      float values[4];
      double time = 0;
      // This line applies the filter itself, to the centre frame's confidence.
      int const s = mPost.run(F0DelayLine::ePost, status, v, out->fhead.mInTime, false, mConfidenceFilter, values, &time);
      // The values in the header belong to the newest frame, while the line answers for an older
      // one or for none.
      ext.mSpecInfo.clear();
      if (reports(s)) {
        ext.mSpecInfo.resize(4);
        std::copy(values, values + 4, &ext.mSpecInfo[0]);
        out->fhead.mInTime = time;
      }
      status = s;
    }
  }
  return status;
}

// Estimator values are read back from the estimator, so limits lowered in fct_connect are printed
// as lowered.
void analyseurf0::fct_print(Module_Analyseur* shell) {
  Fft::fct_print(shell);
  BelvoF0::F0 const& est = *mEstimator;
  ComplexParamMess("%s", "");
  ComplexParamMess("%s", LookupMessage("analyse-f0:moduletype"));
  ComplexParamMess("%s", "");
  ComplexParamMess(LookupMessage("analyse-f0:f0min"), est.getF0Min());
  ComplexParamMess(LookupMessage("analyse-f0:f0max"), est.getF0Max());
  ComplexParamMess(LookupMessage("analyse-f0:Fmax"), est.getF0AnaMax());
  ComplexParamMess(LookupMessage("analyse-f0:normthres"), est.getAmpThreshParam());
  ComplexParamMess(LookupMessage("analyse-f0:Smooth"), mPre.length());
  ComplexParamMess(LookupMessage("analyse-f0:SmoothWithWeights"), mPreWeighted ? 1 : 0);
  ComplexParamMess(LookupMessage("analyse-f0:PostSmooth"), mPost.length());
  // Printed as asked for, even where fewer rows leave.
  ComplexParamMess(LookupMessage("analyse-f0:freqcount"), mCount);
  if (est.getUseHistoFlag()) {
    ComplexParamMess(LookupMessage("analyse-f0:usehisto"), LookupMessage("general:on"));
  } else {
    ComplexParamMess(LookupMessage("analyse-f0:usehisto"), LookupMessage("general:off"));
    if (est.getIsDIP()) {
      ComplexParamMess(LookupMessage("analyse-f0:dip"), 1);
      ComplexParamMess(LookupMessage("analyse-f0:wfexp"), est.getPrimesWeightExp());
      ComplexParamMess(LookupMessage("analyse-f0:iprimes_weight"), est.getIPrimesWeight());
      ComplexParamMess(LookupMessage("analyse-f0:diff_stat_weight"), est.getDiffStatWeight());
    } else {
      ComplexParamMess(LookupMessage("analyse-f0:specma"), est.getSpecMatchWeight());
      ComplexParamMess(LookupMessage("analyse-f0:envwei"), est.getEnvDifWeight());
      ComplexParamMess(LookupMessage("analyse-f0:cgnorm"), est.getCentroidPosNorm());
    }
    if (est.getUsePeakSalience()) {
      ComplexParamMess("%s", LookupMessage("analyse-f0:use_peak_salience"));
      ComplexParamMess(LookupMessage("analyse-f0:erb_freq_ctrl"), est.getPrimesErbFreqCtrl());
    }
  }
  if (mRater) {
    F0RaterSettings const& r = mRater->mSettings;
    ComplexParamMess(LookupMessage("analyse-f0:confidence"), LookupMessage("general:on"));
    ComplexParamMess(LookupMessage("analyse-f0:windowfactor"), r.windowFactor);
    ComplexParamMess(LookupMessage("analyse-f0:quantstep"), static_cast<double>(r.quantStep));
    ComplexParamMess(LookupMessage("analyse-f0:demodulate"), LookupMessage(r.demodulate ? "general:on" : "general:off"));
    if (r.demodulate) ComplexParamMess(LookupMessage("analyse-f0:partialnum"), r.partialCount);
  } else {
    ComplexParamMess(LookupMessage("analyse-f0:confidence"), LookupMessage("general:off"));
  }
}

// Drops what belongs to the running signal, that is queued frames and delay line entries.
// Settings, line lengths and the estimator's parameters stay, so a new signal can start without
// another init.
void analyseurf0::reset() {
  if (mRater) mRater->reset();
  mPre.reset();
  mPost.reset();
  mCount = mOptions.count;
  Fft::reset();
}

}  // namespace

// Builds the shell and its method, joins them and applies the options. The caller owns the
// returned module.
Module* new_f0(ParametresAnalyseur* pa, Globals* globals, int channel, int input) {
  Module_Analyseur* shell = nullptr;
  analyseurf0* f0 = nullptr;
  try {
    shell = new_analyseur(pa, globals, channel, input, eF0);
    f0 = new analyseurf0(shell, channel);
  } catch (std::bad_alloc const& e) {
    // Still null if the shell itself could not be allocated, which delete accepts.
    delete shell;
    MessageDie(LookupMessage("analyse:modallocerror"), "new_f0", e.what());
  }
  shell->mName = "f0 analysis module";
  shell->mRunLabel = "run_f0";
  shell->mSex = Module::hetero;
  // Set before init, so that freeing the shell after a refused option also frees the method.
  shell->mMethod = f0;
  // Options refused by init leave nothing behind: the shell frees its method.
  std::unique_ptr<Module_Analyseur> owner(shell);
  f0->init(pa);
  return owner.release();
}

QLN_END_NAMESPACE
