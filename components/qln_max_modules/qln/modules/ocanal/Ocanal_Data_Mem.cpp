// The analysis-data output channel: records per frame kind, their recycling, band edges of
// extended transient records, and the pools filled at connection.
#include "qln/modules/ocanal/Ocanal_Data_Mem.h"

#include <algorithm>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/ocanal/ocanal_factories.h"

// Turns one channel's analysed frames into tagged records on the queue of the instance. connect
// stores the frame size, fills the pools that suit the input's writer and reserves queue nodes.
// run then picks a record kind from the frame's contents, gets a record through acquire,
// overwrites it and hands it to queue. acquire leaves in mRecycled where the record came from and
// queue reads that flag, so a record must be queued before the next one is acquired. The queue and
// the read position are shared by the channels, so a reset of one channel clears them for the
// others too.
QLN_BEGIN_NAMESPACE

namespace {

constexpr int kPoolRecords = 10;
constexpr int kExtendedTransients = 4;  // bit of the transient output options
constexpr int kVufSelection = 8;        // the output selection of voicing frequencies

// The size is ignored here; the two specialisations below pass it on, because their records hold a
// whole frame.
template <class R>
R* makeRecord(int) { return new R; }
template <>
DataFrameTagged* makeRecord<DataFrameTagged>(int size) { return new DataFrameTagged(size); }
template <>
FftFrameTagged* makeRecord<FftFrameTagged>(int size) { return new FftFrameTagged(size); }

template <class V, class Src>
void copyView(V& dst, Src const& src) {
  dst.resize(src.size());
  for (int i = 0; i < src.size(); ++i) dst[i] = src[i];
}

// More specialised than the template above, so overload resolution picks it for complex spectra;
// each value is rebuilt from real() and imag().
template <class Src>
void copyView(std::vector<std::complex<float>>& dst, Src const& src) {
  dst.resize(src.size());
  for (int i = 0; i < src.size(); ++i) dst[i] = {src[i].real(), src[i].imag()};
}

}  // namespace

Ocanal_Data_Mem::Ocanal_Data_Mem(Globals* instance, int channel) {
  mName = "ocanal-mem module";
  mGlobals = instance;
  mType = static_cast<ModuleTypesE>(0x702);
  mOutCode = eTimeSignal;
  mTrack = channel;
  mSex = female;
}

Ocanal_Data_Mem::~Ocanal_Data_Mem() = default;

// Tries the queue's spare records, then the pool, then the heap. A reused record still holds its
// former contents, so the caller has to set each field it relies on.
template <class R>
R* Ocanal_Data_Mem::acquire(Pool<R>& pool) {
  IODataTagQueue& q = mGlobals->mOutRecords;
  // Consumed records of several kinds share the queue's spare nodes: look at each spare
  // record once, taking the first of this kind; others are put back behind the spares.
  for (int tries = q.spare(); tries > 0; --tries) {
    IODataTag* spare = q.getRecycled();
    if (!spare) {
      // A node reserved at connection, holding no record yet: behind the spares with it.
      q.push_back(nullptr);
      q.erase(--q.end());
      continue;
    }
    // The tag is what makes the downcast valid.
    if (spare->tag == R::kTag) {
      mRecycled = true;
      return static_cast<R*>(spare);
    }
    q.push_back(spare);
    q.erase(--q.end());
  }
  mRecycled = false;
  if (!pool.empty()) {
    R* r = pool.front();
    pool.front() = nullptr;  // the pool's spare node must not own it any more
    pool.pop_front();
    return r;
  }
  // Uses the frame size stored by connect, which therefore has to come before the first run.
  return makeRecord<R>(mFrameSize);
}

void Ocanal_Data_Mem::queue(IODataTag* record) {
  // A new or pooled record belongs to the queue once pushed; should pushing fail, it is ours.
  try {
    mGlobals->mOutRecords.push_back(record);
  } catch (...) {
    // Only a record that did not come from the queue is deleted here; the exception still reaches
    // the caller.
    if (!mRecycled) delete record;
    throw;
  }
}

DataFrame* Ocanal_Data_Mem::connect(DataFrame* in) {
  Globals& g = *mGlobals;
  Module::connect(in);
  g.mSampleRateOut = in->fhead.mSampleRate;
  // Channels count from 0, so with two channels the one with mTrack 1 announces the data output.
  if (mTrack == g.mNumChannels - 1) g.mDataOutput = true;
  // Must precede fillPools, which sizes its records by this member.
  mFrameSize = in->mSizeLimit;
  fillPools(*in);
  // The queue's nodes for the records of every channel, so that queueing allocates nothing.
  g.mOutRecords.reserve(kPoolRecords * std::max(g.mNumChannels, 1));
  return in;
}

