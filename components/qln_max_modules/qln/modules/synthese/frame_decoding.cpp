// Decoding of an analysed frame into the channel's next grain: phase-vocoder accumulation of
// the instantaneous frequencies, the frame's own phases, or its complex spectrum re-centred.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libfft/fft_vector_transforms.h"
#include "libfft/polar_conversion.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/phase_copy.h"
#include "qln/modules/synthese/window_loss_gain.h"
#include "qln/modules/frames/phase_wrap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
// The AVX path needs GCC's per-function target attribute, so it is compiled only under `__GNUC__`;
// elsewhere the four-lane loop does all the bins.
#define QLN_DECODE_AVX 1
#endif
#endif

QLN_BEGIN_NAMESPACE

namespace {
void copyBuffer(DataFrame& to, DataFrame const& from) {
  if (to.mBD.size() != from.mBD.size()) to.resize(from.mBD.size(), true);
  to.mBD.set_column(from.mBD.is_column());
  if (from.mBD.size() > 0) std::memmove(to.mBD.data(), from.mBD.data(), from.mBD.size() * sizeof(float));
}
}  // namespace

// The encoding decides how synth->mPhases is found: read from the frame, or advanced from the
// previous frame's phases by `hop` samples. A full decode then leaves a windowed time signal in
// mBD. A phase-only decode stops earlier, with the input's spectrum data in mBD, the phases in
// synth->mPhases and the code eLinAmpPhase.
void SynthFrame::decode(Module_Synthese* synth, DataFrame* in, long long pos, bool phaseOnly, bool synthesize,
                        double hop) {
  // Set before the switch, because freqtocarRedirector reads the hop from here.
  mDecodeValue = hop;
  // A grain that is not synthesised only has to keep the phase accumulation going, so it takes the
  // phase-only path whatever was asked. Module_Synthese::insert drops too dense eComplex and
  // eLinAmpPhase frames beforehand, as both encodings throw on that path.
  bool const P = synthesize ? phaseOnly : true;
  fhead.assignBase(in->fhead.base());
  if (in->fhead.mHasExt) {
    copyVector(mSrcBinOffsets, in->fhead.mBinOffsets);
    mVuf = in->fhead.mVUF;
  }
  mModuleType = 1024;
  mStartPos = pos;
  mAddsToOutput = synthesize;
  // A recycled grain may still hold the marks of its previous frame.
  if (!mFreeBins.empty()) mFreeBins.resize(0);
  mHeldAttack = !in->mTransientBins.empty();
  // With mOutStart 1000 and pos 900 the count starts at 100; a grain that starts at or after
  // mOutStart gets 0.
  long long const late = synth->mOutStart - pos;
  mAddedCount = late > 0 ? static_cast<int32_t>(late) : 0;

  int const E = in->mCode & eMULTI_REP;
  // Silence also clears the running phases, so the next frame that accumulates starts from zero,
  // not from the phases before the gap.
  if (in->mIsZero) {
    mIsZero = true;
    mBD.fill(0.0f);
    synth->mPhases.fill(0.0f);
    mCode = (P && E != eComplex) ? eLinAmpPhase : eComplex;
    if (E == eLinAmpFreqPS) {
      emptyVector(mInterChannelMarks);
      mInterChannelMarks.set_column(false);
    }
  } else {
    mIsZero = false;
    switch (E) {
      case eComplex: {
        if (mVuf >= 0.0) {
          LorvekVector<float>& w = synth->mWork0;
          if (w.size() != in->mBD.size()) w.resize(in->mBD.size());
          w.set_column(in->mBD.is_column());
          // The buffer holds n + 2 floats for n / 2 + 1 bins: a size of 1026 gives n = 1024 and M
          // = 513.
          int const n = in->mBD.size() - 2;
          libfft::carpactopol(in->mBD.data(), in->mBD.data() + n, w.data());
          int const M = n / 2 + 1;
          LorvekVector<float>& ph = synth->mPhases;
          if (ph.size() != M) ph.resize(M);
          ph.set_column(w.is_column());
          // The odd positions are the phases of the polar pairs.
          for (int k = 0; k < M; ++k) ph[k] = w[2 * k + 1];
        }
        if (mBD.size() != in->mBD.size()) MessageDie("synthese-util:: newframe size mismatch \n");
        int const N = mBD.size() - 2;
        // Reads the input's spectrum and writes the grain's own buffer, which is why the two sizes
        // must agree.
        libfft::phdetrendc(in->mBD.data(), in->mBD.data() + N, mBD.data(), fhead.mWinLength, N, -1);
        if (P)
          throw InternalError("<<SynthFrame::decode()>>\ncannot use phase only decoding for QLN_COMPLEX encoded input spectrum\n", -1);
        mCode = eComplex;
        break;
      }
      case eLinAmpPhase:
        takePhases(synth->mPhases, in->mPha);
        mapAndPolToCarPac(*in, synth->mPhases, synth->mShapePhases);
        if (P)
          throw InternalError("<<SynthFrame::decode()>>\ncannot use phase only decoding for AMPPHASE encoded input spectrum\n", -1);
        mCode = eComplex;
        break;
      case eLinAmpFreq:
      case eLinAmpFreqPS:
        // With original phases forced nothing is accumulated: the frame's phases replace the
        // running ones, and `hop` has no effect.
        if (E == eLinAmpFreqPS && synth->mForceOrigPhases) {
          takePhases(synth->mPhases, in->mPha);
          if (!P) mapAndPolToCarPac(*in, synth->mPhases, synth->mShapePhases);
        } else {
          freqtocarRedirector(synth, *in, synth->mPhases, E == eLinAmpFreqPS, P);
        }
        if (P) {
          mCode = eLinAmpPhase;
          copyBuffer(*this, *in);
          // Only a grain to be synthesised goes on to the joint pass, and its window loss only
          // where the synthesis counts the grains' coherence.
          if (phaseOnly && synthesize && synth->countsCoherence() && synth->interChannelSyncApplies(in)) {
            int const K = in->mPha.size();
            if (mFreeBins.size() != K) mFreeBins.resize(K);
            WindowLossGain::markFree(in->mPhaseSyncMarks.data(), in->mPhaseSyncMarks.size(),
                                     in->mTransientBins.data(), in->mTransientBins.size(), K, mFreeBins.data());
          }
        } else {
          mCode = eComplex;
        }
        break;
      default:
        MessageDie("\n*** ERROR: %s\n", LookupMessage("synthese:badffttype"));
    }
  }

  if (!P && !synth->mFirstRun) synth->updateLastSinPhase();
  // Phase-only grains skip this block and keep eLinAmpPhase. A zero frame in eComplex skips the
  // transform, since its buffer of zeros is already the time signal.
  if (mCode == eComplex) {
    if (!mIsZero) {
      int const N = mBD.size() - 2;
      libfft::realifft_vec(mBD, N, synth->mFftList);
      synth->mGlobals->mWindows[synth->mCanal][mWinIndex].apply(mBD.data());
    }
    mCode = eTimeSignal;
  }
}

