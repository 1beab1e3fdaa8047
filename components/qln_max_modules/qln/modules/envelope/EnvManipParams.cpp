// Reading the envelope warp and dynamic scaling sets from their files and real-time
// vectors, their interpolation in time, and the dynamic scaling's cepstral lifter.
#include "qln/modules/envelope/EnvManipParams.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/file_utils.h"
#include "qln/foundations/line_reader.h"

// Keeps the warp or dynamic scaling values that apply to the current frame in mCurr. fct_init
// picks the source and must run before fct_interpol, which is then called once per frame. For a
// file, fct_read moves a window of two entries forward, mPrev and mNext, and fct_interpol copies
// or blends them by frame time; a step back before mPrev starts the file again. For a real-time
// source that window is unused and mCurr is filled directly from the frame header's vectors. The
// cepstral lifter is prepared separately by init_cep_smoothing and survives the per-frame
// assignments to mCurr.
QLN_BEGIN_NAMESPACE

namespace {
// More breakpoints than any warp or scaling curve has; a larger count is a broken file.
constexpr int kMaxBreakpoints = 1 << 16;

template <class V>
void copyValues(V& dst, V const& src) {
  // Resizing only on a length change lets entries of equal length reuse their storage from frame
  // to frame.
  if (dst.size() != src.size()) dst.resize(src.size());
  for (int i = 0; i < src.size(); ++i) dst[i] = src[i];
}

// Terms formed in double as (value times time difference) over the entries' distance.
void interpolateValues(LorvekVector<float>& v, LorvekVector<float> const& a, LorvekVector<float> const& b,
                       double ta, double tb, double t) {
  // The length follows b. Where a is shorter, b's value stands in for it, so the result there is
  // simply b[i].
  int const n = b.size();
  if (v.size() != n) v.resize(n);
  // The span must not be 0. fct_interpol guarantees this by interpolating only when t lies
  // strictly between the two times. With ta = 1, tb = 3, t = 1.5 and values 100 and 200, the
  // result is 100 * 1.5 / 2 + 200 * 0.5 / 2 = 125.
  double const span = tb - ta;
  for (int i = 0; i < n; ++i) {
    double const va = i < a.size() ? a[i] : b[i];
    v[i] = static_cast<float>(va * (tb - t) / span + static_cast<double>(b[i]) * (t - ta) / span);
  }
}

void takeBlock(LorvekVector<float>& dst, RtParamVectors const& vectors, int k, int first, int n) {
  if (dst.size() != n) dst.resize(n);
  auto const v = vectors[k];
  for (int i = 0; i < n; ++i) dst[i] = v[first + i];
}
}  // namespace

// ---- warp entries ----

FBpf_Distortion& FBpf_Distortion::operator=(FBpf_Distortion const& o) {
  if (this == &o) return *this;
  mTime = o.mTime;
  copyValues(mOrigFreq, o.mOrigFreq);
  copyValues(mTargFreq, o.mTargFreq);
  mCount = o.mCount;
  return *this;
}

void FBpf_Distortion::resize(int n) {
  mOrigFreq.resize(n);
  mTargFreq.resize(n);
}

void FBpf_Distortion::reserve(int n) {
  mOrigFreq.reserve(n);
  mTargFreq.reserve(n);
}

// k = 0, 1, 2, 3 go to original 0, target 0, original 1, target 1. There is no range check here;
// fct_read stops before k reaches twice the breakpoint count.
void FBpf_Distortion::store(int k, double v) {
  (k % 2 ? mTargFreq : mOrigFreq)[k / 2] = static_cast<float>(v);
}

void FBpf_Distortion::interpolate(FBpf_Distortion const& a, FBpf_Distortion const& b, double t) {
  interpolateValues(mOrigFreq, a.mOrigFreq, b.mOrigFreq, a.mTime, b.mTime, t);
  interpolateValues(mTargFreq, a.mTargFreq, b.mTargFreq, a.mTime, b.mTime, t);
}

void FBpf_Distortion::read_rtparam_vector(RtParamVectors const& vectors, int k) {
  int const c = vectors.length(k);
  if (c % 2) throw InternalError("FBpf_Distortion::number of breakpoints has to be even", -1);
  // Unlike file entries, the vector is not interleaved: with length 6, values 0 to 2 are the
  // originals and 3 to 5 the targets.
  takeBlock(mOrigFreq, vectors, k, 0, c / 2);
  takeBlock(mTargFreq, vectors, k, c / 2, c / 2);
}

// ---- dynamic scaling entries ----

