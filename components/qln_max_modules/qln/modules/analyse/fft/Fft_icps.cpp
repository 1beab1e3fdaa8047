// Inter-channel phase codes of one time step: the shared peaks of the listed channels are
// matched pairwise below the frequency limit, and the quieter peak's bins follow the louder
// channel's phases; the loudest frame becomes the step's shape master.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "qln/foundations/QLNContact.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"

// Writes, for each bin of a quieter peak, which other channel's phase it follows, as the master
// channel's number minus its own. syncInterChannelStep clears the old codes, chooses the channel
// pairs and marks the loudest frame. matchStereoPeaks walks the peaks of one pair and passes
// overlapping ones to syncPhaseStereoPeaks, which writes the codes once replaceICPSMasterPeak
// agrees. With more than two listed channels and no fixed master, a last pass removes chains of
// followers. Every channel must already have its intra-channel phase marks for the step.
QLN_BEGIN_NAMESPACE

namespace {
// Channel differences must stay within -127 to 127, so that none of them equals this mark in a
// signed char.
constexpr int kMark = -128;  // a code to be removed at the end of the step

// Entry i starts region i and entry i + 1 ends it, exclusive. The minima serve as region starts
// when no borders are stored.
LorvekVector<int> const& regionsOf(AnaFrame const& f) { return f.mPeakBorders.empty() ? f.mMinPos : f.mPeakBorders; }
// Bins past the end of the list count as uncoded. Codes are stored unsigned, so -1 lies there as
// 255 and the cast brings it back.
int icCode(AnaFrame const& f, int k) {
  return k < f.mInterChannelMarks.size() ? static_cast<signed char>(f.mInterChannelMarks[k]) : 0;
}
void setIcCode(AnaFrame& f, int k, int c) { f.mInterChannelMarks[k] = static_cast<unsigned char>(static_cast<signed char>(c)); }
int intraCode(AnaFrame const& f, int k) { return k < f.mPhaseSyncMarks.size() ? f.mPhaseSyncMarks[k] : 0; }
// The index of the region of `f` that holds bin b: the number of region starts not above b, less 1.
int regionIndex(LorvekVector<int> const& R, int b) {
  // R must ascend. With starts 0, 5, 9, bin 5 gives 1 and bin 12 gives 2; a bin below the first
  // start gives -1.
  return static_cast<int>(std::upper_bound(R.begin(), R.end(), b) - R.begin()) - 1;
}
// The sum in double of n values a stride apart, in their order: four a turn, so the loop's
// own steps are taken once for four values.
double orderedSum(float const* v, std::ptrdiff_t stride, int n) {
  // All values go into one accumulator in order, so the rounding is that of a plain loop. Ten
  // values take two turns of four and two single steps.
  double s = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4, v += 4 * stride) {
    s += v[0];
    s += v[stride];
    s += v[2 * stride];
    s += v[3 * stride];
  }
  for (; i < n; ++i, v += stride) s += *v;
  return s;
}
bool inTransient(AnaFrame const& f) { return f.mTransFlag0 || f.mTransFlag2; }
// Both ends are included, and bins beyond the mask count as unmasked.
bool masksRange(AnaFrame const& f, int j, int g) {
  LorvekVector<unsigned char> const& m = f.mTransientMask;
  for (int b = j; b <= g && b < m.size(); ++b)
    if (m[b]) return true;
  return false;
}
}  // namespace

// The channel's ePhaseSyncDone position must rest on a stored frame, as it is dereferenced
// unchecked.
AnaFrame& Fft::icpsFrame(int channel) const { return **mChannelSlots[channel]->mFrameIt[ePhaseSyncDone]; }

