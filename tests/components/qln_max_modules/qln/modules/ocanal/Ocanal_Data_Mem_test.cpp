// The analysis-data output channel and the record readers: records per frame kind, band
// edges, the reading contract, recycling across kinds, reset, and steady steps without
// allocation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/RecordReaders.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/ocanal/Ocanal_Data_Mem.h"
#include "qln/modules/ocanal/ocanal_factories.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr int kSize = 18;  // 9 bins

struct Rig {
  explicit Rig(int code = eLinAmpFreqPS, int writerType = eFft, bool wholeFrames = false) : in(new DataFrameAna(kSize, code)) {
    loadShippedCatalogue();
    g.mNumChannels = 1;
    g.mDataOutput = true;
    g.mFullFrameOut = wholeFrames;
    in->fhead.mSampleRate = 16000.0;
    in->mModuleType = writerType;
    channel.reset(static_cast<Ocanal_Data_Mem*>(new_ocanal_data_mem(&g, 0)));
    channel->connect(in.get());
  }
  ~Rig() { g.mOutRecords.reinit(); }  // the records go before the frames they were made for
  void info(int kind, std::vector<float> const& values) {
    in->fhead.mTransDetState = kind;
    in->fhead.mSpecInfo.resize(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) in->fhead.mSpecInfo[static_cast<int>(i)] = values[i];
  }
  int queued() const { return g.mOutRecords.size(); }

  Globals g;
  std::unique_ptr<DataFrameAna> in;
  std::unique_ptr<Ocanal_Data_Mem> channel;
};

TEST(OcanalDataMem, RecordsPerFrameKind) {
  struct {
    char const* what;
    int kind;
    int values;
    int records;
  } const cases[] = {
      {"f0 10 floats", 6, 10, 2}, {"f0 3 floats", 6, 3, 0}, {"formants 9", 5, 9, 3},
      {"formants 2", 5, 2, 0},    {"transient 3", 1, 3, 0}, {"transient 4", 1, 4, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    std::vector<float> v;
    for (int i = 0; i < c.values; ++i) v.push_back(0.5f * (i + 1));
    rig.info(c.kind, v);
    rig.in->fhead.mInTime = 2.0;
    rig.in->fhead.mOriTime = 3.0;
    EXPECT_EQ(rig.channel->run(true), ISZERO);
    EXPECT_EQ(rig.queued(), c.records);
    if (c.kind == 6 && c.records > 0) {
      F0Info f[3];
      ASSERT_EQ(getOutput(&rig.g, f, 3, nullptr), 2);
      EXPECT_EQ(f[1].values[3], 4.0f);
      EXPECT_EQ(f[0].time, 2.0);
    }
    if (c.kind == 1 && c.records > 0) {
      TransientInfo t;
      ASSERT_EQ(getOutput(&rig.g, &t, 1, nullptr), 1);
      // Start and end are offsets from the segment end time.
      EXPECT_DOUBLE_EQ(t.start, 3.0 + 0.5);
      EXPECT_DOUBLE_EQ(t.end, 3.0 + 1.0);
      EXPECT_EQ(t.value1, 2.0f);
    }
  }
}

TEST(OcanalDataMem, SpectraVoicingAndEncodings) {
  struct {
    int code;
    int records;
    int hasPhase;
  } const cases[] = {{eLinAmpPhase, 1, 0}, {eLinAmpFreqPS, 1, 1}, {eTimeSignal, 0, 0}, {eComplex, 1, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.code);
    Rig rig(c.code);
    for (int i = 0; i < kSize; ++i) rig.in->mBD[i] = 0.25f * i;
    EXPECT_EQ(rig.channel->run(true), ISZERO);
    ASSERT_EQ(rig.queued(), c.records);
    if (c.code == eComplex) {
      ComplexSpecInfo s;
      ASSERT_EQ(getOutput(&rig.g, &s, 1, nullptr), 1);
      ASSERT_EQ(static_cast<int>(s.spectrum.size()), rig.in->mCplx.size());
      for (size_t k = 0; k < s.spectrum.size(); ++k) EXPECT_EQ(s.spectrum[k].imag(), rig.in->mCplx[int(k)].imag());
    } else if (c.records) {
      AmPhFrSpecInfo a;
      ASSERT_EQ(getOutput(&rig.g, &a, 1, nullptr), 1);
      EXPECT_EQ(a.hasPhase, c.hasPhase);
      ASSERT_EQ(a.amp.size(), 9u);
      for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(a.amp[k], 0.5f * k);
        EXPECT_EQ(a.pha[k], 0.5f * k + 0.25f);
      }
    }
  }
  Rig vuf;
  vuf.g.mDataOutFormat = 8;
  vuf.in->fhead.mVUF = -3.0;
  vuf.channel->run(true);
  VufInfo v;
  v.vuf = 7.f;
  ASSERT_EQ(getOutput(&vuf.g, &v, 1, nullptr), 1);
  EXPECT_EQ(v.vuf, 0.f);
}

