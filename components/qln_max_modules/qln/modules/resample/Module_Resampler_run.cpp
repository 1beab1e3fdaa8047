// One resampler step: the frame's segments become records, its samples join the cache, and
// outputs are read along each segment's gliding law up to the last segment boundary reached.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/resample/Module_Resampler.h"
#include "qln/modules/resample/resample_dot.h"
#include "qln/modules/resample/resample_span.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kSpanEps = 1.1920928955078125e-7;  // 2^-23 s
constexpr int kMaxFactors = 3;
}  // namespace

void Module_Resampler::growCache(int needed, char const* warning, bool exact) {
  ComplexWarning("\n*** WARNING: %s\n", warning);
  mCache.resize(exact ? needed : std::max(needed, 2 * mCache.size()), 0.0f);
}

void Module_Resampler::queueSegment(FrameHeaderBase const& head, double len, double factor, int first, int last,
                                    int dilationAt) {
  std::unique_ptr<SegInfo> fresh;
  SegInfo* s = mSegments.getRecycled();
  if (s) {
    s->set(mSegEnd, mSegEnd + len, factor, head);
  } else {
    fresh.reset(new SegInfo(mSegEnd, mSegEnd + len, factor, head));
    s = fresh.get();
  }
  mSegments.push_back(s);
  fresh.release();
  mSegEnd += len;

  FrameHeaderBase& h = s->mHeader;
  h.mWinLength = -1;
  h.mEnvTransFactor = -1.0;
  double const dilation = dilationAt < head.mDilation.size() ? head.mDilation[dilationAt] : 1.0;
  h.mDilation.fill(dilation);
  double const t0 = head.origTimes[first], t1 = head.origTimes[last];
  h.origTimes.resize(2);
  h.origTimes[0] = t0;
  h.origTimes[1] = t1;
  // Missing factors stay missing: the segment law reports them.
  if (last < head.mTransposition.size()) {
    // A factor that jumps between segments (a new constant transposition) glides over the
    // segment after the jump instead: the read position never turns a corner, which is heard
    // as a click above the tone.
    double const v0 = mLastFactor > 0.0 ? mLastFactor : head.mTransposition[first];
    double const v1 = head.mTransposition[last];
    mLastFactor = v1;
    h.mTransposition.resize(2);
    h.mTransposition[0] = v0;
    h.mTransposition[1] = v1;
  } else {
    h.mTransposition.resize(0);
  }
}

void Module_Resampler::appendSegments(FrameHeaderBase const& head) {
  LorvekVectorDC<double> const& t = head.origTimes;
  int const M = t.size();
  if (M < 1) return;
  double const X = head.mOriTime * mInRate;
  double const fresh = std::max(X - mHighWater, 0.0);
  mHighWater = std::max(mHighWater, X);
  double const span = t[M - 1] - t[0];

  if (std::fabs(span) <= kSpanEps) {
    if (fresh > 0.0) {
      int const last = std::max(head.mDilation.size() - 1, 0);
      double const dilation = head.mDilation.size() ? head.mDilation[last] : 1.0;
      queueSegment(head, dilation * fresh, 1.0, 0, M - 1, last);
    }
    return;
  }

  // The merged-segment factors apply when their counts cover every segment.
  LorvekVectorDC<int> const& counts = head.mvNumOriToVSegFactors;
  int remaining[kMaxFactors] = {};
  int const nf = counts.size();
  bool factors = nf > 0 && nf <= kMaxFactors && nf <= head.mvOriToVSegFactors.size();
  if (factors) {
    int total = 0;
    for (int f = 0; f < nf; ++f) total += remaining[f] = counts[f];
    factors = total == M - 1;
  }
  int g = 0;
  auto consume = [&] {
    if (remaining[g] == 0 && g + 1 < nf) ++g;
    --remaining[g];
  };

  for (int i = 0; i + 1 < M; ++i) {
    if (factors) consume();
    if (t[i] == t[i + 1]) continue;
    double const dilation = i < head.mDilation.size() ? head.mDilation[i] : 1.0;
    double const len = factors ? (t[i + 1] - t[i]) * dilation * head.mvOriToVSegFactors[g] * mInRate
                               : (t[i + 1] - t[i]) * fresh / span * dilation;
    queueSegment(head, len, factors ? head.mvOriToVSegFactors[g] : 1.0, i, i + 1, i);
  }
}

