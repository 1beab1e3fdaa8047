// The frame accessors and the user values: argument checks, then the frame's own fields.
#include "qln/core/FrameAccessors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/envelope/EnvScalingBase.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"

// Reads and edits single analysis frames for a host, and passes host values to the instance behind
// a handle. Most calls follow one path: check the pointer, check the frame's tag or extended
// header where the field needs it, then touch the field directly; a failed check throws QLNError.
// Calls that take a handle cast it to QLNConfigInfo and reach the instance's settings through it
// as Globals. Transposition edits keep the header's factors consistent with each other, while
// envelope scaling borrows state held by the instance or one of its post-processors.
QLN_BEGIN_NAMESPACE

namespace {

constexpr int kUserDataCapacity = 5;

// Being noreturn, it lets callers use a pointer right after the check without a return path of
// their own.
[[noreturn]] void refuse(char const* where, char const* what) { throw QLNError(where, what, eQLNError, -1); }

// Turns a checked pointer into a reference, so the one-line getters below can read a field in the
// same expression.
DataFrame const& frame(DataFrame const* f, char const* where) {
  if (!f) refuse(where, "called with uninitialized frame handle");
  return *f;
}

// Factor 1 gives 0 cents, 2 gives 1200 and 0.5 gives -1200; the factor must be positive for a
// finite result.
double cents(double factor) { return 1200.0 * std::log2(factor); }

}  // namespace

DataFrame* createDataFrame() { return new DataFrameAna(); }

DataFrame* createDataFrame(void*) { return createDataFrame(); }

void destroyDataFrame(DataFrame* f) { delete f; }

// The tag decides whether the cast to DataFrameAna is valid, so the analysis parts are resized
// only behind that test.
void allocateFrameContent(DataFrame* f, int n) {
  if (!f) refuse("allocateFrameContent::", "called with uninitialized frame handle");
  if (n < 0) refuse("allocateFrameContent::", "negative size");
  f->mCode = 0;
  f->resize(n, true);
  if (isAnalysisTag(f->mFrameTag)) static_cast<DataFrameAna*>(f)->resizeAna(n);
}

DataFrame* copyDataFrame(DataFrame const* src, DataFrame* dst) {
  if (!src || !dst) refuse("copyDataFrame::", "called with uninitialized frame handle");
  dst->assignTo(*src);
  return dst;
}

// Unlike the other calls here, a null frame is ignored rather than refused. The flag makes a
// repeated call cheap, so code that writes samples into a zero frame must clear mIsZero, or a
// later call will leave those samples standing.
void setToZero(DataFrame* f) {
  if (!f || f->mIsZero) return;
  f->mBD.fill(0.0f);
  if (isAnalysisTag(f->mFrameTag)) {
    DataFrameAna& a = *static_cast<DataFrameAna*>(f);
    a.mOriCplxRefPos = -1;
    for (auto* list : {&a.mOriCplx, &a.mvOriCplx_Sin, &a.mvOriCplx_Res}) list->fill(cplx<float>(0.0f, 0.0f));
    // Both fill values mean a gain of one: the logarithm of 1 is 0.
    if (a.mEnv.mData.size() > 0) a.mEnv.mData.fill(a.mEnv.mIsLog ? 0.0f : 1.0f);
    if (a.mEnvPha.mData.size() > 0) a.mEnvPha.mData.fill(0.0f);
  }
  f->mIsZero = true;
}

double getInTime(DataFrame const* f) { return frame(f, "getInTime::").fhead.mInTime; }

// The window size belongs to the extended header, so its flag is tested first; the analysis
// getters below go through getHeaderExt instead, which is given the text for a frame lacking one.
int getWindowSize(DataFrame const* f) {
  DataFrame const& d = frame(f, "getWindowSize::");
  return d.fhead.mHasExt ? d.fhead.mWindowSize : 0;
}

double getFrameStep(DataFrame const* f) { return frame(f, "getFrameStep::").fhead.mFrameStep; }

double getInFrameStep(DataFrame const* f) { return frame(f, "getInFrameStep::").fhead.mInFrameStep; }

