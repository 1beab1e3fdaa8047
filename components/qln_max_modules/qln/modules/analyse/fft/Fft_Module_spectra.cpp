// The front module's normal path: the windowed transform of a frame, the zero-phase complex
// spectrum, amplitude and phase, instantaneous frequency and the reassignment data.
#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "libfft/spectrum_conversions.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/analyse/fft/reassignment_products.h"
#include "qln/modules/frames/FftFrame.h"

// Turns one input frame into the spectrum forms that were asked for and stores them in the output
// frame. runNormal picks one of the output's stores as work buffer, points mCplx at it and has
// calcSpecs transform into it. The later conversions read that buffer and may write over it, so
// their order matters. The output object stays the same from step to step, which is why forms not
// asked for are emptied explicitly. mPrevPhase carries phases from one frame to the next.
QLN_BEGIN_NAMESPACE

namespace {

// buf[0 .. N) := weights[n]·x[n] zero-padded, then its packed real transform in place.
void weightedTransform(float* buf, float const* weights, float const* x, int L, int N, fft_list_s* list) {
  // Only L samples are written by the product, so the rest up to N is zeroed; L must not exceed N.
  // The buffers passed in hold N + 2 floats, which is N/2+1 complex values.
  windowProduct(buf, weights, x, L);
  std::fill(buf + L, buf + N, 0.0f);
  if (!libfft::realfft(buf, buf, N, 1, list)) throw lorvek::error("realfft_vec:: Error in realfft");
}

}  // namespace

void Fft_Module::calcSpecs(SWindow const& window, DataFrame const& input, FftFrame& output, bool treass,
                           bool freqReass, bool treassD) {
  int const N = mFftSize;
  int const M = N / 2 + 1;
  int const L = window.size();
  float* X = reinterpret_cast<float*>(output.mCplx.data());
  float const* x = input.mBD.data();
  if (!output.mBD.empty()) {
    // The signal copy already holds the windowed frame.
    std::copy(output.mBD.begin(), output.mBD.end(), X);
    std::fill(X + output.mBD.size(), X + N, 0.0f);
    if (!libfft::realfft(X, X, N, 1, mFftList)) throw lorvek::error("realfft_vec:: Error in realfft");
  } else {
    weightedTransform(X, window.window().data(), x, L, N, mFftList);
  }
  if (!treass && !freqReass && !treassD) return;

  mReassScratch.resize(M);
  float* S = reinterpret_cast<float*>(mReassScratch.data());
  if (!treass) output.mTimeReass.clear();
  if (!treassD) output.mDD.clear();
  if (treass || treassD) {
    // S serves twice: here for the time-weighted window, below for the derivative window. The time
    // data must be finished before the second transform overwrites it.
    weightedTransform(S, window.timeWeighted().data(), x, L, N, mFftList);
    if (treass) {
      output.mTimeReass.resize(M);
      output.mTimeReass[0] = 0.0f;
      output.mTimeReass[M - 1] = 0.0f;
    }
    if (treassD) {
      output.mDD.resize(M);
      output.mDD[0] = L * 0.5f;
      output.mDD[M - 1] = 0.0f;
    }
    timeReassignment(X, S, M, L * 0.5f, treass ? output.mTimeReass.data() : nullptr,
                     treassD ? output.mDD.data() : nullptr);
  }
  if (!freqReass) {
    output.mFreqReass.clear();
    return;
  }
  weightedTransform(S, window.derivative().data(), x, L, N, mFftList);
  output.mFreqReass.resize(M);
  output.mFreqReass[0] = 0.0f;
  output.mFreqReass[M - 1] = 0.0f;
  freqReassignment(X, S, M, output.mFreqReass.data());
}