// Advances the phases first, since both the synchronisation and the conversion to Cartesian bins
// work on the advanced values.
void SynthFrame::freqtocarRedirector(Module_Synthese* synth, DataFrame const& in, LorvekVector<float>& phases,
                                     bool syncPhases, bool phaseOnly) {
  if (synth->mGlobals->mSseSimple)
    vec_decodeFreq(in, in.mFre, phases, mDecodeValue);
  else
    decodeFreq(in, in.mFre, phases, mDecodeValue);
  if (syncPhases)
    syncPhasesInFrame(in, phases, phaseOnly, false);
  else if (!phaseOnly)
    mapAndPolToCarPac(in, phases, synth->mShapePhases);
}

namespace {
#ifdef QLN_DECODE_AVX
// The four-lane advance below eight lanes a step, each lane the same operations: built for AVX
// whatever the compiler's target, called only where the processor has it; the vectors are only
// aligned for four lanes. Returns the bins done.
__attribute__((target("avx"))) int advanceEight(float* p, float const* f, int n, float c) {
  __m256 const vc = _mm256_set1_ps(c), vP = _mm256_set1_ps(kTwoPiF), vQ = _mm256_set1_ps(kInvTwoPiF);
  __m256 const half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
  int k = 0;
  // The caller's n is a multiple of four, so 0 or 4 bins are left for its four-lane loop.
  for (; k + 8 <= n; k += 8) {
    __m256 y = _mm256_add_ps(_mm256_loadu_ps(p + k), _mm256_mul_ps(_mm256_loadu_ps(f + k), vc));
    __m256 q = _mm256_mul_ps(y, vQ);
    // For y = 4, q is 0.637, plus a half 1.137, truncated to 1, leaving 4 - 2 pi = -2.283; y = -4
    // gives 2.283.
    __m256 r = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_add_ps(q, _mm256_or_ps(half, _mm256_and_ps(q, sign)))));
    _mm256_storeu_ps(p + k, _mm256_sub_ps(y, _mm256_mul_ps(vP, r)));
  }
  return k;
}
#endif