void Fft::syncInterChannelStep(std::vector<Fft*> const& channels) {
  int const nch = static_cast<int>(channels.size());
  // Every channel is cleared, listed or not, because the codes are built up pair by pair from
  // nothing.
  for (int c = 0; c < nch; ++c) icpsFrame(c).mInterChannelMarks.clear();
  LorvekVector<int> const& list = mIcpsChannels;
  int const n = list.size();
  for (int p = 0; p < n; ++p)
    if (list[p] < 0 || list[p] >= nch)
      throw InternalError("Fft::afpSyncAllChannels", "inter-channel list names a channel the input does not have\n", -1);

  // The shape master: the listed channel loudest below the limit.
  int a = 0;
  if (mVufOn && n > 1) {
    // Starting below zero lets the first listed channel win even if all sums are 0. The result is
    // an index into the list, not a channel number.
    double best = -1.0;
    for (int p = 0; p < n; ++p) {
      AnaFrame const& f = icpsFrame(list[p]);
      // Bin 0 is left out: with a limit of 40 and 513 amplitudes, bins 1 to 40 are summed.
      int const to = std::min(mIcpsBins, f.mAmp.size() - 1);  // the last bin summed
      double const sum = to >= 1 ? orderedSum(f.mAmp.data() + f.mAmp.stride(), f.mAmp.stride(), to) : 0.0;
      if (sum > best) {
        best = sum;
        a = p;
      }
    }
  }

  AnaFrame* loudest = nullptr;
  double loudestTotal = 0.0;
  for (int p = 0; p < n; ++p) {
    AnaFrame& s = icpsFrame(list[p]);
    s.getHeaderExt("reset shape master").mShapeMaster = false;
    double const total = orderedSum(s.mAmp.data(), s.mAmp.stride(), s.mAmp.size());
    // This total covers all bins, unlike the one below the limit, so the loudest frame need not be
    // that of channel a. If all frames are silent, none is marked.
    if (total > loudestTotal) {
      loudestTotal = total;
      loudest = &s;
    }
    int firstPartner = p + 1, lastPartner = n - 1;
    // With a fixed master each other channel is paired with it exactly once: four channels and a =
    // 2 give (0,2), (1,2) and (2,3). The skip comes after the loudness total, so that every
    // channel is still counted.
    if (mVufOn && p != a) {
      if (p > a) continue;
      firstPartner = lastPartner = a;
    }
    for (int v = firstPartner; v <= lastPartner; ++v) matchStereoPeaks(p, v, mVufOn ? a : -1);
  }
  if (loudest) loudest->getHeaderExt("set shape master").mShapeMaster = true;

  // A fixed master is never a slave, so no chain can form in that case.
  if (mVufOn || n <= 2) return;
  // A master that is itself a slave there would make a chain: its slaves are freed.
  for (int p = 0; p < n; ++p) {
    AnaFrame& M = icpsFrame(list[p]);
    LorvekVector<int> const& RM = regionsOf(M);
    int const own = list[p];
    for (int b = 0; b < M.mInterChannelMarks.size(); ++b) {
      int const c = icCode(M, b);
      if (c == 0 || c == kMark || own + c < 0 || own + c >= nch) continue;
      // Here M is the follower and N its master, found by adding the code to M's own channel:
      // channel 2 with code -2 follows channel 0.
      AnaFrame const& N = icpsFrame(own + c);
      LorvekVector<int> const& RN = regionsOf(N);
      int const i = regionIndex(RN, b);
      if (i < 0 || i + 1 >= RN.size()) continue;
      int const u1 = std::min(RN[i + 1], N.mInterChannelMarks.size());
      bool chained = false;
      for (int u = RN[i]; u < u1 && !chained; ++u) chained = icCode(N, u) != 0;
      if (!chained) continue;
      int const r = regionIndex(RM, b);
      int const m0 = r >= 0 ? RM[r] : 0;
      int const m1 = r >= 0 && r + 1 < RM.size() ? RM[r + 1] : M.mInterChannelMarks.size();
      // The codes are marked, not zeroed, so that a channel checked later still sees this region
      // as coded. If 3 follows 2, 2 follows 1 and 1 follows 0, both 2 and 3 are freed.
      for (int k = m0; k < m1 && k < M.mInterChannelMarks.size(); ++k)
        if (icCode(M, k) == c) setIcCode(M, k, kMark);
      // Continues after this region; the maximum keeps b from moving backwards.
      b = std::max(b, m1 - 1);
    }
  }
  for (int p = 0; p < n; ++p) {
    AnaFrame& M = icpsFrame(list[p]);
    for (int k = 0; k < M.mInterChannelMarks.size(); ++k)
      if (icCode(M, k) == kMark) M.mInterChannelMarks[k] = 0;
  }
}

