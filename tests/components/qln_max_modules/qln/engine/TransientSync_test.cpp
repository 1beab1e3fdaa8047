// Transient detection synchronised across channels, through a whole stereo instance with
// "-OT": the test sound of the detection tests in both channels, the second 6 dB down; both
// channels publish the same attacks in the same frames with the same start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "../test_support/CountingAllocator.h"
#include "TransientSound.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }

TEST(TransientSync, BothChannelsPublishTheSameAttacksInTheSameFrames) {
  TestSound s = makeSound(7);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  s.x.resize(static_cast<size_t>(3 * kRate));  // the first seven onsets
#endif
  std::vector<float> stereo(2 * s.x.size());
  for (size_t i = 0; i < s.x.size(); ++i) {
    stereo[2 * i] = s.x[i];
    stereo[2 * i + 1] = 0.5f * s.x[i];
  }
  TransDetectParams td = onsetSettings();
  td.mNoSync = false;  // the interface's set-ups detect per channel
  Records const r = detect(stereo, false, td, allocations, 2);
  ASSERT_EQ(r.error, "");
  std::map<int, std::vector<TransientInfo>> byChannel;
  for (Record const& rec : r.found) byChannel[rec.info.channel].push_back(rec.info);
  ASSERT_EQ(byChannel.size(), 2u);
  std::vector<TransientInfo> const& a = byChannel[0];
  std::vector<TransientInfo> const& b = byChannel[1];
  // Every onset the sound holds once, near its time, as in one channel (the quieter channel
  // alone also finds one in the loud tail, which both then publish).
  for (int k = 0; k < kOnsets && onsetTime(k) + 0.3 < s.x.size() / kRate; ++k) {
    int const hits = static_cast<int>(std::count_if(a.begin(), a.end(), [k](TransientInfo const& t) {
      double const err = t.start - onsetTime(k);
      return err >= -(512.0 + 256.0) / kRate && err <= 1e-3;
    }));
    EXPECT_EQ(hits, 1) << "onset " << k;
  }
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i << " at " << a[i].time << " s");
    EXPECT_EQ(a[i].time, b[i].time) << "the same frame";
    EXPECT_EQ(a[i].start, b[i].start);
    EXPECT_EQ(a[i].end, b[i].end);
  }
  EXPECT_EQ(r.allocations, 0);
}

}  // namespace
