// Phases of the bins without sinusoids before the cartesian conversion: passed through, or
// randomised per noise region with amplitudes compensated for the grain's overlap.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/vuf_position.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/frames/phase_wrap.h"

// Decides for each frame whether its phases pass through unchanged or are randomised, and does the
// randomising region by region. post_process_unmapped_phases builds the mask of noise bins, the
// compensation curve and the predicted phases, then hands them to randomize_phase_in_amppha_frame,
// which changes amplitudes and phases in place and writes the output phases. On both paths the
// phases are kept in the module's mPrevPhases, from which the next frame's prediction starts.
// Mask, curve and prediction live in the owning module and are reused between frames.
QLN_BEGIN_NAMESPACE

namespace {
constexpr float kAlphaThreshold = 1.1920929e-07f;  // 2^-23: below it a region stays as it is
constexpr float kTinyAmpSum = 1.1754944e-38f;      // smallest normal float

// Shared by all modules: the message is written once per process.
std::atomic<bool> gCompOverflowReported{false};

// Exact copy of input phases, contiguous or a strided slice (which carries no text flag).
template <class Src>
void copyPhases(LorvekVector<float>& dst, Src const& src) {
  if constexpr (std::is_same<Src, LorvekVector<float>>::value) {
    copyVector(dst, src);
  } else {
    dst.resize(src.size());
    for (int k = 0; k < src.size(); ++k) dst[k] = src[k];
    dst.set_column(src.is_column());
    dst.set_text(false);
  }
}

// A frequency the frame may lack: none then.
float frequency(LorvekVectorDC<float> const& f, int k) { return k < f.size() ? f[k] : 0.0f; }
}  // namespace

// mRndForce wins over everything, and without it a zero mShapeInv switches randomising off.
// Otherwise a stretch above 1.1 or an input step more than 10 percent off the output step is
// enough: against a step of 256, an input step of 300 differs by 44, more than 25.6, and
// randomises.
bool SynthFrame::needPhaseRandomization(double dilation, DataFrame const& in) const {
  Module_Synthese const& s = *mOwner;
  if (s.mRndForce) return true;
  if (s.mShapeInv == 0) return false;
  double const step = in.fhead.mFrameStep;
  return dilation > 1.1 || std::fabs(in.fhead.mInFrameStep - step) > 0.1 * step ||
         (s.mRndVufke && in.fhead.mEnvTransFactor > 1.1);
}

// Compensation factors of the alpha axis for overlap Q: the tabulated column at or above Q,
// interpolated from the column below when Q lies between them; beyond the last column its
// curve rescaled to the window ratio of Q's own length.
void Module_Synthese::selectVufCompCurve(float Q) {
  Globals const& g = *mGlobals;
  LorvekVector<float> const& s = g.mVufCompLengths;
  LorvekMatrix<float> const& T = g.mVufCompTable;
  int const n = mNumAlphaSteps + 1;
  if (mVufCompCurve.size() != n) mVufCompCurve.resize(n);
  mVufCompOverlap = Q;
  // Without a usable table all factors are 1 and the amplitudes stay as they are.
  if (s.empty() || T.rows() < n || T.cols() == 0) {
    mVufCompCurve.fill(1.0f);
    return;
  }
  // If no length exceeds 0.95 Q the last one is taken. With lengths 2, 4, 8, an overlap of 4 picks
  // the column of 4 as it stands, while 6 picks 8 and, as 8 is above 6.3, blends the columns of 4
  // and 8 half and half.
  int O = s.size() - 1;
  for (int i = 0; i < s.size(); ++i)
    if (s[i] > 0.95f * Q) {
      O = i;
      break;
    }
  if (O < T.cols()) {
    for (int a = 0; a < n; ++a) mVufCompCurve[a] = T(a, O);
    if (O >= 1 && s[O] > 1.05f * Q)
      for (int a = 0; a < n; ++a)
        mVufCompCurve[a] = (T(a, O - 1) * (s[O] - Q) + T(a, O) * (Q - s[O - 1])) / (s[O] - s[O - 1]);
  } else {
    int const last = T.cols() - 1;
    // The scale makes the curve's last point equal the window ratio of the chosen length.
    float const scale = g.mVufCompRatios[std::min(O, g.mVufCompRatios.size() - 1)] / T(n - 1, last);
    for (int a = 0; a < n; ++a) mVufCompCurve[a] = T(a, last) * scale;
  }
}