// Flags F,T,T,F,T at the peaks' maxima of a per-bin mask: bands [pos1 - 0.5, pos3 + 0.5] and
// [pos4 - 0.5, poslast - 0.5] bins. The bins between the maxima carry other flags, unread.
TEST(OcanalDataMem, ExtendedTransientBands) {
  Rig rig;
  rig.g.mTransientOutMode = 5;
  rig.info(1, {0.f, 0.1f, 1.f, 2.f});
  int const pos[5] = {1, 2, 3, 5, 7};
  unsigned char const flags[5] = {0, 1, 1, 0, 1};
  rig.in->mMaxPos.resize(5);
  rig.in->mTransientMask.resize(9);
  for (int b = 0; b < 9; ++b) rig.in->mTransientMask[b] = b % 2;
  for (int j = 0; j < 5; ++j) {
    rig.in->mMaxPos[j] = pos[j];
    rig.in->mTransientMask[pos[j]] = flags[j];
  }
  rig.channel->run(true);
  float lower[4], upper[4];
  ExtendedTransientInfo e;
  e.lower = lower;
  e.upper = upper;
  e.capacity = 4;
  ASSERT_EQ(getOutput(&rig.g, &e, 1, nullptr), 1);
  ASSERT_EQ(e.count, 2);
  double const hz = 16000.0 / 16;  // 9 bins: 2N - 2 = 16
  EXPECT_FLOAT_EQ(lower[0], 1.5 * hz);
  EXPECT_FLOAT_EQ(upper[0], 5.5 * hz);
  EXPECT_FLOAT_EQ(lower[1], 6.5 * hz);
  EXPECT_FLOAT_EQ(upper[1], 6.5 * hz);
}