void Fft_Module::runNormal(Wanted const& w, SWindow const& window, DataFrame const& in, int L) {
  FftFrame& out = static_cast<FftFrame&>(*mOutput);
  int const N = mFftSize;
  int const M = N / 2 + 1;
  bool const sse = mGlobals->mSseSimple;

  if (w.signal) {
    out.mBD.resize(L);
    windowProduct(out.mBD.data(), window.window().data(), in.mBD.data(), L);
  } else {
    out.mBD.clear();
  }

  if (w.any()) {
    // The transform's work buffer: the trend store keeps the unrotated spectrum, else the
    // complex store is rotated in place, else the amplitude/phase pairs are converted in place.
    float* view;
    if (w.trend) {
      out.mTrendStore.resize(M);
      if (w.complex) out.mCplxStore.resize(M);
      view = reinterpret_cast<float*>(out.mTrendStore.data());
    } else if (w.complex) {
      out.mCplxStore.resize(M);
      view = reinterpret_cast<float*>(out.mCplxStore.data());
    } else {
      out.mAmpPhaStore.resize(N + 2);
      view = out.mAmpPhaStore.data();
    }
    // calcSpecs writes through mCplx, so the view must cover the chosen store before the call. It
    // spans all M bins: for N = 1024 that is 513 complex values, or 1026 floats.
    out.mCplx.rebind(reinterpret_cast<cplx<float>*>(view), M, false);

    double const step = std::fabs(in.fhead.mInFrameStep);
    // Frequencies come from reassignment when the step is tiny or large against the window. With L
    // = 1024 and a divisor of 4, steps of 1 or 300 use it, while a step of 200 uses the stored
    // previous phases.
    bool const byReass = w.freq && !mFirstFrame && (step <= 1.0 || L / mGlobals->mReassStepDiv < step);
    out.fhead.mReassignedFreqs = byReass;
    calcSpecs(window, in, out, w.timeReass, byReass || w.freqReass, w.dd);

    if (w.freq) {
      out.initAmpPha(N, true, true);
      out.mFre.resize(M);
      out.mFreAllocated = true;
      if (byReass) {
        out.mHasZeroBins = cartofreqR(L, N, mSampleRate, view, out.mAmpPhaStore.data(), out.mFre.data(),
                                      out.mFreqReass.data());
        mPrevPhase.resize(M);
        // cartofreqR is not given mPrevPhase, so this frame's phases are saved by hand; the next
        // frame may take the other branch and needs them.
        for (int k = 0; k < M; ++k) mPrevPhase[k] = out.mPha[k];
      } else {
        out.mHasZeroBins = cartofreqVS(L, N, mSampleRate, view, in.fhead.mInFrameStep, out.mAmpPhaStore.data(),
                                       out.mFre.data(), mPrevPhase.data(), sse);
      }
    }
    // Without a trend store, view and c are the same memory and the rotation happens in place. The
    // frequency conversions above need the unrotated spectrum, so they have to run first.
    if (w.complex) {
      float* c = reinterpret_cast<float*>(out.mCplxStore.data());
      libfft::phdetrendc(view, view + N, c, L, N, 1);
    }
    if ((w.amp || w.phase) && !w.freq) {
      out.initAmpPha(N, true, true);
      if (w.complex) carToPol(N, view, out.mAmpPhaStore.data(), sse);
      else
        carToPolDetrend(L, N, view, out.mAmpPhaStore.data());
    }
  }

  // Readers get N/2 bins, without the last one: 512 of 513 for N = 1024. The view must also leave
  // the work buffer, which may be the trend or the amplitude/phase store.
  if (w.complex) out.mCplx.rebind(out.mCplxStore.data(), N / 2, out.mCplxStore.is_column());
  else
    out.clearCplx();
  if (w.trend) out.mTrendStore.resize(N / 2);
  else
    out.mTrendStore.clear();
  // Frequency alone also fills this store, so it is emptied here, and both views are set to length
  // zero so that they do not point at old data.
  if (!w.amp && !w.phase) {
    out.mAmpPhaStore.clear();
    out.mAmp.rebind(out.mAmpPhaStore.data(), 0, 1, out.mAmpPhaStore.is_column());
    out.mPha.rebind(out.mAmpPhaStore.data(), 0, 1, out.mAmpPhaStore.is_column());
  }
  if (!w.freq) {
    out.mFre.clear();
    out.mFreAllocated = false;
  }
  // Reassignment used only to get the frequencies leaves data here that nobody asked for. The
  // clears in calcSpecs do not cover every case either: it returns early when no reassignment is
  // wanted and is not run for the signal alone.
  if (!w.freqReass) out.mFreqReass.clear();
  if (!w.timeReass) out.mTimeReass.clear();
  if (!w.dd) out.mDD.clear();
}

QLN_END_NAMESPACE