// Bin 0 carries the sign of the DC value; Nyquist becomes 0 or pi from the accumulated
// half-turns of the hop.
float dcPhase(DataFrame const& in) {
  // Uses the analysed phase, not the accumulated one: 3.0 gives pi, while 6.2 wraps to about -0.08
  // and gives 0.
  return std::fabs(wrapPhase(in.mPha[0])) > kPiF / 2 ? kPiF : 0.0f;
}

// Nyquist turns by pi a sample, so only the difference between the synthesis hop and the analysis
// step counts. With `last` 0 and the frequency at sr / 2, a hop of 300 against a step of 256 adds
// 44 half-turns and gives 0; a hop of 301 adds 45 and gives pi.
float nyquistPhase(DataFrame const& in, LorvekVectorDC<float> const& freq, float last, double hop, int M) {
  double const sr = in.fhead.mSampleRate;
  double const v = M_PI * (hop - in.fhead.mInFrameStep) + last + (freq[M - 1] < sr / 2 - 0.001 ? M_PI : 0.0);
  double const r = v - 2 * M_PI * std::nearbyint(v / (2 * M_PI));
  return std::fabs(r) > 1.5707963705062866 ? kPiF : 0.0f;
}
}  // namespace

// `phases` holds the previous frame's values on entry and sets the number of bins; `freq` must
// have at least as many.
void SynthFrame::decodeFreq(DataFrame const& in, LorvekVectorDC<float> const& freq, LorvekVector<float>& phases,
                            double hop) {
  int const M = phases.size();
  if (M == 0) return;
  // Turns Hz into radians per hop: at 44100 Hz and a hop of 100, a bin at 441 Hz advances by one
  // full turn, so its wrapped phase stays the same.
  float const c = static_cast<float>(2 * M_PI * hop / in.fhead.mSampleRate);
  phases[0] = dcPhase(in);
  for (int k = 1; k < M - 1; ++k) phases[k] = wrapPhase(phases[k] + freq[k] * c);
  // The loop leaves the last bin alone because nyquistPhase needs its previous value; with a
  // single bin, DC must not be overwritten.
  if (M > 1) phases[M - 1] = nyquistPhase(in, freq, phases[M - 1], hop, M);
}

void SynthFrame::vec_decodeFreq(DataFrame const& in, LorvekVectorDC<float> const& freq, LorvekVector<float>& phases,
                                double hop) {
#if defined(__SSE2__)
  int const M = phases.size();
  bool const aligned = (reinterpret_cast<uintptr_t>(phases.data()) % 16 == 0) &&
                       (reinterpret_cast<uintptr_t>(freq.data()) % 16 == 0);
  // Four lanes must cover bins 0 to M - 2 exactly, as with M = 513, leaving Nyquist apart. The
  // aligned loads below fault on other addresses, so such vectors take the scalar path.
  if (M < 5 || (M - 1) % 4 != 0 || !aligned || freq.size() < M) return decodeFreq(in, freq, phases, hop);
  float const c = static_cast<float>(2 * M_PI * hop / in.fhead.mSampleRate);
  __m128 const vc = _mm_set1_ps(c), vP = _mm_set1_ps(kTwoPiF), vQ = _mm_set1_ps(kInvTwoPiF);
  __m128 const half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
  float* p = phases.data();
  float const* f = freq.data();
  int k = 0;
#ifdef QLN_DECODE_AVX
  if (mOwner->mAvx) k = advanceEight(p, f, M - 1, c);
#endif
  for (; k < M - 1; k += 4) {
    __m128 y = _mm_add_ps(_mm_load_ps(p + k), _mm_mul_ps(_mm_load_ps(f + k), vc));
    // Halves round away from zero: truncate y/2pi plus a half carrying y's sign.
    __m128 q = _mm_mul_ps(y, vQ);
    __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(q, _mm_or_ps(half, _mm_and_ps(q, sign)))));
    _mm_store_ps(p + k, _mm_sub_ps(y, _mm_mul_ps(vP, n)));
  }
  // The lanes have advanced bin 0 like the others, so DC is set after them; Nyquist still holds
  // its previous phase here.
  phases[0] = dcPhase(in);
  phases[M - 1] = nyquistPhase(in, freq, phases[M - 1], hop, M);
#else
  decodeFreq(in, freq, phases, hop);
#endif
}

QLN_END_NAMESPACE
