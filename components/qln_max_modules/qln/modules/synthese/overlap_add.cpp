// The output half of a synthesis step: how many samples the front segments complete, the
// overlap-add of the grains into that block, its normalisation by the summed squared
// windows and, where grains add in power, by their power, and the header that maps the block
// back to source time.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/block_sums.h"

// Four methods run in order for one output block of d samples: blockLength picks the front
// segments that are complete and records their count, overlapAdd sums the finished grains over
// those samples, normalise divides by the window sum, and writeOutputHeader merges the same
// segments' headers. The sums start at index 0 for sample mOutStart. Only writeOutputHeader moves
// mOutStart on and pops the segments, so it has to come last: the grain offsets and the segment
// count both depend on the old state.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kFactorTolerance = 2.220446049250313e-15;
constexpr double kTranspTolerance = 2.220446049250313e-16;
constexpr double kFar = 4611686018427387904.0;  // 2^62
char const* const kRunLoc = "<<Module_Synthese::run()>>\n";

// The margin is relative to b and the test is strict, so a b of zero or less never matches, not
// even an equal a.
bool sameFactor(double a, double b) { return std::fabs(a - b) < kFactorTolerance * b; }

template <class V>
void appendText(std::ostringstream& out, char const* name, V const& v) {
  out << name << '[';
  for (int i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
  out << "]\n";
}
}  // namespace

// Returns -1 when no segment is complete, while 0 is a valid empty block. The caller's limit
// counts only while input is still coming and no grain is queued; once the input has ended,
// segments are taken without any limit.
int Module_Synthese::blockLength(double limit) {
  mBlockSegs = 0;
  mBlockChanges = 0;
  if (mSegQueue.size() == 0) return -1;
  int const Lc = synthWindowLength();
  double const half = (Lc - 1) * 0.5;
  long long const reach = static_cast<long long>(1 + half);

  if (!mInputEnded && mFrameQueue.size() != 0) {
    // The samples before the newest finished grain receive nothing more.
    limit = -kFar;
    // Searches from the newest grain backwards. If none is finished, the limit stays at -2^62 and
    // no segment passes. With a grain window as long as the synthesis window the limit is
    // mStartPos - 1; with 1024 against 512 it is mStartPos + 255, since the centred shorter window
    // starts 256 samples later.
    auto it = mFrameQueue.end();
    do {
      --it;
      SynthFrame const* g = *it;
      if ((g->mCode == eTimeSignal || !g->mAddsToOutput) && !g->mNoWinSum) {
        limit = static_cast<double>(g->mStartPos + static_cast<long long>((g->mWinSize - 1) * 0.5 - half) - 1);
        break;
      }
    } while (it != mFrameQueue.begin());
  }

  SegInfo const* front = mSegQueue.front();
  if (front->mHeader.origTimes.empty()) return -1;
  double O = front->mHeader.origTimes[0];
  bool const key = front->mHeader.mSmallBackStep;
  double factor = front->mOriToVSegFactor;
  int d = -1;
  for (SegInfo const* s : mSegQueue) {
    if (mBlockSegs >= mMaxSegsPerBlock) break;
    FrameHeaderBase const& h = s->mHeader;
    // Segments join a block only while each starts at the source time where the previous one ended
    // and has the same back-step flag as the front one.
    if (h.origTimes.empty() || h.origTimes[0] != O || h.mSmallBackStep != key) break;
    // Rounded in double: a player runs for hours, far past the 2^24 samples a float holds.
    long long const end = std::llrint(s->mEnd);
    if (!mInputEnded && limit < static_cast<double>(end)) break;
    // A segment that ends before the block start is popped with an empty block.
    long long const o = std::max(end - mOutStart, 0LL);
    bool const same = sameFactor(factor, s->mOriToVSegFactor);
    factor = s->mOriToVSegFactor;
    // The front segment is exempt, so a block holds at least one once its end is reached. Later
    // ones must end within about half a window (512 samples for a window of 1024), and a third
    // change of factor starts a new block.
    if (mBlockSegs > 0 && (o > reach || (mBlockChanges >= 2 && !same))) break;
    // Replaced, not summed, because each end is measured from mOutStart: ends 300 and 500 with
    // mOutStart 100 give 200, then 400.
    d = static_cast<int>(o);
    ++mBlockSegs;
    if (!same) ++mBlockChanges;
    O = h.origTimes[h.origTimes.size() - 1];
  }
  if (d >= Lc) {
    if (mInUnlocked) throw InternalError(kRunLoc, LookupMessage("synthese:synwinoverflow_unlock"), -1);
    throw ParameterError(kRunLoc, LookupMessage("synthese:synwinoverflow"), -1);
  }
  return d;
}