void Fft::matchStereoPeaks(int p, int v, int fixedMaster) {
  LorvekVector<int> const& list = mIcpsChannels;
  int const cs = list[p], cn = list[v];
  AnaFrame const& s = icpsFrame(cs);
  AnaFrame const& N = icpsFrame(cn);
  LorvekVector<int> const& Rs = regionsOf(s);
  LorvekVector<int> const& Rn = regionsOf(N);
  // A peak counts only if its region has both a start and an end in the list.
  int const ns = std::min(s.mMaxPos.size(), Rs.size() - 1), nn = std::min(N.mMaxPos.size(), Rn.size() - 1);
  if (ns <= 0 || nn <= 0) return;
  int is = 0, in = 0;
  while (true) {
    int const d = s.mMaxPos[is], t = N.mMaxPos[in];
    int const r0 = Rs[is], r1 = Rs[is + 1], q0 = Rn[in], q1 = Rn[in + 1];
    // Peaks are taken in ascending order, so once one reaches the limit no later pair can qualify.
    if (std::max(d, t) >= mIcpsBins) return;
    // Each peak must lie strictly inside the other's region. Peaks 14 and 16 with regions 10 to 20
    // and 12 to 22 match, and their common bins are 12 to 19.
    if (q0 < d && d < q1 && r0 < t && t < r1) {
      int j = std::max(r0, q0), g = std::min(r1, q1) - 1;
      bool const skip = (inTransient(s) || inTransient(N)) && (masksRange(s, j, g) || masksRange(N, j, g));
      if (g >= j && !skip) {
        bool const sMaster = fixedMaster >= 0 ? p == fixedMaster : s.mAmp[d] >= N.mAmp[t];
        AnaFrame const& master = sMaster ? s : N;
        AnaFrame const& slave = sMaster ? N : s;
        // The lowest common bin is given up if the slave is not quieter there, or if it is a
        // region's first bin and the peak before it in that channel is at least as loud. The upper
        // end is tested for loudness only, and the range may end up empty.
        if (slave.mAmp[j] >= master.mAmp[j] || (j == q0 && in > 0 && N.mAmp[N.mMaxPos[in - 1]] >= N.mAmp[t]) ||
            (j == r0 && is > 0 && s.mAmp[s.mMaxPos[is - 1]] >= s.mAmp[d]))
          ++j;
        if (slave.mAmp[g] >= master.mAmp[g]) --g;
        if (g >= j) {
          PeakId const m = sMaster ? PeakId{cs, d} : PeakId{cn, t};
          PeakId const sl = sMaster ? PeakId{cn, t} : PeakId{cs, d};
          syncPhaseStereoPeaks(lorvek::Range<int>(j, g), m, sl, sMaster ? q0 : r0, sMaster ? q1 : r1);
        }
      }
    }
    bool const sHasNext = is + 1 < ns, nHasNext = in + 1 < nn;
    bool moveS;
    // The side whose peak lies lower moves on. For peaks on the same bin, the one with the nearer
    // next peak moves: with next peaks at 30 in s and 25 in N, N does. Each turn advances one
    // index or returns, so the walk ends.
    if (d < t || r1 < t) moveS = true;
    else if (t < d || q1 < d)
      moveS = false;
    else
      moveS = !(!sHasNext || (nHasNext && N.mMaxPos[in + 1] < s.mMaxPos[is + 1]));
    if (moveS) {
      if (!sHasNext) return;
      ++is;
    } else {
      if (!nHasNext) return;
      ++in;
    }
  }
}