bool isTransientFrame(DataFrame const* f) { return frame(f, "isTransientFrame::").mTransientBins.size() > 0; }

bool isZeroFrame(DataFrame const* f) { return frame(f, "isZeroFrame::").mIsZero; }

double getVUFreq(DataFrame const* f) {
  return frame(f, "getVUFreq::").getHeaderExt("getVUFreq:: DataFrame does not contain a vuf analysis\n").mVUF;
}

double getRd(DataFrame const* f) {
  return frame(f, "getRd::").getHeaderExt("getRd:: DataFrame does not contain a Rd analysis\n").mRd;
}

double getGCI(DataFrame const* f) {
  return frame(f, "getGCI::").getHeaderExt("getGCI:: DataFrame does not contain a GCI analysis\n").mGCI;
}

// The factors are stored as ratios and converted on the way out. An empty map reports 0 cents, the
// same as a factor of 1, and still sets *start.
double getPitchTransposition(DataFrame const* f, double* start) {
  LorvekVectorDC<double> const& t = frame(f, "getPitchTransposition::").fhead.mTransposition;
  if (t.size() == 0) {
    if (start) *start = 0.0;
    return 0.0;
  }
  if (start) *start = cents(t[0]);
  return cents(t[t.size() - 1]);
}

void setPitchTransposition(QLN_handleS* h, DataFrame* f, double startCents, double endCents) {
  QLNConfigInfo* const c = static_cast<QLNConfigInfo*>(h);
  if (!c || !c->mInstance) refuse("qln::setPitchTransposition::", "called with uninitialized qln handle");
  if (!f) refuse("qln::setPitchTransposition::", "called with uninitialized frame handle");
  FrameHeaderBase& m = f->fhead;
  // Only points present in both lists are rewritten; with none, the function returns before any
  // header field changes.
  int const n = std::min(m.origTimes.size(), m.mTransposition.size());
  if (n == 0) return;
  double const rate = m.mSampleRate;
  // Taken while the header still holds the old factors; the ratio of old to new mean drives both
  // corrections below.
  double const oldMean = meanDilation(m, rate);
  double const p1 = std::exp2(startCents / 1200.0), p2 = std::exp2(endCents / 1200.0);
  double const t0 = m.origTimes[0], t1 = m.origTimes[n - 1];
  // Times multiplied by the rate give sample positions, so the new mean comes from the two ends of
  // the glide alone, not from every map point.
  double const ends[2] = {t0 * rate, t1 * rate}, factors[2] = {p1, p2};
  double const newMean = meanOfFactor<FactorMean::eInverse>(
      2, [&](int i) { return ends[i]; }, [&](int i) { return factors[i]; },
      [] { warnExtremeTransposition(); });
  // Multiplied rather than set, so that the factor keeps what it already held and successive calls
  // accumulate.
  m.mEnvTransFactor *= oldMean / newMean;
  for (int i = 0; i < n; ++i) {
    double const t = m.origTimes[i];
    // The glide is linear in the factor, not in cents: from 0 to 1200 cents, the point halfway in
    // time gets 1.5, about 702 cents. When all the time span is zero, the start factor is used,
    // which also avoids a division by zero.
    m.mTransposition[i] = t1 > t0 ? p1 + (p2 - p1) * (t - t0) / (t1 - t0) : p1;
  }
  double s = 1.0;
  int const mode = static_cast<Globals*>(c->mInstance)->mAnalyse[0].mTransMode;
  // One plus the float epsilon: a mean has to exceed 1 by at least this much to count as above 1
  // below.
  double const eps1 = 1.0 + 1.1920928955078125e-07;
  // Mode 0 applies the full ratio and mode 2 leaves mDilation alone. The other modes count a mean
  // only when it is above 1: with an old mean of 1, a new mean of 2 gives s = 0.5, but a new mean
  // of 0.5 gives s = 1.
  if (mode == 0)
    s = oldMean / newMean;
  else if (mode != 2)
    s = (oldMean >= eps1 ? oldMean : 1.0) * (newMean >= eps1 ? 1.0 / newMean : 1.0);
  if (mode != 2)
    for (int i = 0; i < m.mDilation.size(); ++i) m.mDilation[i] *= s;
}