int32_t Module_Resampler::run(bool) {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  FrameHeader const& ih = in.fhead;
  FrameHeader& oh = out.fhead;
  oh.assignBase(ih);
  if (oh.mHasExt && ih.mHasExt) oh.assignExt(ih);
  out.mCode = in.mCode;
  out.mModuleType = in.mModuleType;
  mInRate = ih.mSampleRate;
  // The header copy took the input's rate; the frames leave at the output rate.
  oh.mSampleRate = mNewRate > 0.0 ? mNewRate : mInRate;
  int const N = mHalfLength;
  bool const ending = ih.mEndOfInput;

  if (!ending) {
    int const n = ih.mWinLength;
    if (mFirstRun && n > 0) {
      // The first outputs see the first sample held before the start, not silence.
      mFirstRun = false;
      mCacheFill = N + 1;
      if (n + N + 1 > mCache.size()) growCache(n + N + 1, LookupMessage("resampler:cacheoverflow"), false);
      std::fill(mCache.data(), mCache.data() + N + 1, in.mBD[0]);
    }
    appendSegments(ih);
    if (n > 0) {
      // This key holds a blank, so it can be no catalogue entry: printed as it is.
      if (mCacheFill + n > mCache.size()) growCache(mCacheFill + n, "resampler: cacheoverflow", false);
      std::copy(in.mBD.data(), in.mBD.data() + n, mCache.data() + mCacheFill);
      mCacheFill += n;
    }
  }

  oh.mWinLength = 0;
  oh.origTimes.resize(0);
  oh.mTransposition.resize(0);
  oh.mDilation.resize(0);
  oh.mEndOfInput = false;
  if (mSegments.empty()) {
    oh.mEndOfInput = ending;
    return ending ? ISEOF : ISACTIV;
  }

  oh.mInTime = mSegments.front()->mHeader.mInTime;
  set_resampling_parameters_abc();
  // A segment of no length has no step; the rate stays the last one.
  if (mResB > 0.0) mNominalRate = mInRate / mResB;

  if (ending && !mFlushed) {
    // Enough held last samples for the kernel to run past the end at the fastest step.
    mFlushed = true;
    int const extra = static_cast<int>(std::max(mResB, 1.0) * 10.0 + N);
    if (mCacheFill + extra > mCache.size()) growCache(mCacheFill + extra, "resampler: cacheoverflowatend", true);
    float const last = mCache[mCacheFill - 1];
    std::fill(mCache.data() + mCacheFill, mCache.data() + mCacheFill + extra, last);
    mCacheFill += extra;
  }

  double step = mResB + (2.0 * mSegCount + 1.0) * mResA;
  float const* table = mKernels[get_antialiasing_filter(mFilterRate)];
  {
    FrameHeaderBase const& fh = mSegments.front()->mHeader;
    if (fh.origTimes.size()) oh.origTimes.push_back(fh.origTimes[0]);
    if (fh.mTransposition.size()) oh.mTransposition.push_back(fh.mTransposition[0]);
  }
  int const margin = 2 * N + 3 + static_cast<int>(5.0 / mFilterOver);
  int const bufLen = mOutBuf.size();
  resample_dot::Form const form = resample_dot::formFor(mGlobals && mGlobals->mSseSimple, mAvx, mFma);
  // The read position from the front segment's law at its current count: the position the
  // last step carried, also when that step ended on a boundary with no segment after it.
  double K = (mSegCount * mResA + mResB) * mSegCount + mResC - static_cast<double>(mInPos);
  int idx = std::clamp(static_cast<int>(std::trunc(K)), 0, mCacheFill), w = mPending, emit = 0;
  bool leave = false;

  resample_span::Source src{mCache.data(), table, mOutBuf.data(), mSegOutLen, 2.0 * mResA, mCacheFill, margin,
                            bufLen,         rowLength(), mFilterOver, 2 * N + 2};
  while (!leave && !mSegments.empty() && idx + margin < mCacheFill) {
    resample_span::State st{K, step, mSegCount, idx, w};
    bool const ended = resample_span::read(form, st, src);
    K = st.K;
    step = st.step;
    mSegCount = st.count;
    idx = st.idx;
    w = st.w;
    if (!ended) break;  // the cache ran short: idx already follows K

    while (!mSegments.empty() && mSegCount >= mSegOutLen) {
      FrameHeaderBase const& fh = mSegments.front()->mHeader;
      if (fh.origTimes.size()) oh.origTimes.push_back(fh.origTimes[fh.origTimes.size() - 1]);
      oh.mInTime = fh.mInTime;
      oh.mOriTime = fh.mOriTime;
      if (fh.mDilation.size()) oh.mDilation.push_back(fh.mDilation[0]);
      if (fh.mTransposition.size()) oh.mTransposition.push_back(fh.mTransposition[fh.mTransposition.size() - 1]);

      // Back to the exact boundary; the outputs made beyond it count in the next segment.
      double const over = mSegOutLen - mSegCount;
      K += ((2.0 * mSegCount + over) * mResA + mResB) * over;
      mSegCount = -over;
      mSegments.pop_front();

      if (!mSegments.empty()) {
        set_resampling_parameters_abc();
        K = (mSegCount * mResA + mResB) * mSegCount + mResC - static_cast<double>(mInPos);
        step = mResB + (2.0 * mSegCount + 1.0) * mResA;
        SegInfo const& next = *mSegments.front();
        LorvekVectorDC<double> const& v = next.mHeader.mTransposition;
        double const v0 = v.size() ? v[0] : 1.0, v1 = v.size() ? v[v.size() - 1] : 1.0;
        leave = w + std::ceil(2.0 * (next.mEnd - next.mBegin) / (v0 + v1)) > bufLen;
      } else if (ending && mSegCount >= 0.5) {
        // The stream ends: its length rounds to whole outputs. A stream that goes on keeps
        // the output, which its next segment continues from.
        --w;
      }
      table = mKernels[get_antialiasing_filter(mFilterRate)];
      emit = w;
      if (mSegments.empty()) leave = true;
    }
    src.table = table;
    src.segOutLen = mSegOutLen;
    src.twoA = 2.0 * mResA;
    // The index follows the read position also when the loop is left, so the next step
    // starts within one sample of it.
    idx = std::clamp(static_cast<int>(std::trunc(K)), 0, mCacheFill);
  }

  if (emit > 0) {
    if (emit > out.mSizeLimit) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:bufsize"));
    out.resize(emit, false);  // the frame carries exactly the emitted samples, within its limit
    std::copy(mOutBuf.data(), mOutBuf.data() + emit, out.mBD.data());
    std::copy(mOutBuf.data() + emit, mOutBuf.data() + w, mOutBuf.data());
    oh.mWinLength = emit;
    mOutCount += emit;
  } else {
    out.resize(0, false);
    oh.origTimes.resize(0);
    oh.mTransposition.resize(0);
    oh.mDilation.resize(0);
  }

  mPending = w - emit;
  mInPos += idx;
  mFrac = K - idx > 0.0 ? K - idx : 0.0;
  std::copy(mCache.data() + idx, mCache.data() + mCacheFill, mCache.data());
  mCacheFill -= idx;
  return ISZERO;
}

QLN_END_NAMESPACE
