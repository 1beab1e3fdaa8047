// Two transient-detection instances analysing different sounds in two threads at once give
// the records each gives alone: the stages keep no state outside their instance.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../TransientSound.h"

using namespace qln_test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

void expectSame(Records const& a, Records const& b) {
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  ASSERT_EQ(a.found.size(), b.found.size());
  for (size_t i = 0; i < a.found.size(); ++i) {
    TransientInfo const& x = a.found[i].info;
    TransientInfo const& y = b.found[i].info;
    EXPECT_EQ(x.time, y.time) << i;
    EXPECT_EQ(x.start, y.start) << i;
    EXPECT_EQ(x.end, y.end) << i;
    EXPECT_EQ(x.value0, y.value0) << i;
    EXPECT_EQ(x.value1, y.value1) << i;
  }
}

TEST(TransientThreads, TwoInstancesAtOnceGiveTheirRecordsAlone) {
  std::vector<float> sounds[2] = {makeSound(5).x, makeSound(9).x};
  for (auto& s : sounds) s.resize(static_cast<size_t>(4 * kRate));  // a dozen onsets each
  Records alone[2], together[2];
  for (int i = 0; i < 2; ++i) alone[i] = detect(sounds[i]);
  std::thread a([&] { together[0] = detect(sounds[0]); });
  std::thread b([&] { together[1] = detect(sounds[1]); });
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(alone[i].found.size(), 10u);
    expectSame(alone[i], together[i]);
  }
}

}  // namespace