double getEnvTransposition(DataFrame const* f) {
  DataFrame const& d = frame(f, "getEnvTransposition::");
  return envTranspositionCents(d.fhead, d.fhead.mSampleRate);
}

double getEnvTransposition(DataFrame const* f, double* startval) {
  if (startval) refuse("getEnvTransposition", "startval argument no longer supported");
  return getEnvTransposition(f);
}

int getUserDataCapacity() { return kUserDataCapacity; }

// The values are copied into the instance, so the caller's array may go away afterwards. n = 0 is
// allowed, even with a null pointer, and empties the list.
void setUserData(QLN_handleS* h, double const* v, int n) {
  QLNConfigInfo* const c = static_cast<QLNConfigInfo*>(h);
  if (!c || !c->mInstance) refuse("qln::setUserData::", "called with uninitialized qln handle");
  if (n > kUserDataCapacity) refuse("qln::setUserData::", "size exceeds internal UserData capacity");
  if (n < 0 || (n > 0 && !v)) refuse("qln::setUserData::", "negative size or no values");
  LorvekVectorDC<double>& u = static_cast<Globals*>(c->mInstance)->mUserData;
  // Room for the full capacity is requested before the size is set, whatever n is.
  u.reserve(kUserDataCapacity);
  u.resize(n);
  for (int i = 0; i < n; ++i) u[i] = v[i];
}

int getUserData(DataFrame const* f, double* out, int n) {
  if (!f) refuse("qln::getUserData::", "called with uninitialized frame handle");
  if (!f->fhead.mHasExt) refuse("qln::getUserData::", "called with incompatible frame type");
  if (n < 0 || (n > 0 && !out)) refuse("qln::getUserData::", "negative size or no output");
  LorvekVectorDC<double> const& u = f->fhead.mUserData;
  // Asking for 5 values from a frame that holds 3 copies 3 and returns 3; the rest of the output
  // is left untouched.
  int const m = std::min(n, u.size());
  for (int i = 0; i < m; ++i) out[i] = u[i];
  return m;
}

namespace {
// Weights and mode must both be set, and the test in ready() is for equality, so a state with any
// further flag bit would not count as ready.
constexpr int kScalingReady = EnvScalingBase::kWeightsSet | EnvScalingBase::kModeSet;
bool ready(P_handle* p) {
  // The acquire load keeps later reads of the scaling state from moving ahead of this test.
  return p && static_cast<Globals*>(p)->mEqualLoudness.mInitFlags.load(std::memory_order_acquire) == kScalingReady;
}
[[noreturn]] void notConfiguredForScaling() {
  refuse("scaleAmpEnv",
         "qln_handle supplied is not configured for envelope scaling, you need to add envelope parameters when "
         "calling  initMultiAnalyses");
}
}  // namespace

// The pointer returned refers to a member of an instance, so it must not outlive that instance or
// be deleted. The handle's own instance takes precedence over the post-processors, which are tried
// in list order.
EnvScalingBase* getEnvScalingBase(QLN_handleS* h) {
  QLNConfigInfo* const c = static_cast<QLNConfigInfo*>(h);
  if (!c) refuse("getEnvScalingBase", "qln_handle supplied is not configured");
  if (ready(c->mInstance)) return &static_cast<Globals*>(c->mInstance)->mEqualLoudness;
  for (QLNConfigInfo::PostProcessor const& p : c->mPostProcessors)
    if (ready(p.mInstance)) return &static_cast<Globals*>(p.mInstance)->mEqualLoudness;
  return nullptr;
}