FBpf_DynScale& FBpf_DynScale::operator=(FBpf_DynScale const& o) {
  if (this == &o) return *this;
  // Only the curve data are copied. mPlans is an owned pointer, so copying it too would make two
  // objects free the same cache.
  mTime = o.mTime;
  copyValues(mFreq, o.mFreq);
  copyValues(mScaleAbove, o.mScaleAbove);
  copyValues(mScaleBelow, o.mScaleBelow);
  mCount = o.mCount;
  return *this;
}

FBpf_DynScale::~FBpf_DynScale() { lf_free_cache(mPlans); }

void FBpf_DynScale::resize(int n) {
  mFreq.resize(n);
  mScaleAbove.resize(n);
  mScaleBelow.resize(n);
}

void FBpf_DynScale::reserve(int n) {
  for (LorvekVector<float>* v : {&mFreq, &mScaleAbove, &mScaleBelow}) v->reserve(n);
}

void FBpf_DynScale::store(int k, double v) {
  // Values come in triples per breakpoint: k = 4 gives block 1 and index 1, the second
  // breakpoint's scale above.
  LorvekVector<float>* const block[3] = {&mFreq, &mScaleAbove, &mScaleBelow};
  (*block[k % 3])[k / 3] = static_cast<float>(v);
}

void FBpf_DynScale::interpolate(FBpf_DynScale const& a, FBpf_DynScale const& b, double t) {
  interpolateValues(mFreq, a.mFreq, b.mFreq, a.mTime, b.mTime, t);
  interpolateValues(mScaleAbove, a.mScaleAbove, b.mScaleAbove, a.mTime, b.mTime, t);
  interpolateValues(mScaleBelow, a.mScaleBelow, b.mScaleBelow, a.mTime, b.mTime, t);
}

void FBpf_DynScale::read_rtparam_vector(RtParamVectors const& vectors, int k) {
  int const c = vectors.length(k);
  if (c % 3) throw InternalError("FBpf_DynScale::number of parameters of scaling vector has to be a multiple of 3", -1);
  takeBlock(mFreq, vectors, k, 0, c / 3);
  takeBlock(mScaleAbove, vectors, k, c / 3, c / 3);
  takeBlock(mScaleBelow, vectors, k, 2 * (c / 3), c / 3);
}

void FBpf_DynScale::setMissingVector() {
  throw InternalError("FBpf_DynScale::", "real time control does not name an existing scaling vector\n", -1);
}

void FBpf_DynScale::init_cep_smoothing(double smoothFreq, double sampleRate, int size) {
  // The negated comparison also catches NaN, which would pass a plain "<= 0" test.
  if (!(smoothFreq > 0.0))
    throw ParameterError("FBpf_DynScale::init_cep_smoothing", "smoothing frequency must be above 0 Hz\n", -1);
  mSampleRate = sampleRate;
  // At 44100 Hz with a smoothing frequency of 441 Hz, r = 50 - 1 = 49 and h = rint(59.8) = 60
  // bins.
  double const r = std::round(sampleRate * 0.5 / smoothFreq - 1.0);
  double h = std::nearbyint(1.0 + 1.2 * r);
  // The limit is applied while h is still a double, so a tiny smoothing frequency cannot overflow
  // the conversion to int below. For size 8 the limit is 3: the tails take bins 1 to 3 and 5 to 7,
  // and bin 4 stays 0.
  h = std::min(h, static_cast<double>(std::max(size - 1, 0) / 2));  // tails stay apart
  // A smoothing frequency near or above half the sample rate gives h below 1; then only quefrency
  // 0 passes.
  int const hw = h >= 1.0 ? static_cast<int>(h) : 0;
  mCepHalfWidth = hw;
  mCepWindow.resize(std::max(size, 0));
  mCepWindow.fill(0.0f);
  if (size > 0) mCepWindow[0] = 1.0f;
  if (hw >= 1) {
    constexpr double kTwoPi = 6.283185307179586;
    // The window's value at its centre, by which the tail is divided so that it continues from the
    // 1 at quefrency 0. At k = hw the tail has fallen to about 0.08.
    double const w0 = 0.54 - 0.46 * std::cos(kTwoPi * hw / (2.0 * hw));
    for (int k = 1; k <= hw; ++k) {
      float const w = static_cast<float>(0.54 - 0.46 * std::cos(kTwoPi * (hw + k) / (2.0 * hw)));
      mCepWindow[k] = static_cast<float>(w / w0);
      // Negative quefrencies sit at the end of the transform buffer, so the mirrored value keeps
      // the lifter symmetric.
      mCepWindow[size - k] = mCepWindow[k];
    }
  }
  // Everything a frame of this size needs: the plan and the work vectors.
  lf_free_cache(mPlans);
  // A fresh cache on every call, so that no plan for an earlier size is kept.
  mPlans = lf_create_cache();
  if (size > 1) libfft::fft_plan_prepare<float>(size, false, mPlans);
  int const bins = size / 2 + 1;
  for (LorvekVector<float>* v : {&mWorkReal, &mWorkCep}) v->reserve(size);
  for (LorvekVector<float>* v : {&mSmoothEnv, &mDeviation, &mGainUp, &mGainDown}) v->reserve(bins);
  mBinFreqs.reserve(bins);
}

