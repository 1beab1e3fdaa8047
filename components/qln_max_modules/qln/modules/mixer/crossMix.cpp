// The cross-synthesis of two analysed frames: amplitudes, frequencies, and the phases and
// phase-locked regions of the dominant input, narrowed by how far it dominates.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/mixer/SPCross.h"

// Mixes amplitudes and frequencies bin by bin, then decides from the two frequency weights whether
// one input dominates enough to supply the phases. If one does, its phase codes, transient flags
// and classified bins are copied and thinned by a domination factor L between 0 and 1; otherwise
// the phase data is cleared. The order matters: header data is taken before it is trimmed, and
// phase codes are thinned before the classified bins are cut, because that cut reads the thinned
// codes.
QLN_BEGIN_NAMESPACE

namespace {

constexpr float kEps = 1.1920929e-7f;

// Refuses a frame without the extended header, since the helpers below read and write its members.
FrameHeaderExt& ext(DataFrame& f) {
  if (!f.fhead.mHasExt) f.fhead.throwError("crossMix", "cannot retrieve extended header info\n");
  return f.fhead.ext();
}
FrameHeaderExt const& ext(DataFrame const& f) {
  if (!f.fhead.mHasExt) f.fhead.throwError("crossMix", "cannot retrieve extended header info\n");
  return f.fhead.ext();
}

template <class V>
void zeroFrom(V& v, int from) {
  for (int i = std::max(from, 0); i < v.size(); ++i) v[i] = typename V::value_type();
}

// Copies the first `pos` entries of src (as far as both hold them) and zeroes the rest of dst.
template <class V>
void copyHead(V& dst, V const& src, int pos) {
  // The count is limited by both vectors, so inputs of different lengths neither overread nor
  // leave old values in the tail.
  int const n = std::min({pos, dst.size(), src.size()});
  std::copy(src.begin(), src.begin() + n, dst.begin());
  zeroFrom(dst, n);
}

// Zeroes the vectors that f carries, so f decides which side data out has afterwards. A last bin
// of -1 means that no sinusoidal bin remains.
void clearSideData(DataFrame& out, DataFrame const& f, int bins) {
  FrameHeaderExt const& fe = ext(f);
  FrameHeaderExt& oe = ext(out);
  zeroSized(out.mBinMask, bins);
  oe.mLastSinBin = -1;
  if (fe.mPeakCplx.size() > 0) zeroSized(oe.mPeakCplx, bins);
  if (fe.mSavedPha.size() > 0) zeroSized(oe.mSavedPha, bins);
  if (fe.mSavedFre.size() > 0) zeroSized(oe.mSavedFre, bins);
}

// Used when neither input may supply phases. Marks and phases are zeroed at their present size,
// while the inter-channel marks and transient bins are emptied. A detection state of 1 falls back
// to 0 together with its data, so the two stay consistent.
void clearPhaseInfo(DataFrame& out, DataFrame const& in1, int bins) {
  std::fill(out.mPhaseSyncMarks.begin(), out.mPhaseSyncMarks.end(), static_cast<signed char>(0));
  for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = 0.f;
  emptyVector(out.mInterChannelMarks);
  emptyVector(out.mTransientBins);
  FrameHeaderExt& oe = ext(out);
  if (oe.mTransDetState == 1) {
    oe.mTransDetState = 0;
    emptyVector(oe.mSpecInfo);
  }
  if (in1.mBinMask.size() > 0) clearSideData(out, in1, bins);
}

// Rewrites the codes of one phase-locked region's side so that its width shrinks by L: the
// left side keeps the codes not above Q, the right side those not below Q, the rest become 0.
void writeLeft(signed char* out, signed char const* codes, int begin, int end, float L) {
  // An empty run has no first code to scale.
  if (begin >= end) return;
  // The first code is the outermost and largest. Codes 4 3 2 1 with L = 0.5 give q = 2, so the run
  // becomes 0 0 2 1 and the bins next to the centre survive.
  int const q = static_cast<int>(std::nearbyint(codes[begin] * L));
  int i = begin;
  for (; i < end && codes[i] > q; ++i) out[i] = 0;
  for (; i < end; ++i) out[i] = codes[i];
}

void writeRight(signed char* out, signed char const* codes, int begin, int end, int last, float L) {
  // Here the outermost code is the last one. Codes -1 -2 -3 -4 with L = 0.5 give q = -2, so the
  // run becomes -1 -2 0 0.
  int const q = static_cast<int>(std::nearbyint(last * L));
  int i = begin;
  for (; i < end && codes[i] >= q; ++i) out[i] = codes[i];
  for (; i < end; ++i) out[i] = 0;
}

// Walks the codes as a state machine. A region is a run of positive codes, a zero centre and a run
// of negative codes, and a side is written once its end is known, because its outermost code sets
// the width. The output marks must already be at least as long as u's.
void thinPhaseCoding(DataFrame const& u, DataFrame& out, float L, float T, int bins) {
  enum State { start, left, centre, right } state = start;
  auto const& codes = u.mPhaseSyncMarks;
  signed char const* c = codes.data();
  signed char* o = out.mPhaseSyncMarks.data();
  int const n = codes.size();
  bool const flags = out.mTransientBins.size() > 0;
  int const flagBins = std::min(out.mTransientBins.size(), u.mAmp.size());
  int runStart = 0;
  int last = 0;
  for (int i = 0; i < n; ++i) {
    if (flags && i < flagBins && out.mTransientBins[i] && T >= u.mAmp[i]) out.mTransientBins[i] = false;
    int const code = c[i];
    if (code >= 1) {
      // A positive code straight after a right side starts the next region, so the open side is
      // written before runStart moves.
      if (state == right) writeRight(o, c, runStart, i, last, L);
      if (state != left) runStart = i;
      state = left;
    } else if (code < 0) {
      // A right side may begin only directly after a zero centre; a negative code after a left
      // side or at the very start stops the engine.
      if (state == centre) {
        runStart = i;
      } else if (state != right) {
        std::fprintf(stderr, "mixercross 2 : phase coding error center missing: %d end %d\n", i, bins - 1);
        MessageDie("\n*** ERROR: %s\n", LookupMessage("mixercross2"));
      }
      last = code;
      state = right;
    } else {
      if (state == right) writeRight(o, c, runStart, i, last, L);
      if (state == left) writeLeft(o, c, runStart, i, L);
      o[i] = 0;
      last = 0;
      state = centre;
    }
  }
  // A run still open at the end is written too, so no bin keeps an earlier frame's code.
  if (state == right) writeRight(o, c, runStart, n, last, L);
  if (state == left) writeLeft(o, c, runStart, n, L);
}

// The first bin past the part of u's classified bins that the domination L keeps; -1 when
// nothing is kept.
int keptBins(DataFrame const& u, DataFrame const& out, float L) {
  int const size = u.mBinMask.size();
  if (L >= 1.f) return size;
  int pos = 0;
  if (isAnalysisTag(u.mFrameTag)) {
    auto const& ana = static_cast<DataFrameAna const&>(u);
    auto const& peaks = ana.mMaxPos;
    auto classified = [&](int p) { return peaks[p] >= 0 && peaks[p] < size && u.mBinMask[peaks[p]] != 0; };
    int w = 0;
    for (int p = 0; p < peaks.size(); ++p) w += classified(p);
    // The share is rounded to whole peaks, halves upwards: 5 classified peaks at L = 0.5 give z =
    // 3. Below one peak nothing is kept.
    long const z = std::lround(L * w);
    if (z < 1) return -1;
    int m = 0, passed = 0;
    while (m < peaks.size() && passed < z) passed += classified(m++);
    auto const& bounds = ana.mPeakBorders;
    pos = m + 1 < bounds.size() ? bounds[m + 1] : size;
    pos = std::min(pos, size);
  } else {
    int count = 0;
    for (int i = 0; i < size; ++i) count += u.mBinMask[i] != 0;
    long const z = std::lround(L * count);
    // The cut falls just after the z-th classified bin; with z = 0 it stays at bin 0.
    if (z > 0) {
      int seen = 0;
      for (int i = 0; i < size; ++i)
        if (u.mBinMask[i] != 0 && ++seen == z) {
          pos = i + 1;
          break;
        }
    }
    auto const& codes = out.mPhaseSyncMarks;
    if (pos < codes.size()) {
      // Do not cut a phase-locked region: move to its edge.
      if (codes[pos] >= 0) {
        int j = pos;
        while (j >= 1 && codes[j] > 0) --j;
        if (j < 1) return -1;
        pos = j;
      } else {
        // On a right side the cut moves forward past the negative codes: for codes 0 -1 -2 0 a cut
        // at 1 moves to 3, which keeps the whole side.
        int j = pos + 1;
        while (j < codes.size() && codes[j] < 0) ++j;
        pos = j;
      }
    }
  }
  return pos < 1 ? -1 : pos;
}

void takeSideData(DataFrame const& u, DataFrame const* in2, DataFrame& out, float L, int bins) {
  if (u.mBinMask.size() == 0) {
    emptyVector(out.mBinMask);
    return;
  }
  FrameHeaderExt& oe = ext(out);
  int const pos = L > 0.f ? keptBins(u, out, L) : -1;
  if (pos < 0) {
    clearSideData(out, u, bins);
    return;
  }
  // When the first input dominates, the header vectors already in out stay and are at most cut at
  // pos. Those of the second input have to be copied over them.
  bool const fromIn2 = &u == in2;
  if (pos < u.mBinMask.size()) {
    out.mBinMask.resize(u.mBinMask.size());
    out.mBinMask.set_column(u.mBinMask.is_column());
    copyHead(out.mBinMask, u.mBinMask, pos);
    FrameHeaderExt const& ue = ext(u);
    if (oe.mPeakCplx.size() > 0) fromIn2 ? copyHead(oe.mPeakCplx, ue.mPeakCplx, pos) : zeroFrom(oe.mPeakCplx, pos);
    if (oe.mSavedPha.size() > 0) fromIn2 ? copyHead(oe.mSavedPha, ue.mSavedPha, pos) : zeroFrom(oe.mSavedPha, pos);
    if (oe.mSavedFre.size() > 0) fromIn2 ? copyHead(oe.mSavedFre, ue.mSavedFre, pos) : zeroFrom(oe.mSavedFre, pos);
  } else {
    copyVector(out.mBinMask, u.mBinMask);
    if (fromIn2) {
      FrameHeaderExt const& ue = ext(u);
      copyVector(oe.mPeakCplx, ue.mPeakCplx);
      copyVector(oe.mSavedPha, ue.mSavedPha);
      copyVector(oe.mSavedFre, ue.mSavedFre);
    }
  }
  // The last sinusoidal bin may not lie past the cut. It then steps back over empty peaks: with
  // pos = 6, bins 5 and 4 zero and bin 3 filled, it ends at 3, and at -1 if all are zero.
  if (pos < oe.mLastSinBin) {
    oe.mLastSinBin = pos - 1;
    for (int b = std::min(pos - 1, oe.mPeakCplx.size() - 1); oe.mPeakCplx.size() > 0 && b >= 0; --b) {
      if (oe.mPeakCplx[b].real() != 0.f || oe.mPeakCplx[b].imag() != 0.f) break;
      oe.mLastSinBin = b - 1;
    }
  }
}

// The members of the header that describe the dominant second input's analysis.
void takeHeaderOfIn2(DataFrame const& in2, DataFrame& out) {
  FrameHeaderExt const& ie = ext(in2);
  FrameHeaderExt& oe = ext(out);
  if (ie.mTransDetState == 1) {
    oe.mTransDetState = 1;
    copyVector(oe.mSpecInfo, ie.mSpecInfo);
  } else if (ie.mTransDetState == 0 && oe.mTransDetState == 1) {
    oe.mTransDetState = 0;
    emptyVector(oe.mSpecInfo);
  }
  oe.mPeakCplxValid = ie.mPeakCplxValid;
  oe.mVUF = ie.mVUF;
  oe.mSinFreqLimit = ie.mSinFreqLimit;
  oe.mLastSinBin = ie.mLastSinBin;
}

}  // namespace