// Picks the pools by the module that wrote the input, falling back on the type noted in the frame
// when no writer is set. A kind not prepared here still works in run, at the price of an
// allocation in acquire.
void Ocanal_Data_Mem::fillPools(DataFrame const& in) {
  Globals& g = *mGlobals;
  int const size = mFrameSize;
  int const writer = in.mWriter ? static_cast<int>(in.mWriter->mType) : in.mModuleType;
  if (writer == eRaw) {
    // Compared with the whole mask, not with zero: the single representations told apart in run
    // are also selected by this mask, and one of them alone is not enough here.
    if ((in.mCode & eMULTI_REP) != eMULTI_REP)
      throw LogicError("Ocanal_Data_Mem::connect::left connection indicates writer FFT but does not have mCode eMULTI_REP",
                       eLogicError, -1);
    for (int i = 0; i < kPoolRecords; ++i) mFftFramePool.push_back(new FftFrameTagged(size));
  } else if (g.mFullFrameOut) {
    for (int i = 0; i < kPoolRecords; ++i) mDataFramePool.push_back(new DataFrameTagged(size));
  } else if (writer != eF0) {
    // The record kind is known only once a frame arrives, so five pools are filled side by side.
    // Each record enters its pool before its vectors are reserved, so that the pool already holds
    // it if a reservation throws.
    bool const ext = (g.mTransientOutMode & kExtendedTransients) != 0;
    for (int i = 0; i < kPoolRecords; ++i) {
      auto* a = new AmPhFrSpecInfoTagged;
      mAmPhFrPool.push_back(a);
      a->info.amp.reserve(size / 2 + 1);
      a->info.freq.reserve(size / 2 + 1);
      a->info.pha.reserve(size / 2 + 1);
      auto* c = new ComplexSpecInfoTagged;
      mComplexPool.push_back(c);
      c->info.spectrum.reserve(size / 2);
      auto* t = new TransientInfoTagged;
      mTransientPool.push_back(t);
      if (ext) t->bands.reserve(size & ~1);
      mFormantPool.push_back(new FormantInfoTagged);
      mVufPool.push_back(new VufInfoTagged);
    }
  } else {
    for (int i = 0; i < kPoolRecords; ++i) mF0Pool.push_back(new F0InfoTagged);
  }
}

// The tests go from general to specific: end of data, whole-frame output, detector state, voicing
// selection, then the spectral representation. The first that applies decides, and a frame
// matching none queues nothing and still returns ISZERO.
int32_t Ocanal_Data_Mem::run(bool) {
  Globals& g = *mGlobals;
  DataFrame const& in = *mInput;
  if (in.fhead.mEndOfInput) return ISEOF;
  int const channel = mTrack;

  if (g.mFullFrameOut) {
    IODataTag* r = acquire(mDataFramePool);
    if (r->tag != eDataFrameTag)
      throw InternalError("qln::ocanal-data-mem::run:: mismatch in internal output queue, did not find a DataFrame\n", -1);
    auto* d = static_cast<DataFrameTagged*>(r);
    // The qualified call in the else branch copies with the base class version, for frames whose
    // tag does not mark them as analysis frames.
    if (isAnalysisTag(in.mFrameTag)) d->frame->assignTo(in);
    else d->frame->DataFrame::assignTo(in);
    queue(d);
    return ISZERO;
  }
  // Whole-frame output has returned by now; everything below depends on the extended header.
  if (!in.fhead.mHasExt) in.fhead.throwError("Ocanal_Data_Mem::run", "cannot retrieve extended header info\n");
  FrameHeaderExt const& h = in.fhead.ext();
  auto const& info = h.mSpecInfo;
  int const n = info.size();
  switch (h.mTransDetState) {
    case 6:
      // One record per complete group of four values: with n = 10, groups start at 0 and 4 and the
      // last two values are left out.
      for (int i = 0; i + 4 <= n; i += 4) {
        F0InfoTagged* r = acquire(mF0Pool);
        r->info.channel = channel;
        r->info.time = in.fhead.mInTime;
        std::copy(&info[i], &info[i] + 4, r->info.values);
        queue(r);
      }
      return ISZERO;
    case 5:
      // Groups of three here: n = 7 gives two records and leaves one value out.
      for (int i = 0; i + 3 <= n; i += 3) {
        FormantInfoTagged* r = acquire(mFormantPool);
        r->info.channel = channel;
        r->info.time = in.fhead.mInTime;
        std::copy(&info[i], &info[i] + 3, r->info.values);
        queue(r);
      }
      return ISZERO;
    case 1:
      // Four values are read below, so a shorter list queues nothing. The first two are offsets
      // from the frame's original time: at time 2.0, offsets of -0.01 and 0.03 give a start of
      // 1.99 and an end of 2.03.
      if (n > 3) {
        TransientInfoTagged* r = acquire(mTransientPool);
        TransientInfo& t = r->info;
        t.channel = channel;
        t.time = in.fhead.mOriTime;
        t.start = t.time + static_cast<double>(info[0]);
        t.end = t.time + static_cast<double>(info[1]);
        t.value0 = info[2];
        t.value1 = info[3];
        // fillBands casts the frame to its analysis type, hence the tag test. Otherwise the bands
        // are emptied, since a recycled record may still carry those of an earlier transient.
        if ((g.mTransientOutMode & kExtendedTransients) && isAnalysisTag(in.mFrameTag)) fillBands(*r, in);
        else r->bands.resize(0);
        queue(r);
      }
      return ISZERO;
    default: break;
  }
  if (g.mDataOutFormat == kVufSelection) {
    VufInfoTagged* r = acquire(mVufPool);
    r->info.channel = channel;
    r->info.time = in.fhead.mInTime;
    // Negative frequencies are reported as 0.
    r->info.vuf = static_cast<float>(std::max(h.mVUF, 0.0));
    queue(r);
    return ISZERO;
  }
  switch (in.mCode & eMULTI_REP) {
    case eComplex: {
      ComplexSpecInfoTagged* r = acquire(mComplexPool);
      r->info.channel = channel;
      r->info.time = in.fhead.mInTime;
      copyView(r->info.spectrum, in.mCplx);
      queue(r);
      break;
    }
    case eLinAmpPhase:
    case eLinAmpFreq:
    case eLinAmpFreqPS: {
      AmPhFrSpecInfoTagged* r = acquire(mAmPhFrPool);
      AmPhFrSpecInfo& a = r->info;
      a.channel = channel;
      a.time = in.fhead.mInTime;
      a.hasPhase = (in.mCode & eMULTI_REP) == eLinAmpFreqPS;
      // copyView resizes to the source, so no values of a recycled record's earlier frame survive.
      copyView(a.amp, in.mAmp);
      copyView(a.pha, in.mPha);
      copyView(a.freq, in.mFre);
      queue(r);
      break;
    }
    case eMULTI_REP: {
      FftFrameTagged* r = acquire(mFftFramePool);
      r->frame->assignTo(in);
      queue(r);
      break;
    }
    default: break;
  }
  return ISZERO;
}