// ---- the set ----

template <class FBPF>
EnvManipParamsBase<FBPF>::~EnvManipParamsBase() {
  if (mFile) std::fclose(mFile);
}

template <class FBPF>
int EnvManipParamsBase<FBPF>::fct_init(char const* spec, bool recordPositions) {
  mHasSpec = spec != nullptr;
  mParamSpec = spec ? spec : "";
  if (!spec) return 0;
  size_t const len = mParamSpec.size();
  // A lone "@" is both first and last character and gets in here too, which is why the length is
  // tested again inside.
  if (len >= 1 && spec[0] == '@' && spec[len - 1] == '@') {
    if (len < 2)
      throw InternalError(
          "qln::EnvDistortFreqParams:: parameter position missing in real time control parameter for envelope "
          "distortion\n",
          -1);
    errno = 0;
    // Parsing stops at the closing "@", so "@3@" gives slot 3. The range is checked on the long,
    // before it is narrowed to int.
    long const n = std::strtol(spec + 1, nullptr, 10);
    if (errno == ERANGE || n > (1L << 20) - 1) {
      std::string text;
      throw ParameterError("EnvDistortFreqParams::fct_init",
                           CreateMessageString(text, LookupMessage("general:badrtslot"), spec, (1 << 20) - 1), -1);
    }
    // Any negative number becomes -1, the value for no real-time source; fct_interpol then leaves
    // mCurr as it is.
    mRtParamIndex = n < 0 ? -1 : static_cast<int>(n);
    if (mRtParamIndex >= 0) {
      if (!mGlobals) throw InternalError("EnvDistortFreqParams::fct_init", " no engine instance for a real time control\n", -1);
      auto& rt = mGlobals->mRtParams;
      if (rt.size() < mRtParamIndex + 1) rt.resize(mRtParamIndex + 1, std::numeric_limits<double>::quiet_NaN());
      // The host's lists change length between blocks, up to the room its vectors keep.
      mCurr.reserve(2 * Globals::kEnvWarpMaxPoints / FBPF::kValuesPerPoint);
    }
    return 1;
  }
  mFile = openParamFile(spec, false);
  // A pipe cannot be repositioned, so no positions are recorded for it and going back in time
  // throws.
  mSeekable = !file_is_pipe(mFile);
  mRecordPositions = recordPositions;
  readFromStart("EnvDistortFreqParams::fct_init");
  return 1;
}

template <class FBPF>
void EnvManipParamsBase<FBPF>::readFromStart(char const* context) {
  mCursor = next_line2(mFile, mLine);
  if (!mCursor) throw ParameterFileError(context, LookupMessage("envelope-warp:paramfileempty"), -1);
  int n = 0;
  // The cursor stays behind the count, so the first entry may follow on the same line.
  next_number(&mCursor, &n, NUM_INT, true);
  if (n < 1 || n > kMaxBreakpoints) {
    std::string text;
    throw ParameterFileError(std::string(context) + " ",
                             CreateMessageString(text, LookupMessage("envelope-warp:badcount"), n, kMaxBreakpoints), -1);
  }
  // This sets the breakpoint count that fct_read takes from mCurr to know how many values complete
  // an entry.
  mCurr.resize(n);
  mAtEnd = false;
  mPrev.mTime = kEnvParamNoTime;
  if (fct_read() < 0)
    throw ParameterFileError(std::string(context) + " ", LookupMessage("envelope-warp:incomplete_entry"), -1);
  if (mNext.mTime <= 0.0) {
    fct_read();  // one entry only: mNext stays equal to mPrev
  } else {
    // With a first entry at time 2, a frame at time 1 is interpolated between two entries of equal
    // values and so gets that entry unchanged.
    mPrev = mNext;  // the first entry holds for every earlier time
    mPrev.mTime = kEnvParamNoTime;
  }
}

