// Transient detection through a whole instance with "-OT": a chord with low noise, twenty
// percussive onsets at known times and levels, a crescendo and a vibrato tone; every onset
// is published once near its true time, nothing else is, without a minimum offset an onset's
// repeats stay within a window of its first record, and "-OTE" gives the onsets' band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../test_support/CountingAllocator.h"
#include "TransientSound.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }

// The onset a record belongs to, or -1 for one before the first onset (the sound's own
// start out of silence).
int onsetOf(TransientInfo const& t) {
  if (t.start < onsetTime(0) - 0.1) return -1;
  int nearest = 0;
  for (int k = 1; k < kOnsets; ++k)
    if (std::fabs(t.start - onsetTime(k)) < std::fabs(t.start - onsetTime(nearest))) nearest = k;
  return nearest;
}

// A transient's start is at least its detection frame's time, which lies at most half a
// window and one hop (the act window's look-ahead) before the onset, and the rise fit never
// places it later than the onset: 1 ms is allowed for the rounding of the fit.
constexpr double kEarliest = -(512.0 + 256.0) / kRate, kLatest = 1e-3;

TEST(TransientDetection, EveryOnsetIsPublishedOnceNearItsTimeAndNothingElse) {
  TestSound const s = makeSound(7);
  Records const r = detect(s.x, false, onsetSettings(), allocations);
  ASSERT_EQ(r.error, "");
  std::vector<int> hits(kOnsets, 0);
  int beforeFirst = 0;
  double worst = 0.0;
  for (Record const& rec : r.found) {
    TransientInfo const& t = rec.info;
    int const k = onsetOf(t);
    if (k < 0) {
      ++beforeFirst;
      continue;
    }
    double const err = t.start - onsetTime(k);
    if (err >= kEarliest && err <= kLatest) {
      ++hits[k];
      worst = std::min(worst, err);
    } else {
      ADD_FAILURE() << "a transient published at " << t.time << " s, start " << t.start << " end " << t.end
                    << " (nearest onset " << onsetTime(k) << " s, " << err * 1e3 << " ms away)";
    }
  }
  EXPECT_LE(beforeFirst, 1) << "only the sound's start out of silence";
  for (int k = 0; k < kOnsets; ++k)
    EXPECT_EQ(hits[k], 1) << "onset " << k << " at " << onsetTime(k) << " s, " << onsetLevelDb(k) << " dB";
  RecordProperty("earliest_start_ms", std::to_string(worst * 1e3));
  EXPECT_EQ(r.allocations, 0) << "the chain allocates nothing from its first block";
}

TEST(TransientDetection, WithoutAMinimumOffsetEveryOnsetIsPublishedAndItsRepeatsStayWithinAWindow) {
  // With the set-up's own "-td_minoff" 0 every attack frame is published. An onset can give
  // two: the chord's three fundamentals share one beating peak region that the frame the onset
  // enters may flag; in the next frame they are not flagged and, far stronger than the noise
  // peaks, end the transient before the onset's rise is in, and a later frame detects the onset
  // anew. Frames flag only what lies inside their window, so every record of one onset lies
  // within a window length of its first.
  TestSound s = makeSound(7);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int const onsets = 10;  // the first 4 s
  s.x.resize(static_cast<size_t>(4.0 * kRate));
#else
  int const onsets = kOnsets;
#endif
  TransDetectParams td = onsetSettings();
  td.mMinOff = 0.0;
  Records const r = detect(s.x, false, td);
  ASSERT_EQ(r.error, "");
  std::vector<std::vector<TransientInfo>> of(kOnsets);
  int beforeFirst = 0;
  for (Record const& rec : r.found) {
    int const k = onsetOf(rec.info);
    if (k < 0) {
      ++beforeFirst;
      continue;
    }
    of[k].push_back(rec.info);
  }
  EXPECT_LE(beforeFirst, 1) << "only the sound's start out of silence";
  int repeats = 0;
  for (int k = 0; k < onsets; ++k) {
    SCOPED_TRACE(testing::Message() << "onset " << k << " at " << onsetTime(k) << " s");
    ASSERT_FALSE(of[k].empty());
    double const err = of[k][0].start - onsetTime(k);
    EXPECT_GE(err, kEarliest);
    EXPECT_LE(err, kLatest);
    for (size_t i = 1; i < of[k].size(); ++i) {
      EXPECT_LT(of[k][i].time - of[k][0].time, 1024.0 / kRate) << "a repeat at " << of[k][i].time << " s";
      ++repeats;
    }
  }
  RecordProperty("repeats", repeats);
}

TEST(TransientDetection, ExtendedRecordsCoverTheOnsetsBand) {
  TestSound const s = makeSound(11);
  Records const r = detect(s.x, true);
  ASSERT_EQ(r.error, "");
  int onsets = 0;
  for (Record const& rec : r.found) {
    if (onsetOf(rec.info) < 0) continue;
    ++onsets;
    // The share of the onsets' band that the record's bands cover.
    double covered = 0.0;
    std::vector<std::pair<float, float>> b = rec.bands;
    std::sort(b.begin(), b.end());
    double reach = kBandLow;
    for (auto const& [lo, hi] : b) {
      double const from = std::max<double>(lo, reach), to = std::min<double>(hi, kBandHigh);
      if (to > from) {
        covered += to - from;
        reach = to;
      }
    }
    // Bands are runs of flagged peaks: a noise peak whose region still holds the decay before
    // it breaks a run, so half the band is asked, with both its ends reached.
    SCOPED_TRACE(testing::Message() << "record at " << rec.info.time << " s, " << b.size() << " bands");
    ASSERT_FALSE(b.empty());
    EXPECT_GE(covered / (kBandHigh - kBandLow), 0.5);
    EXPECT_LE(b.front().first, kBandLow + 500.0);
    EXPECT_GE(b.back().second, kBandHigh);
  }
  EXPECT_EQ(onsets, kOnsets);
}

TEST(TransientDetection, TheSmallestPastSpanAnalysesWithoutError) {
  // A past of a thousandth of the average transient time is shorter than the step of the
  // pre-filled history: the history starts with the first frame's own column.
  TestSound s = makeSound(3);
  s.x.resize(static_cast<size_t>(2 * kRate));
  TransDetectParams td = onsetSettings();
  td.mHis = 0.001;
  Records const r = detect(s.x, false, td);
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(r.found.empty());
}

}  // namespace