// Walks the spectrum in regions of one amplitude hump each. A region gets a single random offset,
// so the phase relations between its bins survive. The strength alpha sets the width of that
// offset and also selects the amplitude factor. predicted is read only when shape is set and must
// then cover all bins processed.
template <class Amps, class Phases>
void SynthFrame::randomize_phase_in_amppha_frame(Amps& amps, Phases& phases, LorvekVector<float>& shapePhases,
                                                 LorvekVector<float>& outPhases, LorvekVector<float> const& predicted,
                                                 LorvekVector<unsigned char> const& mask,
                                                 LorvekVector<float> const& curve, int c, int E, float startVal,
                                                 float sinVal, float voiVal, bool shape) {
  Module_Synthese& s = *mOwner;
  int const n = std::min(outPhases.size(), std::min(phases.size(), amps.size()));
  int const top = s.mNumAlphaSteps;
  for (int b = 0; b < n;) {
    // The region: a rise then a fall of the amplitudes; a NaN ends either run.
    int e = b + 1;
    while (e < n && amps[e] >= amps[e - 1]) ++e;
    while (e < n && amps[e] <= amps[e - 1]) ++e;
    // SA is the region's amplitude sum, SR the part of it in bins the mask frees, and D the
    // amplitude-weighted distance from the current to the predicted phases.
    float SA = 0.0f, SR = 0.0f, D = 0.0f;
    for (int k = b; k < e; ++k) {
      float const A = amps[k];
      SA += A;
      if (k < mask.size() && mask[k] == 1) SR += A;
      if (shape) D += A * wrapPhase(predicted[k] - phases[k]);
    }
    // More than half of the amplitude must be free for the region to count as noise; a silent
    // region therefore takes sinVal.
    bool const noise = static_cast<double>(SR) > 0.5 * static_cast<double>(SA);
    float alpha = sinVal;
    if (noise) {
      // The region's centre places it on a ramp from startVal at c to 1 at E: with startVal 0.2, c
      // = 100 and E = 200, a centre of 150 gives 0.6. The ramp is reached only for c < m < E, so
      // its divisor cannot be zero.
      int const m = b + (e - b) / 2;
      if (m <= c)
        alpha = voiVal;
      else if (m >= E)
        alpha = 1.0f;
      else
        alpha = std::min(1.0f, startVal + static_cast<float>(m - c) * (1.0f - startVal) / static_cast<float>(E - c));
    }
    if (alpha <= kAlphaThreshold) {
      for (int k = b; k < e; ++k) outPhases[k] = phases[k];
      b = e;
      continue;
    }
    // Dividing by the amplitude sum turns D into a mean deviation; a region with next to no
    // amplitude gets none.
    float const d = shape && std::fabs(SA) > kTinyAmpSum ? D / SA : 0.0f;
    int a = static_cast<int>(std::nearbyint(alpha / s.mAlphaStep));
    if (a > top) {
      if (!gCompOverflowReported.exchange(true))
        std::fprintf(stderr, "ampcompensation overflow alpha = %f alind %d \n", alpha, a);
      a = top;
    }
    float const u = s.mUniform();
    // The offset spans alpha times pi to either side of zero: alpha 0.5 and u 0.75 give a quarter
    // of pi.
    float const r = 2.0f * alpha * kPiF * (u - 0.5f);
    if (noise) {
      // The shape phases move only if they cover the whole region, so a shorter vector is not
      // overrun.
      bool const moveShape = e <= shapePhases.size();
      for (int k = b; k < e; ++k) {
        if (moveShape) shapePhases[k] = wrapPhase(shapePhases[k] + alpha * d);
        // The move towards the prediction goes into phases itself and lasts, while the random
        // offset goes only into the output.
        phases[k] = wrapPhase(phases[k] + alpha * d);
        outPhases[k] = phases[k] + r;
      }
    } else {
      for (int k = b; k < e; ++k) outPhases[k] = phases[k] + r;
    }
    float const g = a >= 0 && a < curve.size() ? curve[a] : 1.0f;
    for (int k = b; k < e; ++k) amps[k] *= g;
    b = e;
  }
}

