// The weighted median and the two delay lines of the f0 track. The output runs behind the
// input: a centre frame is reported once up to half a length of frames follow it.
#include "qln/modules/analyse/f0/F0Smoothing.h"

#include <algorithm>

#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/module/RunStatus.h"

QLN_BEGIN_NAMESPACE

namespace {

float value0(std::pair<float, float> const& p) { return p.first; }
float value0(std::pair<struct_resultats_op, float> const& p) { return p.first.v[0]; }

template <class Item, class Mix>
bool weightedMedian(Item* items, int m, Mix mix) {
  std::sort(items, items + m, [](Item const& a, Item const& b) { return value0(a) < value0(b); });
  float total = 0;
  for (int i = 0; i < m; ++i) total += items[i].second;
  if (m == 0 || total == 0) return false;
  float const half = 0.5f * total;
  float sum = 0;
  float d = 0;
  for (int i = 0; i < m; ++i) {
    sum += items[i].second;
    float const M = static_cast<float>(static_cast<double>(sum) - 0.5 * items[i].second);
    if (M >= half) {
      float const a = (M - half) / (M - d);
      float const b = (half - d) / (M - d);
      mix(items[std::max(i - 1, 0)], items[i], a, b);
      return true;
    }
    d = M;
  }
  mix(items[m - 1], items[m - 1], 0.0f, 1.0f);
  return true;
}

}  // namespace

bool wmedian(std::pair<float, float>* items, int m, float* result) {
  return weightedMedian(items, m, [&](auto const& lo, auto const& hi, float a, float b) {
    *result = a * lo.first + b * hi.first;
  });
}

bool wmedian(std::pair<struct_resultats_op, float>* items, int m, struct_resultats_op* result) {
  return weightedMedian(items, m, [&](auto const& lo, auto const& hi, float a, float b) {
    for (int k = 0; k < 4; ++k) result->v[k] = a * lo.first.v[k] + b * hi.first.v[k];
  });
}

void F0DelayLine::configure(int length) {
  reset();
  mLength = std::max(length, 1);
  if (!on()) return;
  // Entries recycle through the pool; the median's items fit its reserved room.
  for (int k = 0; k < 2 * mLength; ++k) mQueue.push_back({{{-1, -1, -1, -1}}, 0.0});
  mQueue.clear();
  mWorkPre.reserve(static_cast<size_t>(mLength + 1));
  mWorkPost.reserve(static_cast<size_t>(mLength + 1));
}

void F0DelayLine::reset() {
  mQueue.clear();
  mCentre = mQueue.end();
  mBefore = mAfter = 0;
}

int F0DelayLine::run(Kind kind, int status, struct_resultats_op const& value, double time, bool weighted,
                     double filter, float* out, double* outTime) {
  int const h = mLength / 2;
  if (status == ISZERO || status == ISACTIV || status == ISLOOP) {
    bool const wasEmpty = mQueue.empty() || mCentre == mQueue.end();
    mQueue.push_back({value, time});
    if (wasEmpty) {
      // A new centre: everything before it is history already reported.
      mCentre = --mQueue.end();
      mAfter = 0;
    } else {
      ++mAfter;
    }
  }
  if (status == ISSYNC) return status;
  bool const eof = status == ISEOF;
  if (eof && mCentre == mQueue.end()) return ISEOF;  // every queued frame is out
  if (kind == ePre && mBefore + mAfter + 1 < mLength && !eof) return ISSKIP;
  if (mAfter < h && !eof) return kind == ePre ? status : ISSKIP;
  while (mBefore > h) {
    mQueue.pop_front();
    --mBefore;
  }
  // The window: up to h entries before the centre (the queue's front), the centre, up to h after.
  Queue::iterator first = mCentre;
  for (int k = 0; k < std::min(mBefore, h); ++k) --first;
  Queue::iterator last = mCentre;
  for (int k = 0; k < std::min(mAfter, h); ++k) ++last;
  ++last;
  F0TrackEntry const& centre = *mCentre;
  if (kind == ePre) {
    mWorkPre.clear();
    for (Queue::iterator e = first; e != last; ++e) mWorkPre.push_back({e->r, weighted ? e->r.v[2] : 1.0f});
    struct_resultats_op r{{0, 0, 0, 0}};
    if (!wmedian(mWorkPre.data(), static_cast<int>(mWorkPre.size()), &r)) {
      ComplexWarning("analysef0::wmedian::weights are zero at position %f\n", centre.time);
      r = {{0, 0, 0, 0}};
    }
    std::copy(r.v, r.v + 4, out);
  } else {
    mWorkPost.clear();
    for (Queue::iterator e = first; e != last; ++e) mWorkPost.push_back({e->r.v[0], e->r.v[2]});
    std::copy(centre.r.v, centre.r.v + 4, out);
    if (filter > centre.r.v[3]) {
      out[0] = 0;
    } else {
      float f = 0;
      if (!wmedian(mWorkPost.data(), static_cast<int>(mWorkPost.size()), &f)) {
        ComplexWarning("analysef0::wmedian::weights are zero at position %f\n", centre.time);
        std::fill(out, out + 4, 0.0f);
      }
      out[0] = f;
    }
  }
  *outTime = centre.time;
  ++mCentre;
  ++mBefore;
  if (mAfter > 0) --mAfter;
  // Draining at the end of the input: more to come, so the step is resumed until -1.
  return status == ISLOOP || eof ? ISLOOP : ISACTIV;
}

QLN_END_NAMESPACE