template <class T>
T* scaleAmpEnv(QLN_handleS* h, T* env, int n, bool isLog, double a, double b) {
  QLNConfigInfo* const c = static_cast<QLNConfigInfo*>(h);
  if (!c || !c->mInstance) notConfiguredForScaling();
  int const fft = c->mInstance->mTrackFftSize[0];
  // A real spectrum of FFT size N has N / 2 + 1 bins, so n = 513 fits a size of 1024; n = 512
  // would need 1022 and is refused, with 513 and 512 in the text.
  if (fft != 2 * n - 2) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "qln_handle internal size of spectral data %d does not fit size of envelope to be scaled %d\n",
                  fft / 2 + 1, n);
    refuse("scaleAmpEnv::", text);
  }
  EnvScalingBase* const base = getEnvScalingBase(h);
  if (!base) notConfiguredForScaling();
  // Scaled where it lies, so that a host's audio thread may call this. A base that refuses
  // does so before the logarithms are taken: a base without weights for n here, a dynamic one
  // (which needs a model this call has not) in the scaling itself.
  envScalingWeights(base, n);
  // The floor keeps the logarithm finite: an amplitude of 0 becomes about -82.7. The values stay
  // logarithmic on return, also when the caller passed linear ones.
  if (!isLog && base->mMeanMode != EnvScalingBase::MeanEnv_Dynamic)
    for (int i = 0; i < n; ++i) env[i] = std::log(std::max(static_cast<float>(env[i]), 1.17549435e-36f));
  VectorRange<float> values(env, n);
  scaleAmpEnvelope(base, values, static_cast<float>(a), static_cast<float>(b), 1.0f, 1.0f, false, false, nullptr);
  return env;
}

namespace {
// The tag is tested before the downcast because the envelopes are members of DataFrameAna only.
// The texts already name the calling accessor, so no separate location is passed.
DataFrameAna const& analysisFrame(DataFrame const* f, char const* nullText, char const* noEnvText) {
  if (!f) throw QLNError(nullText, eQLNError, -1);
  if (!isAnalysisTag(f->mFrameTag)) throw QLNError(noEnvText, eQLNError, -1);
  return *static_cast<DataFrameAna const*>(f);
}
DataFrame const& anyFrame(DataFrame const* f, char const* nullText) {
  if (!f) throw QLNError(nullText, eQLNError, -1);
  return *f;
}
}  // namespace

template <class T>
EnvComponent<T, false> const& getEnvAmp(DataFrame const* f) {
  return analysisFrame(f, "getEnvAmp:: called with uninitialized DataFrame\n",
                       "getEnvAmp:: DataFrame does not contain an Envelope\n")
      .mEnv;
}

template <class T>
EnvComponent<T, true> const& getEnvPha(DataFrame const* f) {
  return analysisFrame(f, "getEnvPha:: called with uninitialized DataFrame\n",
                       "getEnvPha:: DataFrame does not contain an Envelope\n")
      .mEnvPha;
}

// Amplitudes, phases and frequencies are members of the base frame, so these three accessors check
// for null only and accept a frame with any tag.
template <class T>
VectorSlice<T> const& getAmp(DataFrame const* f) {
  return anyFrame(f, "getAmp:: called with uninitialized DataFrame\n").mAmp;
}

template <class T>
VectorSlice<T> const& getPha(DataFrame const* f) {
  return anyFrame(f, "getPha:: called with uninitialized DataFrame\n").mPha;
}

template <class T>
LorvekVectorDC<T> const& getFre(DataFrame const* f) {
  return anyFrame(f, "getFre:: called with uninitialized DataFrame\n").mFre;
}

// The template bodies are in this source file, so other units can link only to the instantiations
// listed here; another sample type needs its own line.
template float* scaleAmpEnv(QLN_handleS*, float*, int, bool, double, double);
template EnvComponent<float, false> const& getEnvAmp(DataFrame const*);
template EnvComponent<float, true> const& getEnvPha(DataFrame const*);
template VectorSlice<float> const& getAmp(DataFrame const*);
template VectorSlice<float> const& getPha(DataFrame const*);
template LorvekVectorDC<float> const& getFre(DataFrame const*);

template <class T>
T* scalePhaEnv(T* env, int n, double factor) {
  // The factor is narrowed once, so the products are formed in T rather than in double.
  T const k = static_cast<T>(factor);
  for (int i = 0; i < n; ++i) env[i] *= k;
  return env;
}

template float* scalePhaEnv(float*, int, double);

QLN_END_NAMESPACE
