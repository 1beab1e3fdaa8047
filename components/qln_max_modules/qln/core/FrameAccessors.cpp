// The frame accessors and the user values: argument checks, then the frame's own fields.
#include "qln/core/FrameAccessors.h"

#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/mean_dilation.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr int kUserDataCapacity = 5;

[[noreturn]] void refuse(char const* where, char const* what) { throw QLNError(where, what, eQLNError, -1); }

DataFrame const& frame(DataFrame const* f, char const* where) {
  if (!f) refuse(where, "called with uninitialized frame handle");
  return *f;
}

double cents(double factor) { return 1200.0 * std::log2(factor); }

}  // namespace

DataFrame* createDataFrame() { return new DataFrameAna(); }

DataFrame* createDataFrame(void*) { return createDataFrame(); }

void destroyDataFrame(DataFrame* f) { delete f; }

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

void setToZero(DataFrame* f) {
  if (!f || f->mIsZero) return;
  f->mBD.fill(0.0f);
  if (isAnalysisTag(f->mFrameTag)) {
    DataFrameAna& a = *static_cast<DataFrameAna*>(f);
    a.mOriCplxRefPos = -1;
    for (auto* list : {&a.mOriCplx, &a.mvOriCplx_Sin, &a.mvOriCplx_Res}) list->fill(cplx<float>(0.0f, 0.0f));
    if (a.mEnv.mData.size() > 0) a.mEnv.mData.fill(a.mEnv.mIsLog ? 0.0f : 1.0f);
    if (a.mEnvPha.mData.size() > 0) a.mEnvPha.mData.fill(0.0f);
  }
  f->mIsZero = true;
}

double getInTime(DataFrame const* f) { return frame(f, "getInTime::").fhead.mInTime; }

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
  int const n = std::min(m.origTimes.size(), m.mTransposition.size());
  if (n == 0) return;
  double const rate = m.mSampleRate;
  double const oldMean = meanDilation(m, rate);
  double const p1 = std::exp2(startCents / 1200.0), p2 = std::exp2(endCents / 1200.0);
  double const t0 = m.origTimes[0], t1 = m.origTimes[n - 1];
  double const ends[2] = {t0 * rate, t1 * rate}, factors[2] = {p1, p2};
  double const newMean = meanOfFactor<FactorMean::eInverse>(
      2, [&](int i) { return ends[i]; }, [&](int i) { return factors[i]; },
      [] { warnExtremeTransposition(); });
  m.mEnvTransFactor *= oldMean / newMean;
  for (int i = 0; i < n; ++i) {
    double const t = m.origTimes[i];
    m.mTransposition[i] = t1 > t0 ? p1 + (p2 - p1) * (t - t0) / (t1 - t0) : p1;
  }
  double s = 1.0;
  int const mode = static_cast<Globals*>(c->mInstance)->mAnalyse[0].mTransMode;
  double const eps1 = 1.0 + 1.1920928955078125e-07;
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

void setUserData(QLN_handleS* h, double const* v, int n) {
  QLNConfigInfo* const c = static_cast<QLNConfigInfo*>(h);
  if (!c || !c->mInstance) refuse("qln::setUserData::", "called with uninitialized qln handle");
  if (n > kUserDataCapacity) refuse("qln::setUserData::", "size exceeds internal UserData capacity");
  if (n < 0 || (n > 0 && !v)) refuse("qln::setUserData::", "negative size or no values");
  LorvekVectorDC<double>& u = static_cast<Globals*>(c->mInstance)->mUserData;
  u.reserve(kUserDataCapacity);
  u.resize(n);
  for (int i = 0; i < n; ++i) u[i] = v[i];
}

int getUserData(DataFrame const* f, double* out, int n) {
  if (!f) refuse("qln::getUserData::", "called with uninitialized frame handle");
  if (!f->fhead.mHasExt) refuse("qln::getUserData::", "called with incompatible frame type");
  if (n < 0 || (n > 0 && !out)) refuse("qln::getUserData::", "negative size or no output");
  LorvekVectorDC<double> const& u = f->fhead.mUserData;
  int const m = std::min(n, u.size());
  for (int i = 0; i < m; ++i) out[i] = u[i];
  return m;
}

template <class T>
T* scalePhaEnv(T* env, int n, double factor) {
  T const k = static_cast<T>(factor);
  for (int i = 0; i < n; ++i) env[i] *= k;
  return env;
}

template float* scalePhaEnv(float*, int, double);

QLN_END_NAMESPACE
