// Time-varying envelope manipulation parameters: the warp breakpoints and the dynamic
// scaling curves, read forward from a parameter file or taken per frame from a real-time vector.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/FrameHeader.h"

QLN_BEGIN_NAMESPACE

class Globals;
struct fft_list_s;

// Entry time before every frame: the entry holds for all earlier times.
constexpr double kEnvParamNoTime = -4611686018427387904.0;  // -2^62

// One entry of the warp set: breakpoint i maps mOrigFreq[i] to mTargFreq[i] (Hz).
class FBpf_Distortion {
 public:
  static constexpr int kValuesPerPoint = 2;

  explicit FBpf_Distortion(Globals* = nullptr) {}
  FBpf_Distortion(FBpf_Distortion const&) = delete;
  FBpf_Distortion& operator=(FBpf_Distortion const& o);

  void resize(int n);
  // Room for n breakpoints, so that real-time lists up to that length read without allocating.
  void reserve(int n);
  int breakpoints() const { return mTargFreq.size(); }
  // Value k of a file entry: original and target alternate.
  void store(int k, double v);
  // Linear interpolation between a and b at a.mTime < t < b.mTime; mTime unchanged.
  void interpolate(FBpf_Distortion const& a, FBpf_Distortion const& b, double t);
  // [o1 .. on, t1 .. tn] from real-time vector k; an odd length throws InternalError.
  void read_rtparam_vector(RtParamVectors const& vectors, int k);
  // No vector to read (slot unset or out of range): no breakpoints, the warp copies.
  void setMissingVector() { resize(0); }

  double mTime = kEnvParamNoTime;
  LorvekVector<float> mOrigFreq;
  LorvekVector<float> mTargFreq;
  int mCount = 0;
};

// One entry of the dynamic scaling set: per frequency (Hz) the scales of the envelope parts
// above and below the smoothed envelope; mCurr also holds the cepstral smoothing window, its
// transform plan and the level scaling's work vectors, which copies leave alone.
class FBpf_DynScale {
 public:
  static constexpr int kValuesPerPoint = 3;

  explicit FBpf_DynScale(Globals* globals = nullptr) : mGlobals(globals) {}
  FBpf_DynScale(FBpf_DynScale const&) = delete;
  FBpf_DynScale& operator=(FBpf_DynScale const& o);
  ~FBpf_DynScale();

  void resize(int n);
  void reserve(int n);
  int breakpoints() const { return mFreq.size(); }
  void store(int k, double v);
  void interpolate(FBpf_DynScale const& a, FBpf_DynScale const& b, double t);
  // [f1 .. fn, a1 .. an, b1 .. bn]; a length that is no multiple of 3 throws InternalError.
  void read_rtparam_vector(RtParamVectors const& vectors, int k);
  // A scaling needs its curves on every frame: throws InternalError.
  [[noreturn]] void setMissingVector();

  // The lifter of the dynamic mean envelope for transforms of `size` (the FFT size):
  // 1 at quefrency 0 falling over h = rint(1 + 1.2 round(sr / (2 smoothFreq) - 1)) bins
  // each side as the falling half of a Hamming window, 0 between; h is limited to
  // (size - 1) / 2 so that the two tails never overlap. Plans the transforms and sizes the
  // work vectors, so that scaling frames of this size allocates nothing. smoothFreq <= 0
  // (or NaN) throws ParameterError.
  void init_cep_smoothing(double smoothFreq, double sampleRate, int size);

  Globals* mGlobals;
  double mSampleRate = 0.0;
  double mTime = kEnvParamNoTime;
  LorvekVector<float> mFreq;
  LorvekVector<float> mScaleAbove;
  LorvekVector<float> mScaleBelow;
  LorvekVector<float> mWorkReal;    // 2N - 2: packed log spectrum, then the cepstrum
  LorvekVector<float> mWorkCep;     // 2N - 2: liftered cepstrum, then its spectrum
  LorvekVector<float> mSmoothEnv;   // N
  LorvekVector<float> mDeviation;   // N
  LorvekVector<float> mGainUp;      // N
  LorvekVector<float> mGainDown;    // N
  LorvekVector<double> mBinFreqs;   // N, Hz at the bins of the scaled envelope
  LorvekVector<float> mCepWindow;
  int mCepHalfWidth = 0;
  int mCount = 0;
  fft_list_s* mPlans = nullptr;     // owned; holds the plan of size mCepWindow.size()
};

// A set of entries from one source: a text file of "n" then entries "time v1 v2 ..." read
// forward as the frame time advances (rewound to the start when it goes back), or "@N@": slot
// N of the real-time parameters holds the number of the real-time vector every frame reads.
// Messages name the warp set for both kinds.
template <class FBPF>
class EnvManipParamsBase {
 public:
  EnvManipParamsBase(Globals* globals, int inputIndex)
      : mGlobals(globals), mInputIndex(inputIndex), mPrev(globals), mCurr(globals), mNext(globals) {}
  EnvManipParamsBase(EnvManipParamsBase const&) = delete;
  EnvManipParamsBase& operator=(EnvManipParamsBase const&) = delete;
  ~EnvManipParamsBase();

  // Chooses and opens the source, for a file reading the first entries; 0 for a null spec.
  int fct_init(char const* spec, bool recordPositions);
  // The next file entry into mNext (mNext to mPrev first); -1 at the end of the file.
  int fct_read();
  // mCurr for the frame of `header`, with its time.
  int fct_interpol(FrameHeader const& header);

  bool hasSource() const { return mFile != nullptr || mRtParamIndex >= 0; }
  char const* paramSpec() const { return mHasSpec ? mParamSpec.c_str() : nullptr; }

  Globals* mGlobals;
  int mInputIndex;
  std::string mParamSpec;
  bool mHasSpec = false;
  std::FILE* mFile = nullptr;
  int mRtParamIndex = -1;
  bool mAtEnd = false;
  std::string mLine;
  char const* mCursor = nullptr;
  FBPF mPrev;
  FBPF mCurr;
  FBPF mNext;
  std::vector<std::pair<long, double>> mPositions;  // (offset, time) of the entries read
  bool mRecordPositions = false;
  bool mSeekable = false;

 private:
  // From the file's start: the count line, then the first one or two entries.
  void readFromStart(char const* context);
  void rewind();
};

extern template class EnvManipParamsBase<FBpf_Distortion>;
extern template class EnvManipParamsBase<FBpf_DynScale>;

QLN_END_NAMESPACE