void Fft::syncPhaseStereoPeaks(lorvek::Range<int> const& range, PeakId const& master, PeakId const& slave,
                               int slaveStart, int slaveEnd) {
  AnaFrame& mf = icpsFrame(master.channel);
  AnaFrame& sf = icpsFrame(slave.channel);
  if (sf.mPhaseSyncMarks.empty() || mf.mPhaseSyncMarks.empty())
    throw InternalError(std::string("syncPhaseStereoPeaks::error intra channel phase synchronization is required for "
                                    "inter channel phase syncronization. This is a bug, send your command line to ") +
                            kMaintainersContact + "\n",
                        -1);
  // Taken before the lists grow below, so the search for an earlier master covers only bins that
  // already had an entry.
  if (mIcpsChannels.size() > 2) slaveEnd = std::min(slaveEnd, sf.mInterChannelMarks.size());
  int const lo = range.first, hi = range.last;
  for (AnaFrame* f : {&sf, &mf})
    if (f->mInterChannelMarks.size() < hi + 1) f->mInterChannelMarks.resize(hi + 1, 0);
  if (!sf.mWriter || !mf.mWriter)
    throw InternalError("Fft::syncPhaseStereoPeaks::error Writer pointer is undefined\n", -1);
  bool asked = false;
  int const code = master.channel - slave.channel;
  for (int b = lo; b <= hi; ++b) {
    // A slave bin that already follows another bin of its own channel keeps that code.
    if (intraCode(sf, b) != 0) continue;
    int const c = intraCode(mf, b);
    // The master's bin may itself follow bin b + c of its channel, which is accepted only inside
    // the range. For bins 13 to 19, bin 14 with code 2 passes, and with code -2 it does not.
    if (c != 0 && (b + c < lo || b + c > hi)) continue;
    // Asked only when a bin is really about to be coded, since agreeing may erase the region's
    // earlier codes. A refusal ends the whole pair.
    if (!asked) {
      asked = true;
      if (!replaceICPSMasterPeak(range, master, mf, slave, sf, slaveStart, slaveEnd)) return;
    }
    setIcCode(sf, b, code);
  }
}

bool Fft::replaceICPSMasterPeak(lorvek::Range<int> const& range, PeakId const& master, AnaFrame const& masterFrame,
                                PeakId const& slave, AnaFrame& slaveFrame, int slaveStart, int slaveEnd) const {
  // In these cases a slave region is expected to get one master only, so a code already in the
  // range is an error and not a competitor.
  if (mVufOn || mIcpsChannels.size() == 2) {
    for (int b = range.first; b <= range.last; ++b)
      if (icCode(slaveFrame, b) != 0)
        throw InternalError("Error while encoding interchannel phase differences,  slave already encoded\n", -1);
    return true;
  }
  slaveEnd = std::min(slaveEnd, slaveFrame.mInterChannelMarks.size());
  for (int b = std::max(slaveStart, 0); b < slaveEnd; ++b) {
    int const c = icCode(slaveFrame, b);
    if (c == 0) continue;
    int const other = slave.channel + c;
    if (other < 0 || other >= static_cast<int>(mChannelSlots.size())) return false;
    AnaFrame const& current = icpsFrame(other);
    LorvekVector<int> const& R = regionsOf(current);
    int const i = regionIndex(R, b) + 1;
    int const peak = i > 0 && current.mMaxPos.size() > 0 ? current.mMaxPos[std::min(i, current.mMaxPos.size()) - 1] : 0;
    // The earlier master stays on a tie. If channel 2 follows channel 0 at amplitude 0.5, a peak
    // of 0.8 in channel 1 takes over, while one of 0.5 is refused.
    if (current.mAmp[peak] >= masterFrame.mAmp[master.bin]) return false;
    // Clearing can start at b because the region's bins before it were found uncoded. The whole
    // rest goes, so codes for two masters do not mix in the region.
    for (int k = b; k < slaveEnd; ++k) slaveFrame.mInterChannelMarks[k] = 0;
    return true;
  }
  return true;
}

QLN_END_NAMESPACE