void crossMix(DataFrame const* in1p, DataFrame const* in2p, DataFrame* outp, float c1, float c2, float c3, float c4,
              float c5, float e, float sps) {
  DataFrame const& in1 = *in1p;
  DataFrame const& in2 = *in2p;
  DataFrame& out = *outp;
  int const bins = std::min({out.mAmp.size(), in1.mAmp.size(), in2.mAmp.size()});

  // Close to exponent 1 the plain product replaces a power call per bin. Weights 0.5, 0.25 and 2
  // with amplitudes 0.4 and 0.2 give 0.2 + 0.05 + 0.16 = 0.41.
  if (std::fabs(e - 1.f) < 1.1920929e-6f) {
    for (int k = 0; k < bins; ++k) {
      float const a1 = in1.mAmp[k], a2 = in2.mAmp[k];
      out.mAmp[k] = c1 * a1 + c2 * a2 + c5 * a1 * a2;
    }
  } else {
    for (int k = 0; k < bins; ++k) {
      float const a1 = in1.mAmp[k], a2 = in2.mAmp[k];
      // With e = 0.5 the product term is the geometric mean: amplitudes 0.4 and 0.9 give 0.6
      // before weighting by c5.
      out.mAmp[k] = c5 * std::pow(a1 * a2, e) + c1 * a1 + c2 * a2;
    }
  }

  // The frequencies take the layout of the second input. Where it is longer than the first, only
  // its own weighted term remains.
  out.mFre.resize(in2.mFre.size());
  out.mFre.set_column(in2.mFre.is_column());
  int const nf = std::min(in1.mFre.size(), in2.mFre.size());
  for (int k = 0; k < nf; ++k) out.mFre[k] = c3 * in1.mFre[k] + c4 * in2.mFre[k];
  for (int k = nf; k < in2.mFre.size(); ++k) out.mFre[k] = c4 * in2.mFre[k];

  // Bin 0 of the phases is mixed with the frequency weights in every outcome, so this has to come
  // after the phases are copied or cleared.
  auto finish = [&] {
    if (out.mPha.size() > 0 && in1.mPha.size() > 0 && in2.mPha.size() > 0)
      out.mPha[0] = c3 * in1.mPha[0] + c4 * in2.mPha[0];
  };
  // The lower bound on the sum also protects the division that gives r.
  if ((in1.mCode & 0x1F00) != eLinAmpFreqPS || c3 + c4 <= kEps) {
    clearPhaseInfo(out, in1, bins);
    return finish();
  }
  float r = c3 / (c3 + c4);
  // Sized for the longer input before a winner is chosen, so the thinning can write all codes of
  // either one.
  out.mPhaseSyncMarks.resize(std::max(in1.mPhaseSyncMarks.size(), in2.mPhaseSyncMarks.size()), 0);
  DataFrame const* u;
  if (r > 1.f - sps) {
    u = &in1;
  } else if (r < sps) {
    u = &in2;
    r = 1.f - r;
    takeHeaderOfIn2(in2, out);
  } else {
    clearPhaseInfo(out, in1, bins);
    return finish();
  }
  // L grows from 0 at the edge of the zone to 1 at full domination. With sps = 0.2, r = 0.9 picks
  // the first input with L = 0.5, r = 0.05 picks the second with r turned into 0.95 and L = 0.75,
  // and r = 0.5 picks neither.
  float const L = (r - 1.f + sps) / sps;

  int const np = std::min(out.mPha.size(), u->mPha.size());
  for (int k = 0; k < np; ++k) out.mPha[k] = u->mPha[k];
  copyVector(out.mTransientBins, u->mTransientBins);

  // Peaks not above T lose their flags: none at full domination but the weakest.
  float J = 0.f, K = -1.f;
  int const nflag = std::min(u->mTransientBins.size(), u->mAmp.size());
  for (int k = 0; k < nflag; ++k)
    if (u->mTransientBins[k]) {
      float const a = u->mAmp[k];
      J = std::max(J, a);
      if (K < 0.f || K > a) K = a;
    }
  // Stays 0 when no bin is flagged or all flagged amplitudes are equal, so flags on bins with a
  // positive amplitude survive.
  float T = 0.f;
  if (J > 0.f && K < J) {
    double const lk = std::log(std::max(K, kEps)), lj = std::log(std::max(J, kEps));
    // Interpolates on a logarithmic scale from the weakest flagged amplitude to the strongest:
    // 0.01 and 1 with L = 0.5 give T = 0.1. As L nears 0, T nears the strongest amplitude and few
    // flags remain.
    T = static_cast<float>(std::exp(lk + (1.0 - L) * (lj - lk)));
  }
  thinPhaseCoding(*u, out, L, T, bins);
  copyVector(out.mInterChannelMarks, u->mInterChannelMarks);
  takeSideData(*u, &in2, out, L, bins);
  finish();
}

QLN_END_NAMESPACE