// d must not be negative, so a -1 from blockLength must not reach the fills.
void Module_Synthese::overlapAdd(int d) {
  std::fill(mOlaSum.data(), mOlaSum.data() + d, 0.0f);
  std::fill(mWinSum.data(), mWinSum.data() + d, 0.0f);
  bool const coherence = countsCoherence();
  mBlockCompressed = false;
  mBlockTransient = false;
  if (coherence) {
    std::fill(mPowSum.data(), mPowSum.data() + d, 0.0f);
    std::fill(mQuadSum.data(), mQuadSum.data() + d, 0.0f);
  }
  bool const vector = useSimd();
  bool const avx = mAvx;
  for (auto it = mFrameQueue.begin(); it != mFrameQueue.end();) {
    SynthFrame* g = *it;
    // A grain still waiting for its time signal stops the pass, so the grains behind it wait too.
    if (g->mCode != eTimeSignal && g->mAddsToOutput) break;
    // A spent grain is marked at the end of one pass and erased in a later one, so blockLength can
    // still take its limit from it in between.
    if (g->mAddedCount == -1) {
      it = mFrameQueue.erase(it);
      continue;
    }
    ++it;
    long long const off = std::max(g->mStartPos - mOutStart, 0LL);
    if (off >= d) continue;
    int const o = static_cast<int>(off);
    // A grain longer than the block is added in pieces, and mAddedCount remembers where to resume.
    // With 1024 samples, 300 of them added, and d = 256, n is 256 and the count becomes 556; a
    // following block of 512 takes the last 468 and sets -1.
    int const n = std::min(d - o, g->mWinSize - g->mAddedCount);
    if (g->mAddsToOutput && n > 0) {
      block_sums::addInto(mOlaSum.data() + o, g->mBD.data() + g->mAddedCount, n, vector, avx);
      if (!g->mNoWinSum) {
        block_sums::addInto(mWinSum.data() + o, mSqWindows[g->mWinIndex].data() + g->mAddedCount, n, vector, avx);
        if (coherence) {
          if (g->mStretch < 1.0) mBlockCompressed = true;
          if (g->mTransient) mBlockTransient = true;
          block_sums::addSquaresInto(mPowSum.data() + o, g->mBD.data() + g->mAddedCount, n, vector, avx);
          block_sums::addInto(mQuadSum.data() + o, mQuadWindows[g->mWinIndex].data() + g->mAddedCount, n, vector, avx);
        }
      }
    }
    g->mAddedCount = g->mAddsToOutput && g->mWinSize - g->mAddedCount > n ? g->mAddedCount + n : -1;
  }
}

void Module_Synthese::normalise(int d) {
  mOutput->resize(d, false);
  // An empty block leaves before mWinSum[0] is read.
  if (d <= 0) return;
  // The window sum is tested before anything is divided, so a block without overlap writes
  // no inf or NaN.
  float lo = mWinSum[0], hi = 0.0f;
  block_sums::bounds(mWinSum.data(), d, lo, hi);
  if (lo <= 0.0f) {
    if (mInUnlocked) throw InternalError(kRunLoc, LookupMessage("synthese:nosynwinoverlap_unlocked"), -1);
    throw ParameterError(kRunLoc, LookupMessage("synthese:nosynwinoverlap"), -1);
  }
  float* const out = mOutput->mBD.data();
  block_sums::divide(out, mOlaSum.data(), mWinSum.data(), d, mAvx);
  if (countsCoherence())
    mCoherence.apply(out, mPowSum.data(), mWinSum.data(), mQuadSum.data(), d, mBlockCompressed && !mBlockTransient);
  // The gain carries over from block to block. With a step of 0.25 and a position of 0.5 the
  // samples get 0.5, 0.75, 1, 1; the next block starts at 1 and skips the loop.
  if (mRamp && 1.0f - mRampStep > mRampPos)
    for (int j = 0; j < d; ++j) {
      out[j] *= mRampPos;
      mRampPos = std::min(std::max(mRampPos + mRampStep, 0.0f), 1.0f);
    }
  // The plain load keeps the usual path cheap, and the exchange lets only one of several threads
  // print.
  if (!weaksynmsg.load(std::memory_order_relaxed) && hi / lo > 20.0f && !weaksynmsg.exchange(true))
    ComplexWarning("\n*** WARNING: %s\n", LookupMessage("synthese:weaksynwinoverlap"));
}