// Passes the phases through on a first run, for a negative mVuf, without frequencies or phases, or
// when no randomising is needed. The previous phases are updated even then, so a later frame can
// predict from them.
template <class Phases>
void SynthFrame::post_process_unmapped_phases(DataFrame const& in, Phases& phases, LorvekVector<float>& shapePhases,
                                              LorvekVector<float>& outPhases) {
  Module_Synthese& s = *mOwner;
  if (in.mFre.empty() || phases.empty() || mVuf < 0.0 || s.mFirstRun || !needPhaseRandomization(mStretch, in)) {
    copyPhases(outPhases, phases);
    copyPhases(s.mPrevPhases, phases);
    return;
  }
  FrameHeader const& h = in.fhead;
  if (!h.mHasExt) h.throwError("Module_Synthese::postProcessVUFShape", "cannot retrieve extended header info\n");
  int const M = phases.size();

  float F = static_cast<float>(mVuf);
  if (s.mRndVufke)
    F = getPrewarpedVufPosition(true, static_cast<float>(h.mEnvTransFactor), F, static_cast<float>(h.mSinFreqLimit));
  int c = static_cast<int>(std::nearbyint(F / s.mBinWidth));
  // Keeps the voiced limit between bin 1 and the last bin; a single-bin spectrum leaves it at 0.
  if (c <= 0) c = 1;
  c = std::min(c, M - 1);

  // Bin 0 is never randomised; below the last sinusoidal bin only bins that are neither
  // sinusoidal nor transient, above it every bin that is not transient.
  LorvekVector<unsigned char>& mask = s.mRndMask;
  int const size = in.mBinMask.size();
  if (mask.size() != size) mask.resize(size);
  int const K = std::min({s.getLastSinBin(&in, s.mShapeInv == 0), c + 1, size});
  for (int k = 0; k < size; ++k) {
    bool const transient = k < in.mTransientBins.size() && in.mTransientBins[k];
    bool const free = k >= K || in.mBinMask[k] == 0;
    mask[k] = k > 0 && free && !transient ? 1 : 0;
  }

  // The tables must exist before selectVufCompCurve reads them.
  s.ensureVufCompensation(s.mGlobals->mWindows[s.mCanal][mWinIndex].name());
  // The overlap is the number of hops in a window: 1024 over 256 gives 4. The curve is rebuilt
  // only when this number changes.
  float const Q = static_cast<float>(std::min(2.0 * mWinSize, std::nearbyint(mWinSize / s.mGrainHop)));
  if (Q != s.mVufCompOverlap) s.selectVufCompCurve(Q);

  // The temporary vector holds the prediction, which is still being read while the output is
  // written.
  if (&outPhases == &s.mTmpPhases)
    throw InternalError("post_process_unmapped_phases", "outPhase and tmp phhase vectors cannot be the same", -1);
  // The cap keeps the conversion to int within range for a very large mRndMaxFreq.
  int const X = static_cast<int>(std::nearbyint(std::min(s.mRndMaxFreq / s.mBinWidth, 2147483647.0)));
  // The ramp to full randomising spans at least 2 * mFFTSize / mWinSize bins: 8 for a transform of
  // 4096 and a window of 1024.
  int const E = std::max(c + 2 * s.mFFTSize / mWinSize, X);
  // The previous phases exist from the first voiced frame on; a module fed otherwise
  // starts them from the current ones rather than read past them.
  if (s.mPrevPhases.size() != M) copyPhases(s.mPrevPhases, phases);
  bool const shape = s.mShapeInv != 0;
  if (shape) {
    // Phase advance over one hop per unit of frequency: a frequency of 441 with a hop of 100 at
    // 44100 turns by exactly one cycle. Bins without a frequency keep their previous phase as the
    // prediction.
    float const w = static_cast<float>(2 * M_PI * static_cast<float>(s.mGrainHop) / s.mSampleRate);
    if (s.mTmpPhases.size() != M) s.mTmpPhases.resize(M);
    s.mTmpPhases.set_column(s.mPrevPhases.is_column());
    for (int k = 0; k < M; ++k) s.mTmpPhases[k] = s.mPrevPhases[k] + frequency(in.mFre, k) * w;
  }
  if (outPhases.size() != M) outPhases.resize(M);
  outPhases.set_column(s.mPrevPhases.is_column());

  randomize_phase_in_amppha_frame(mAmp, phases, shapePhases, outPhases, s.mTmpPhases, mask, s.mVufCompCurve, c, E,
                                  s.mRndStartVal, s.mRndSin, s.mRndVoi, shape);
  // Stores phases, not outPhases, so the random offsets do not build up through the next
  // prediction.
  copyPhases(s.mPrevPhases, phases);
}

// The templates are defined in this source file, so each combination of vector and slice that
// other sources call has to be instantiated here or it will not link.
template void SynthFrame::post_process_unmapped_phases(DataFrame const&, LorvekVector<float>&, LorvekVector<float>&,
                                                       LorvekVector<float>&);
template void SynthFrame::post_process_unmapped_phases(DataFrame const&, VectorSlice<float>&, LorvekVector<float>&,
                                                       LorvekVector<float>&);
template void SynthFrame::randomize_phase_in_amppha_frame(VectorSlice<float>&, LorvekVector<float>&,
                                                          LorvekVector<float>&, LorvekVector<float>&,
                                                          LorvekVector<float> const&,
                                                          LorvekVector<unsigned char> const&,
                                                          LorvekVector<float> const&, int, int, float, float, float,
                                                          bool);
template void SynthFrame::randomize_phase_in_amppha_frame(VectorSlice<float>&, VectorSlice<float>&,
                                                          LorvekVector<float>&, LorvekVector<float>&,
                                                          LorvekVector<float> const&,
                                                          LorvekVector<unsigned char> const&,
                                                          LorvekVector<float> const&, int, int, float, float, float,
                                                          bool);

QLN_END_NAMESPACE