// Bands are runs of flagged peaks in the peak list, from half a bin below the first peak of
// a run to half a bin above the first unflagged peak after it.
void Ocanal_Data_Mem::fillBands(TransientInfoTagged& record, DataFrame const& in) const {
  auto const& ana = static_cast<DataFrameAna const&>(in);
  auto const& pos = ana.mMaxPos;
  auto const& mask = ana.mTransientMask;  // per bin: a peak is flagged at its maximum
  int const peaks = pos.size();
  auto flagged = [&](int j) { return pos[j] >= 0 && pos[j] < mask.size() && mask[pos[j]] != 0; };
  int const bins = in.mAmp.size();
  // Hz per bin: 513 bins at 44100 Hz give 44100 / 1024, about 43.07. If only the first of two
  // peaks at bins 10 and 20 is flagged, its band runs from 9.5 to 20.5 bins, about 409 to 883 Hz.
  // The test on bins avoids a division by zero.
  double const hz = bins > 1 ? in.fhead.mSampleRate / (2.0 * bins - 2.0) : 0.0;
  int count = 0;
  bool state = false;
  for (int j = 0; j < peaks; ++j)
    if (flagged(j) != state) {
      if (state) ++count;
      state = !state;
    }
  // A run still open at the last peak has seen no closing change, so it is counted here.
  if (state) ++count;
  ExtTransientInfoStorage& b = record.bands;
  b.resize(count);
  int row = 0;
  state = false;
  for (int j = 0; j < peaks; ++j) {
    if (flagged(j) == state) continue;
    if (!state) b.lower(row) = static_cast<float>(std::max(0.0, pos[j] - 0.5) * hz);
    else b.upper(row++) = static_cast<float>(std::min<double>(bins, pos[j] + 0.5) * hz);
    state = !state;
  }
  if (state && pos.size() > 0) b.upper(row) = static_cast<float>(std::min<double>(bins, pos[pos.size() - 1] - 0.5) * hz);
}

void Ocanal_Data_Mem::print() {
  ComplexParamMess(LookupMessage("ocanal-data:srate"), mGlobals->mSampleRateOut / 1000.0);
}

// The pools are left as they are, so their records stay available to later runs.
void Ocanal_Data_Mem::reset() {
  mGlobals->mOutRecords.clear();
  mGlobals->mReadPos = 0;
}

QLN_END_NAMESPACE