void Module_Synthese::writeOutputHeader(int d) {
  FrameHeader& out = mOutput->fhead;
  auto it = mSegQueue.begin();
  SegInfo const* s0 = *it;
  out.assignBase(s0->mHeader);
  out.mvOriToVSegFactors.clear();
  out.mvNumOriToVSegFactors.clear();
  // The factors are kept as runs: 1, 1, 2 become the values 1, 2 with the counts 2, 1.
  out.mvOriToVSegFactors.push_back(s0->mOriToVSegFactor);
  out.mvNumOriToVSegFactors.push_back(1);
  for (int i = 1; i < mBlockSegs; ++i) {
    SegInfo const* s = *++it;
    FrameHeaderBase const& h = s->mHeader;
    out.mOriTime = h.mOriTime;
    out.mInTime = h.mInTime;
    out.mFrameStep += h.mFrameStep;
    out.mInFrameStep += h.mInFrameStep;
    int const runs = out.mvNumOriToVSegFactors.size();
    if (sameFactor(out.mvOriToVSegFactors[runs - 1], s->mOriToVSegFactor)) {
      out.mvNumOriToVSegFactors[runs - 1] += 1;
    } else if (runs == QLN_ORI_TO_VSEC_CAPACITY) {
      std::ostringstream text;
      text << "out->fhead.mvNumOriToVSegFactors capacity exceeded\n"
           << "QLN_ORI_TO_VSEC_CAPACITY " << QLN_ORI_TO_VSEC_CAPACITY << "\n"
           << "numOriToVSegDiffs " << mBlockChanges << "\n";
      appendText(text, "out->fhead.origTimes ", out.origTimes);
      appendText(text, "out->fhead.mvOriToVSegFactors ", out.mvOriToVSegFactors);
      appendText(text, "out->fhead.mvNumOriToVSegFactors ", out.mvNumOriToVSegFactors);
      throw InternalError("synthese::run::", text.str(), -1);
    } else {
      out.mvOriToVSegFactors.push_back(s->mOriToVSegFactor);
      out.mvNumOriToVSegFactors.push_back(1);
    }
    // The segment's breakpoints; a transposition change gets a second point at the same
    // time, so that the resampler sees the step.
    for (int j = 0; j < h.mDilation.size(); ++j) {
      double const p = h.mTransposition[j];
      if (!out.mTransposition.empty() &&
          std::fabs(p - out.mTransposition[out.mTransposition.size() - 1]) < kTranspTolerance * p) {
        out.mDilation.push_back(h.mDilation[j]);
      } else {
        // The dilation goes in twice, once for the zero-length interval at the step, which keeps
        // one more point than intervals. Times 0, 10 with transposition 1, followed by a segment
        // 10, 20 with transposition 2, give times 0, 10, 10, 20 and three dilations.
        out.mDilation.push_back(h.mDilation[j]);
        out.mTransposition.push_back(p);
        out.origTimes.push_back(h.origTimes[j]);
        out.mDilation.push_back(h.mDilation[j]);
      }
      out.mTransposition.push_back(h.mTransposition[j + 1]);
      out.origTimes.push_back(h.origTimes[j + 1]);
    }
    copyVector(out.mRtParamIndex, h.mRtParamIndex);
    out.mSegFlag = h.mSegFlag;
  }
  out.mWinLength = d;
  mOutStart += d;
  // Popped only now, since the loop above reads the headers through pointers held in the queue.
  for (int i = 0; i < mBlockSegs; ++i) mSegQueue.pop_front();
}

QLN_END_NAMESPACE