// f0 and voicing records share the queue: readers stop at another kind, consumed records of
// both kinds are reused without a stop, reset empties the queue.
TEST(OcanalDataMem, ReadersRecyclingAndReset) {
  Rig rig;
  rig.info(6, {1, 2, 3, 4});
  rig.channel->run(true);
  rig.info(0, {});
  rig.g.mDataOutFormat = 8;
  rig.channel->run(true);
  ASSERT_EQ(rig.queued(), 2);
  VufInfo v;
  int level = -1;
  EXPECT_EQ(getOutput(&rig.g, &v, 1, &level), 0);  // an f0 record is at the front
  EXPECT_EQ(level, 2);
  EXPECT_EQ(getOutput(&rig.g, &v, -1, &level), 0);
  F0Info f[2];
  EXPECT_EQ(getOutput(&rig.g, f, 2, &level), 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(getOutput(&rig.g, &v, 1, &level), 1);
  EXPECT_EQ(level, 0);

  // The spares hold an f0 and a voicing record; a voicing step takes the voicing one.
  IODataTag const* spareVuf = nullptr;
  for (int round = 0; round < 3; ++round) {
    rig.channel->run(true);
    ASSERT_EQ(rig.queued(), 1);
    if (round == 0) spareVuf = rig.g.mOutRecords.front();
    EXPECT_EQ(rig.g.mOutRecords.front(), spareVuf);
    EXPECT_FALSE(rig.g.mOutRecords.locked());
    EXPECT_EQ(getOutput(&rig.g, &v, 1, nullptr), 1);
  }
  rig.channel->run(true);
  rig.channel->reset();
  EXPECT_EQ(rig.queued(), 0);
  EXPECT_EQ(getOutput(&rig.g, &v, 1, &level), 0);
  rig.channel->run(true);
  EXPECT_EQ(rig.g.mOutRecords.front(), spareVuf);
  // Without the record-output flag nothing is delivered, the level still is.
  rig.g.mDataOutput = false;
  EXPECT_EQ(getOutput(&rig.g, &v, 1, &level), 0);
  EXPECT_EQ(level, 1);
}

TEST(OcanalDataMem, RawFftWriterNeedsAllRepresentations) {
  loadShippedCatalogue();
  Globals g;
  g.mNumChannels = 1;
  std::unique_ptr<DataFrameAna> in(new DataFrameAna(kSize, eComplex));
  in->mModuleType = eRaw;
  std::unique_ptr<Module> channel(new_ocanal_data_mem(&g, 0));
  try {
    channel->connect(in.get());
    FAIL() << "connected";
  } catch (LogicError const& e) {
    EXPECT_NE(std::string(e.what()).find("Ocanal_Data_Mem::connect::left connection"), std::string::npos) << e.what();
  }
}

// The first ten records of a kind come from the pools (the queue makes its nodes); after
// that consumed records and nodes are reused, for every kind the channel makes.
TEST(OcanalDataMem, SteadyStepsAllocateNothing) {
  AmPhFrSpecInfo a;
  a.amp.reserve(kSize);
  a.freq.reserve(kSize);
  a.pha.reserve(kSize);
  ComplexSpecInfo z;
  z.spectrum.reserve(kSize);
  F0Info f0;
  FormantInfo formant;
  TransientInfo transient;
  float lower[kSize], upper[kSize];
  ExtendedTransientInfo bands;
  bands.lower = lower;
  bands.upper = upper;
  bands.capacity = kSize;
  VufInfo vuf;
  DataFrameAna whole(kSize, 0);
  FftFrame raw(kSize);
  DataFrame* wholeSlot = &whole;
  DataFrame* rawSlot = &raw;
  struct Case {
    char const* what;
    int code, writer;
    bool wholeFrames;
    int kind, values, outFormat, transientMode;
    std::function<int(Globals&)> read;
  } const cases[] = {
      {"amplitudes", eLinAmpFreqPS, eFft, false, 0, 0, 0, 0, [&](Globals& g) { return getOutput(&g, &a, 1, nullptr); }},
      {"complex", eComplex, eFft, false, 0, 0, 0, 0, [&](Globals& g) { return getOutput(&g, &z, 1, nullptr); }},
      {"f0", eLinAmpFreq, eF0, false, 6, 4, 0, 0, [&](Globals& g) { return getOutput(&g, &f0, 1, nullptr); }},
      {"formants", eLinAmpFreq, eFft, false, 5, 3, 0, 0, [&](Globals& g) { return getOutput(&g, &formant, 1, nullptr); }},
      {"transient", eLinAmpFreq, eFft, false, 1, 4, 0, 0, [&](Globals& g) { return getOutput(&g, &transient, 1, nullptr); }},
      {"transient bands", eLinAmpFreq, eFft, false, 1, 4, 0, 5, [&](Globals& g) { return getOutput(&g, &bands, 1, nullptr); }},
      {"voicing", eLinAmpFreq, eFft, false, 0, 0, 8, 0, [&](Globals& g) { return getOutput(&g, &vuf, 1, nullptr); }},
      {"whole frames", eLinAmpFreq, eFft, true, 0, 0, 0, 0, [&](Globals& g) { return getOutput(&g, &wholeSlot, 1, nullptr); }},
      {"raw FFT frames", eMULTI_REP, eRaw, false, 0, 0, 0, 0, [&](Globals& g) { return getOutput(&g, &rawSlot, 1, nullptr); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.code, c.writer, c.wholeFrames);
    rig.g.mDataOutFormat = c.outFormat;
    rig.g.mTransientOutMode = c.transientMode;
    rig.info(c.kind, std::vector<float>(c.values, 0.5f));
    // Bands of flagged peaks, for the extended transient records.
    rig.in->mMaxPos.resize(3);
    rig.in->mTransientMask.resize(6);
    for (int j = 0; j < 3; ++j) {
      rig.in->mMaxPos[j] = 2 * j + 1;
      rig.in->mTransientMask[2 * j + 1] = j != 1;
    }
    for (int i = 0; i < 10; ++i) rig.channel->run(true);  // the queue makes its nodes
    ASSERT_EQ(rig.queued(), 10);
    AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(c.read(rig.g), 1);
      rig.channel->run(true);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(rig.queued(), 10);
  }
}

}  // namespace