template <class FBPF>
int EnvManipParamsBase<FBPF>::fct_read() {
  bool const recording = mFile && mSeekable && mRecordPositions;
  long const start = recording ? std::ftell(mFile) : -1;
  int const n = mCurr.breakpoints();
  int const want = n * FBPF::kValuesPerPoint;
  // Done before parsing, so at the end of the file both entries equal the last one, which then
  // holds for all later frames.
  mPrev = mNext;
  mNext.resize(n);
  mNext.mCount = 0;
  int read = 0;
  bool numbersInLine = false;
  for (;;) {
    numbersInLine = false;
    double v = 0.0;
    if (mCursor && next_number(&mCursor, &v, NUM_DOUBLE, false)) {
      // A line's first number is the entry's time, the others its values.
      numbersInLine = true;
      // An entry may span several lines, but each line's first number is again taken as a time,
      // and the last one read stays. With two warp breakpoints, "0.5 100 110" and "0.5 200 220"
      // together give the four values.
      mNext.mTime = v;
      while (next_number(&mCursor, &v, NUM_DOUBLE, false)) {
        if (read >= want) {
          std::string text;
          throw ParameterFileError("EnvDistortFreqParams::fct_read ",
                                   CreateMessageString(text, LookupMessage("envelope-warp:entrytoolong"), want), -1);
        }
        mNext.store(mNext.mCount++, v);
        ++read;
      }
    }
    // Stopped at the end of the line or after a token that is not a number: a complete
    // entry leaves the rest of the line to the next one, an incomplete one skips it.
    if (read == want && numbersInLine) {
      // The time test keeps entries read again after a rewind from being appended when they lie
      // before the last recorded time.
      if (recording && (mPositions.empty() || mNext.mTime >= mPositions.back().second))
        mPositions.emplace_back(start, mNext.mTime);
      return 1;
    }
    mCursor = next_line2(mFile, mLine);
    if (!mCursor) break;
  }
  // Trailing lines without numbers end the file normally; a time without its full set of values is
  // an error.
  if (numbersInLine || read > 0)
    throw ParameterFileError("EnvDistortFreqParams::fct_read ", LookupMessage("envelope-warp:incomplete_entry"), -1);
  mAtEnd = true;
  return -1;
}

template <class FBPF>
void EnvManipParamsBase<FBPF>::rewind() {
  // From the start of the file, as when it was opened: an entry that follows the count on
  // the first line is read again too.
  if (mPositions.empty() || !mFile || !mSeekable || std::fseek(mFile, 0L, SEEK_SET) != 0)
    throw InternalError("EnvDistortFreqParams::fct_interpol:: no position info available cannot seek backwards\n", -1);
  mNext.mTime = kEnvParamNoTime;
  readFromStart("EnvDistortFreqParams::fct_interpol");
}

template <class FBPF>
int EnvManipParamsBase<FBPF>::fct_interpol(FrameHeader const& header) {
  if (!header.mHasExt)
    header.throwError("EnvDistortFreqParams<FBPF>::fct_interpol", "cannot retrieve extended header info\n");
  double const t = header.mInTime;
  if (mRtParamIndex >= 0) {
    auto const& slots = header.mRtParamIndex;
    RtParamVectors const& vectors = header.mRtParamVectors;
    // A slot beyond the frame's list counts as -1. That, like a NaN in the slot, fails the range
    // test below and leads to setMissingVector: an empty warp, but an exception for the scaling.
    double const k = mRtParamIndex < slots.size() ? std::nearbyint(slots[mRtParamIndex]) : -1.0;
    if (k >= 0.0 && k < vectors.size())
      mCurr.read_rtparam_vector(vectors, static_cast<int>(k));
    else
      mCurr.setMissingVector();
    mCurr.mTime = t;
    return 1;
  }
  if (!mFile) return 1;
  // mCurr already holds the result for this time, for instance when frames share one.
  if (t == mCurr.mTime) return 1;
  // Going back is free while t stays at or after mPrev; only an earlier time needs the file from
  // its start.
  if (t < mPrev.mTime) rewind();
  while (t > mNext.mTime && !mAtEnd) fct_read();
  // With entries at 0, 1 and 3 and t = 2, the loop stops with mPrev at 1 and mNext at 3, and the
  // two are blended half and half.
  if (t <= mPrev.mTime)
    mCurr = mPrev;
  else if (t >= mNext.mTime)
    mCurr = mNext;
  else
    mCurr.interpolate(mPrev, mNext, t);
  // The assignments above also copy the entry's own time; the frame's time must replace it for the
  // equality test of the next call.
  mCurr.mTime = t;
  return 1;
}

template class EnvManipParamsBase<FBpf_Distortion>;
template class EnvManipParamsBase<FBpf_DynScale>;

QLN_END_NAMESPACE
