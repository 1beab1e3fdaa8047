// Rd of a frame from its harmonics: the residual of the harmonics against each grid point's
// LF spectrum, made free of its minimum phase, and the smoothness of the phase left.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "lorvek/lorvek_indices.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/glott/EstimRdData.h"
#include "qln/modules/analyse/glott/glottal_formant_envelope.h"
#include "qln/foundations/safe_magnitude.h"

// Estimates Rd by trying the points of the grid and keeping the one with the least phase error,
// then optionally smooths a run of frames by Viterbi decoding. A spectrum is first reduced to
// harmonics, which getRdFromHarmonics scores against the model spectra, either through operator()
// or through one of the vocal-tract fits. With smoothing on, a frame also leaves its scaled errors
// and time step in two parallel queues, and decodeRdSequence must run at the end of the segment to
// turn them into a path. The harmonics, model and residual vectors are shared members overwritten
// from call to call, so one object handles one frame at a time.
QLN_BEGIN_NAMESPACE
namespace qln_internal {

namespace {
using C = std::complex<float>;

C c(cplx<float> const& z) { return C(z.re, z.im); }

float magnitude(cplx<float> const& z) { return safeMagnitude(z.re, z.im); }

float argument(C const& z) { return safeAngle(z.real(), z.imag()); }

// The largest magnitude of harmonics first .. last; -1 for an empty range.
float largestMagnitude(LorvekVector<cplx<float>> const& H, int first, int last) {
  float m = -1.0f;
  for (int k = first; k <= last && k < H.size(); ++k) m = std::max(m, magnitude(H[k]));
  return m;
}
}  // namespace

// Pushes exactly one entry on each of the two queues, because the decoder walks records and time
// steps in step. Recycled nodes still hold an earlier frame's values, so every field is reset
// before reuse. The returned reference lets the caller fill in the errors afterwards.
EstimRdData::LogProbsElemType& EstimRdData::queueRecord(double tau) {
  int const G = mRDGrid.mSize;
  LogProbsElemType* e = mLogProbsQueue.getRecycled();
  if (e) {
    e->mLevel = 0.0f;
    e->mlFewPartials = false;
    e->mlMarked = false;
    e->mLogProbs.resize(G);
    e->mLogProbs.fill(0.0f);
    mLogProbsQueue.push_back(*e);
  } else {
    LogProbsElemType fresh;
    fresh.mLogProbs.resize(G, 0.0f);
    mLogProbsQueue.push_back(fresh);
  }
  if (double* t = mTimeQueue.getRecycled()) {
    *t = 1000.0 * tau;
    mTimeQueue.push_back(*t);
  } else {
    mTimeQueue.push_back(1000.0 * tau);
  }
  return mLogProbsQueue.back();
}

// With smoothing on, the frame must still occupy a place in the run, otherwise the decoded
// sequence would have fewer pairs than there were frames. Without smoothing, a recent Rd may stand
// in, and mLastError then keeps its previous value.
float EstimRdData::noEstimate(double t, double tau) {
  if (mlViterbi) {
    queueRecord(tau);  // all log probabilities 0: no grid point preferred
    mLastError = kWorstError;
    return kNoEstimate;
  }
  if (mLastRd > 0 && std::fabs(t - mLastRdTime) < mReplaceTimeDiff) return static_cast<float>(mLastRd);
  mLastError = kWorstError;
  return kNoEstimate;
}

float EstimRdData::getRdFromSpectrum(VectorSlice<float> const& amp, VectorSlice<float> const& phase,
                                     LorvekVectorDC<unsigned char> const& mask, double t, double tau, float sampleRate,
                                     float f0, float vuf) {
  if (!(f0 > 0) || !(sampleRate > 0)) return noEstimate(t, tau);
  int P = mModelMaxPart;
  if (mModelMaxFreq > 0) {
    // At 44100 Hz with the default 8000 Hz limit, an f0 of 200 gives 8000 / 200 = 40 partials. The
    // cap at 1e9 keeps the conversion to int in range for a tiny f0.
    double const K = std::round(std::min(mModelMaxFreq, 0.5f * sampleRate) / f0);
    int const k = K < 1e9 ? static_cast<int>(K) : 1000000000;
    // A partial limit below 1 means no limit of its own, so the frequency alone decides.
    P = mModelMaxPart < 1 ? k : std::min(mModelMaxPart, k);
  }
  // A high voice leaves too few partials: no estimate for this frame rather than an error
  // that would stop the analysis.
  bool const fits = mOptimMethod == eOptimArma || mOptimMethod == eOptimFormant;
  // With the default of 7 partials in the error, an f0 of 1200 gives round(6.67) = 7 and is
  // refused here. The two fit methods are exempt because they check their own minimum later.
  if (!fits && P <= mOptimMaxPart) return noEstimate(t, tau);
  mHarmonicsEstimator.mMaxHarm = P;
  int n = 0;
  mHarmonicsEstimator.getHarmonics(amp, phase, mask, sampleRate, f0, n, mHarmonics);
  if (mlOptimMaxPartFromVUF) {
    float const r = vuf / f0;
    // The count is truncated, not rounded: vuf 1000 over f0 220 gives 4. It replaces the count
    // found by the extraction and never falls below mOptimMinPart.
    n = std::max(mOptimMinPart, r > 0 ? static_cast<int>(std::min(r, 1e9f)) : 0);
  }
  int const L = mHarmonics.size();
  if (L < 2) return noEstimate(t, tau);
  float lo = magnitude(mHarmonics[1]), hi = lo;
  for (int k = 2; k < L; ++k) {
    float const a = magnitude(mHarmonics[k]);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // Weakest over strongest partial, at most 1. It scales the noise floor added to the model when
  // mlAddNoise is set, so it has to be current before the grid search.
  mHarmDynRatio = lo / hi;
  return getRdFromHarmonics(t, tau, f0, n);
}

// Works on mHarmonics in place and may shorten it. Each grid point is scored, the least error
// wins, and with smoothing on the errors are then turned into log probabilities.
float EstimRdData::getRdFromHarmonics(double t, double tau, float f0, int n) {
  (void)f0;
  // Reusing the last Rd is limited to the unsmoothed mode, since returning here queues no record.
  // By default, fewer than 5 partials count as too few to replace a recent value.
  if (n < mOptimMinPart + 2 && !mlViterbi && mLastRd > 0 && std::fabs(t - mLastRdTime) < mReplaceTimeDiff)
    return static_cast<float>(mLastRd);

  // The level is the first partial over the largest of the next ones. The decoder compares it with
  // mViterbiExtLevel, and 10 stands in when there is nothing to compare with.
  float level = mlViterbi && mlViterbiExt ? 10.0f : 1.0f;
  if (mlViterbi && mlViterbiExt && mHarmonics.size() > 1) {
    float const top = n < mOptimMinPart ? -1.0f : largestMagnitude(mHarmonics, 2, std::min(mOptimMaxPart, n));
    level = top > 0 ? magnitude(mHarmonics[1]) / top : 10.0f;
  }
  // With the default limits 3 and 7, n = 1 gives 3, n = 5 gives 5 and n = 20 gives 7.
  mNumPartUsed = std::min(mOptimMaxPart, std::max(n, mOptimMinPart));
  // The residual is later transformed at size 2L, and the plan for it is looked up by that size,
  // so the harmonic count has to be cut before any grid point is tried.
  int const L = cutHarmonicCount(mHarmonics.size(), mNumPartUsed);
  if (L < mHarmonics.size()) mHarmonics.resize(L);
  // The error reads partials 0 .. mNumPartUsed of the residual (L + 1 values).
  if (mHarmonics.size() < 2 ||
      (mOptimMethod != eOptimArma && mOptimMethod != eOptimFormant &&
       (mNumPartUsed < 2 || mNumPartUsed > mHarmonics.size())))
    return noEstimate(t, tau);
  // Sets the model's frequencies to the harmonic numbers 0 .. L - 1, once for all grid points.
  if (mOptimMethod == eOptimGrid) setWFreqs(lorvek::lorvek_indices::Range<int>(0, mHarmonics.size() - 1));
  if (mOptimMethod == eOptimBrent) throw ParameterError("getRdFromHarmonics", "only grid optimization is currently supported", -1);

  int const G = mRDGrid.mSize;
  bool const arma = mOptimMethod == eOptimArma, formant = mOptimMethod == eOptimFormant, fit = arma || formant;
  // The fits read the partials from the table's columns; method 3 fits sets of five, method 4
  // solves its zero from three.
  if (fit && (mHarmonics.size() - 1 < (arma ? 5 : 3) || tableHarmonicCount() < mHarmonics.size()))
    return noEstimate(t, tau);
  // Queued only after the last exit through noEstimate, which queues a record itself; doing it
  // earlier would give one frame two records.
  LogProbsElemType* record = mlViterbi ? &queueRecord(tau) : nullptr;
  float best = -10.0f, rd = 0.0f;
  // The fits mark a rejected grid point with this value, 1e8 per partial, so 20 partials give 2e9.
  // Both must use the same formula for the placeholders to be recognised.
  float const noCandidate = static_cast<float>(static_cast<long long>(mHarmonics.size() - 1) * 100000000LL);
  if (fit) {
    rd = arma ? getRdFromHarmonicsArma(best, f0, record) : optimizeFormantModel(best, f0, record);
    // Rejected grid points and those without a candidate carry placeholders.
    if (record)
      for (int g = 0; g < G; ++g)
        if (!(record->mLogProbs[g] >= 0 && record->mLogProbs[g] < noCandidate))
          record->mLogProbs[g] = std::numeric_limits<float>::infinity();
  }
  for (int g = 0; g < G && !fit; ++g) {
    float e = (*this)(mRDGrid.mValues[g], g);
    if (std::isnan(e)) e = std::numeric_limits<float>::infinity();  // never preferred
    if (record) record->mLogProbs[g] = e;
    // The starting value -10 means nothing taken yet. On a tie the earlier, lower Rd stays.
    if (best < -0.5f || best > e) {
      best = e;
      rd = mRDGrid.mValues[g];
    }
  }
  // A fit without any candidate keeps a placeholder error: nothing was accepted.
  bool const accepted = G > 0 && std::isfinite(best) && best >= 0 && !(fit && (rd == 0.0f || best >= noCandidate));

  if (record) {
    if (mlViterbiExt) {
      record->mlFewPartials = n < mOptimMinPart;
      record->mLevel = level;
    }
    // Points without a usable error take the frame's worst one.
    float worst = 0.0f;
    for (int g = 0; g < G; ++g)
      if (std::isfinite(record->mLogProbs[g])) worst = std::max(worst, record->mLogProbs[g]);
    // Makes the log probability -e / (pi * std)^2. With the default std of 0.3 the scale is about
    // -1.126, so an error of 0.1 becomes about -0.113. The decoder inverts this to get the
    // reliability, so the two formulas must change together.
    float const scale = -1.0f / ((3.14159274f * mRdErrorStd) * (3.14159274f * mRdErrorStd));
    for (int g = 0; g < G; ++g) {
      float& v = record->mLogProbs[g];
      v = (std::isfinite(v) ? v : worst) * scale;
    }
  }
  // The record stays in the queue even though this frame has no estimate of its own; the decoder
  // can still give it an Rd from its neighbours.
  if (!accepted) {
    mLastError = kWorstError;
    return kNoEstimate;
  }
  mLastError = best;
  if (n >= mOptimMinPart + 2) {
    mLastRd = rd;
    mLastRdTime = t;
  }
  return rd;
}

// Divides the harmonics by the model, then divides out the minimum-phase spectrum that has the
// same magnitudes. What remains is the phase that the model and a minimum-phase filter together
// don't explain.
void EstimRdData::convolutiveResidual() {
  int const L = mHarmonics.size();
  mResidual.resize(L + 1);
  for (int k = 1; k < L; ++k) mResidual[k] = cplx<float>(c(mHarmonics[k]) / c(mModelSpec[k]));
  // The L + 1 values form the half spectrum of a real transform of size 2L, whose two end bins
  // must be real. Neither end is measured: the top copies the magnitude of the last harmonic and
  // DC that of the first.
  mResidual[L] = cplx<float>(std::abs(c(mHarmonics[L - 1]) / c(mModelSpec[L - 1])), 0.0f);
  mResidual[0] = cplx<float>(magnitude(mResidual[1]), 0.0f);
  Spec2MinPhaseSpec3(mResidual, mMinPhaseResidual, mMinPhaseLogAmp, mMinPhaseCepstrum, mMinPhaseFolded,
                     minPhasePlans(2 * L));
  for (int k = 0; k <= L; ++k) mResidual[k] = cplx<float>(c(mResidual[k]) / c(mMinPhaseResidual[k]));
  // Written as a negated comparison so that a NaN in the DC value is caught as well.
  if (!(std::fabs(mResidual[0].im) <= 1.1920929e-07f))
    throw InternalError("", "convolutive phase residual does not have a real dc \n", -1);
}

// Overwrites mModelSpec and the residual vectors on each call, and mLastError too. The precomputed
// column is used when the table has enough rows; otherwise the spectrum is built from rd itself.
float EstimRdData::operator()(float rd, int g) {
  int const L = mHarmonics.size();
  mModelSpec.resize(L);
  if (mModelTable.rows() >= L && g >= 0 && g < mRDGrid.mSize) {
    std::copy_n(tableColumn(g), L, mModelSpec.data());
  } else {
    if (mWFreqs.size() != L) setWFreqs(lorvek::lorvek_indices::Range<int>(0, L - 1));
    float am, te, ta, epsTa;
    float const alpha = getGlottParsFromRd(rd, am, te, ta, epsTa);
    createLFModelSpectrum(te, am, ta, 1.0f, alpha, epsTa, mlPreremoveLipsRadiation, mModelSpec);
  }
  int const n = mNumPartUsed;
  // Rejects a model whose first-to-second harmonic ratio is below the scaled ratio measured in the
  // frame. In the extended Viterbi mode the test is left to the decoder, which lowers the
  // probability instead of excluding the point.
  if (!mlViterbiExt && mMinRequired_H1H2_att_fac != 0.0f && L > 2) {
    float const A = magnitude(mModelSpec[1]) / magnitude(mModelSpec[2]);
    float const B = mMinRequired_H1H2_att_fac * magnitude(mHarmonics[1]) / largestMagnitude(mHarmonics, 2, n);
    if (B > A) return mLastError = kWorstError;
  }
  if (mlAddNoise) {
    float const h = largestMagnitude(mModelSpec, 0, L - 1) * mHarmDynRatio;
    for (int k = 0; k < L; ++k) mModelSpec[k].re += h;
  }
  convolutiveResidual();

  float error;
  if (mResidualMethod < 3) {
    // Second phase differences of the residual, once and twice summed.
    C Ci(1.0f, 0.0f), Pi(1.0f, 0.0f);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    // The angle of Q is the second phase difference at partial i, which is 0 for a pure time
    // shift. The running products need no unwrapping: with phases 0, 0.1 and 0.3, the first Q has
    // angle 0.1, and so has Pi, which is the phase of partial 2 less twice that of partial 1.
    // Reading element i + 1 requires n <= L, and the means below require n >= 2.
    for (int i = 1; i <= n - 1; ++i) {
      C const Ri = c(mResidual[i]);
      C const Q = c(mResidual[i + 1]) * c(mResidual[i - 1]) / (Ri * Ri);
      Ci *= Q;
      Pi *= Ci;  // P_(i+1)
      float const a0 = argument(Q), a1 = argument(Ci), a2 = argument(Pi);
      s0 += a0 * a0;
      s1 += a1 * a1;
      s2 += a2 * a2;
    }
    mD2I0 = static_cast<float>(s0 / (n - 1));
    mD2I1 = static_cast<float>(s1 / (n - 1));
    mD2I2 = static_cast<float>(s2 / (n - 1));
    error = mWD2I0 * mD2I0 + mWD2I1 * mD2I1 + mWD2I2 * mD2I2;
  } else {
    C const Z = mResidual[0].re == 0.0f ? C(1.0f, 0.0f) : c(mResidual[0]);
    mResidualPhase.resize(n + 1);
    float const slope1 = argument(c(mResidual[1]));
    // Phase relative to DC, less the slope set by partial 1; this takes out most of a time shift,
    // so that fewer jumps are left to unwrap.
    for (int k = 0; k <= n; ++k) mResidualPhase[k] = argument(c(mResidual[k]) * std::conj(Z)) - k * slope1;
    for (int k = 1; k <= n; ++k) {
      float const d = mResidualPhase[k] - mResidualPhase[k - 1];
      // Compares with the already corrected neighbour, so the order must be ascending. After 0.2,
      // a value of 6.3 differs by 6.1 and loses one turn, giving about 0.017.
      if (std::fabs(d) > 3.1415927f) mResidualPhase[k] -= 6.2831855f * std::round(d / 6.2831855f);
    }
    double skp = 0.0, skk = 0.0;
    for (int k = 0; k <= n; ++k) {
      skp += k * double(mResidualPhase[k]);
      skk += double(k) * k;
    }
    // Least-squares slope of a line through the origin. The error is the mean squared distance
    // from that line, so a remaining time shift costs nothing.
    float const s = static_cast<float>(skp / skk);
    double e = 0.0;
    for (int k = 0; k <= n; ++k) e += (mResidualPhase[k] - k * s) * (mResidualPhase[k] - k * s);
    error = static_cast<float>(e / (n + 1));
  }
  return mLastError = error;
}

// A forward pass keeps the best score of a path ending at each grid point and the point it came
// from; the way back then reads off the path. Recorded probabilities are adjusted in place before
// this, and the queues are emptied at the end.
std::vector<std::pair<float, float>> const& EstimRdData::decodeRdSequence() {
  if (mLogProbsQueue.empty()) throw InternalError("EstimRdData::decodeRdSequence", "time segment is empty", -1);
  int const T = mLogProbsQueue.size();
  int const N = mLogProbsQueue.front().mLogProbs.size();
  LorvekVector<float> const& d = mRDGrid.mDistances;
  int const M = std::min(d.size(), N);
  mRdSequence.resize(T);

  if (mlViterbiExt) {
    int first = -1, last = -1, t = 0;
    for (LogProbsElemType& e : mLogProbsQueue) {
      e.mlMarked = e.mlFewPartials || e.mLevel > mViterbiExtLevel;
      if (e.mlMarked) {
        if (first < 0) first = t;
        last = t;
      }
      ++t;
    }
    // A marked frame in the run's first half marks the head before it, in its second half
    // the tail after it.
    if (first >= 0) {
      t = 0;
      for (LogProbsElemType& e : mLogProbsQueue) {
        // In a run of 10 with frames 2 and 8 marked, frames 0 and 1 become marked through the
        // first rule and frame 9 through the second.
        if ((first > 0 && first < T / 2 && t < first) || (last > T / 2 && t >= last)) e.mlMarked = true;
        ++t;
      }
    }
    if (mMinRequired_H1H2_att_fac != 0.0f && mModelTable.rows() > 2) {
      for (LogProbsElemType& e : mLogProbsQueue) {
        if (!e.mlMarked) continue;
        for (int j = 0; j < std::min(N, mRDGrid.mSize); ++j) {
          cplx<float> const* col = tableColumn(j);
          // Grid points whose harmonic ratio is too low for this frame's level are made less
          // likely. The default term is ln 0.5, which halves the probability.
          if (magnitude(col[1]) / magnitude(col[2]) < mMinRequired_H1H2_att_fac * e.mLevel) e.mLogProbs[j] += mLogH1HoIpf;
        }
      }
    }
  }

  while (mBackPtrQueue.size() >= T) mBackPtrQueue.pop_front();
  // A run of T frames has T - 1 transitions, each with one vector of back-pointers. Recycled
  // vectors need no clearing because the forward pass writes all N entries.
  while (mBackPtrQueue.size() < T - 1) {
    if (LorvekVectorDC<int>* b = mBackPtrQueue.getRecycled()) {
      b->resize(N);
      mBackPtrQueue.push_back(*b);
    } else {
      mBackPtrQueue.push_back(LorvekVectorDC<int>(N, 0));
    }
  }

  auto rec = mLogProbsQueue.begin();
  mViterbiScores.resize(N);
  std::copy_n(rec->mLogProbs.data(), N, mViterbiScores.data());
  auto time = mTimeQueue.begin();
  auto back = mBackPtrQueue.begin();
  float const sigmaR = static_cast<float>(mRDGrid.mTransStd);
  // The time iterator starts at the first frame's entry, so a transition uses the step queued with
  // the frame it leaves.
  for (int t = 1; t < T; ++t, ++time, ++back) {
    ++rec;
    mViterbiPrevScores.resize(N);
    std::copy_n(mViterbiScores.data(), N, mViterbiPrevScores.data());
    // A zero or negative time step would make the transition cost infinite.
    double const dt = std::max(*time, 1e-3);
    // With a deviation of 0.03 per ms and a 5 ms step, the cost is 1 / 0.15^2, about 44.4, so a
    // move of 0.1 on the grid loses about 0.44. Longer steps make moves cheaper.
    float const cost = static_cast<float>(1.0 / ((sigmaR * dt) * (sigmaR * dt)));
    float const* prev = mViterbiPrevScores.data();
    LorvekVectorDC<int>& bp = *back;
    for (int i = 0; i < N; ++i) {
      float const di = i < M ? d[i] : 0.0f;
      int B = 0;
      float bestScore = -std::numeric_limits<float>::infinity();
      for (int j = 0; j < M; ++j) {
        float const dd = d[j] - di;
        float const s = prev[j] - cost * dd * dd;
        // Taking j = 0 unconditionally gives a valid back-pointer even when no score compares as
        // greater.
        if (s > bestScore || j == 0) {
          bestScore = s;
          B = j;
        }
      }
      bp[i] = B;
      mViterbiScores[i] = rec->mLogProbs[i] + bestScore;
    }
  }
  int f = static_cast<int>(std::max_element(mViterbiScores.data(), mViterbiScores.data() + N) - mViterbiScores.data());

  // Back from the last frame: its records and the back-pointers of the transitions into it.
  auto r = mLogProbsQueue.end();
  auto b = mBackPtrQueue.begin();
  for (int k = 0; k < T - 1; ++k) ++b;
  for (int t = T - 1; t >= 0; --t) {
    --r;
    float const l = r->mLogProbs[f];
    // Undoes the scaling of the record: -0.113 gives 1 - 0.3 * 0.336, about 0.9, the same as 1 -
    // sqrt(0.1) / pi. A penalty added above for a low harmonic ratio lowers this reliability too.
    mRdSequence[t] = {mRDGrid.mValues[f], 1.0f - mRdErrorStd * std::sqrt(std::max(0.0f, -l))};
    if (t > 0) {
      --b;
      f = (*b)[f];
    }
  }
  // Only now may the nodes be released, since the loop above still reads the records.
  dropRdSequence();
  return mRdSequence;
}

}  // namespace qln_internal
QLN_END_NAMESPACE
