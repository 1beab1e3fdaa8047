// The transient state of an analysis frame: clearing it, handing it on to the next frame
// with its mask widened over that frame's peaks, and comparing the attacks of two frames.
#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_error.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/AnaFrame.h"

// Carries the description of a transient from one analysis frame to the next and decides which of
// two frames has the stronger one. extendState is the main path: it copies the flags, times and
// levels, builds this frame's mask from the source's, and raises the amplitude level to what the
// masked peaks reach. maskedPeakLevel measures the same level without changing the frame, and
// dominatesTransient compares two frames by their flags and levels.
QLN_BEGIN_NAMESPACE

namespace {
// The largest |mask x amplitude| over the band; the caller rejects an empty band.
float maskedMax(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, lorvek::Range<int> const& band) {
  float m = 0.0f;
  // The band is cut to the bins that both mask and amplitudes have; with no masked bin left the
  // result is 0.
  int const last = std::min({band.last, mask.size() - 1, amp.size() - 1});
  for (int i = std::max(band.first, 0); i <= last; ++i)
    if (mask[i]) m = std::max(m, std::fabs(amp[i]));
  return m;
}
}  // namespace

void AnaFrame::clearTransientState() {
  mTransEnd = kNoTime;
  mTransFlag0 = mAttack = mTransFlag2 = mRestart = false;
  mTransStart = 0.0;
  mTransPos = -kNoTime;
  mTransientMask.fill(0);
  mTransMeasure2 = mTransMeasure1 = 0.0f;
  // Old entries are already zeroed, so the mask ends up all zero at the length of mTransMask.
  mTransientMask.resize(mTransMask.size(), 0);
  mTransFlag4 = false;
}

void AnaFrame::extendTransient(LorvekVector<unsigned char> const& mask, bool join) {
  LorvekVector<unsigned char>& m = mTransientMask;
  if (join) {
    // The result has the length of the passed mask. Bins beyond mTransMask follow that mask alone.
    m.resize(mask.size(), 0);
    int const n = mask.size(), own = std::min(n, mTransMask.size());
    unsigned char* to = m.data();
    unsigned char const* a = mTransMask.data();
    unsigned char const* b = mask.data();
    for (int i = 0; i < own; ++i) to[i] = a[i] || b[i] ? 1 : 0;
    for (int i = own; i < n; ++i) to[i] = b[i] ? 1 : 0;
  } else {
    m.resize(mask.size(), 0);
    std::copy(mask.begin(), mask.end(), m.begin());
    m.set_column(mask.is_column());
  }
  int const n = m.size();
  for (int j = 0; j < mMaxPos.size(); ++j) {
    int const p = mMaxPos[j];
    // Only a peak whose own bin is masked is widened.
    if (p < 0 || p >= n || !m[p]) continue;
    // The region runs from the peak's border to just before the next one: a peak at 40 with
    // borders 37 and 44 masks bins 37 to 43. A missing border stops the region at the peak itself.
    int const lo = std::max(0, j < mPeakBorders.size() ? std::min(mPeakBorders[j], p) : p);
    int const next = j + 1 < mPeakBorders.size() ? mPeakBorders[j + 1] - 1 : p;
    int const hi = std::min(n - 1, std::max(next, p));
    for (int i = lo; i <= hi; ++i) m[i] = 1;
  }
}

float AnaFrame::extendState(AnaFrame const* source, lorvek::Range<int> const& band, bool join) {
  // Brings in the source's level first, so the maximum below can raise it but not lower it.
  copyTransientState(source);
  extendTransient(source->mTransientMask, join);
  if (band.last < band.first) throw InternalError("extendState", "transDetBand not allowed to be empty\n", -1);
  float const m = maskedMax(mTransientMask, mAmp, band);
  mTransMeasure2 = std::max(m * amplitudeScale(), mTransMeasure2);
  return mTransMeasure2;
}

float AnaFrame::maskedPeakLevel(lorvek::Range<int> const& band) const {
  if (band.last < band.first) lorvek::LorvekError("min/max_elem called for empty expression \n");
  return maskedMax(mTransientMask, mAmp, band) * amplitudeScale();
}

// Leaves the masks alone; extendTransient builds mTransientMask.
void AnaFrame::copyTransientState(AnaFrame const* s) {
  mTransFlag0 = s->mTransFlag0;
  mAttack = s->mAttack;
  mTransFlag2 = s->mTransFlag2;
  mRestart = s->mRestart;
  mTransStart = s->mTransStart;
  mTransEnd = s->mTransEnd;
  mTransPos = s->mTransPos;
  mTransMeasure2 = s->mTransMeasure2;
  mTransMeasure1 = s->mTransMeasure1;
  mTransFlag4 = s->mTransFlag4;
}

bool AnaFrame::dominatesTransient(AnaFrame const* other, int mode) const {
  if (!mAttack && !mRestart) return false;
  // Against a restart in the other frame, a plain attack here wins, and of two restarts the later
  // one does.
  if (other->mRestart) return !mRestart || other->fhead.mOriTime < fhead.mOriTime;
  if (mRestart) return false;
  bool const silence = mTransFlag4 || other->mTransFlag4;
  // From here on the levels decide, and a tie does not win. With levels 2 and 0.3 here against 1
  // and 0.5 there, mode 16 compares 0.6 with 0.5 and wins, while mode 8 compares 0.3 with 0.5 and
  // loses. A transient after silence uses the amplitude level unless bit 32 is set.
  if ((!(mode & 32) && silence) || (mode & 24) == 8) return other->mTransMeasure2 < mTransMeasure2;
  if ((mode & 24) == 16) return other->mTransMeasure1 * other->mTransMeasure2 < mTransMeasure1 * mTransMeasure2;
  return other->mTransMeasure1 < mTransMeasure1;
}

QLN_END_NAMESPACE
